// The upload job's custom destination, under Wine: each of our .sxcu files imported into the
// store and chosen by name (Uploader.Name), then a shot uploaded by the real job through the
// real upload window to the stand-in's custom API. Checks the request the stand-in received,
// the captions, the link that serves the PNG back, the history line and deletion.txt; the
// wrong key ends with the host's own error text. Also the store: values protected, a name that
// would steer the file name kept inside the folder, a removed uploader reported by name.
//
// Runs through tests/services/with-standin.sh (the stand-in host's ports in the environment);
// custom_job_https_test runs it again with the stand-in speaking HTTPS (--tls, a test CA trusted
// inside with-tls-peers.sh's namespace alone) and TARMIKON_STANDIN_SCHEME=https, where every
// request must have come over TLS.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "capture/screen_capture_win.h"
#include "services/standin_client.h"
#include "storage/app_data_sandbox.h"
#include "storage/settings_store.h"
#include "upload/custom/custom_destination_win.h"
#include "upload/custom/standin_uploaders.h"
#include "upload/custom/uploader_store_win.h"
#include "upload/program_settings_win.h"
#include "upload/upload_form_win.h"
#include "upload_window/window_watch.h"

namespace tarmikon {
namespace {

using testing::AppDataSandbox;
using testing::CaptionRecorder;
using testing::FileExists;
using ::testing::HasSubstr;
using testing::PumpUntil;
using testing::ReadFileBytes;

class CustomJobTest : public ::testing::Test {
  protected:
    // Imports `file` (with the stand-in's address put in) and returns the uploader's name.
    std::wstring Import(const std::string& file, const std::vector<UploaderValue>& values = {}) {
        const std::string path = sandbox_.root() + "\\" + file;
        std::ofstream(path, std::ios::binary) << testing::StandinUploaderFile(file, base_);
        return ImportUploader(Utf8ToWide(path), values, true);
    }
    // A shot uploaded by the real job through the real window; the captions it showed.
    std::vector<std::string> UploadShot() {
        SaveHandOffBitmap(DibImage::Create(16, 16, 24));
        TUploadForm form(settings_);
        CaptionRecorder recorder(form);
        form.Show();
        EXPECT_TRUE(PumpUntil([&] { return !form.JobRunning(); }));
        std::vector<std::string> captions;
        for (const auto& seen : recorder.seen()) {
            captions.push_back(seen.caption);
        }
        return captions;
    }
    std::string DataFile(const std::string& name) const {
        const std::string path = sandbox_.dataDir() + name;
        return FileExists(path) ? ReadFileBytes(path) : "";
    }

    // "https" when the stand-in is said to speak HTTPS, else "http".
    static std::string Scheme() {
        const char* scheme = std::getenv("TARMIKON_STANDIN_SCHEME");
        return scheme != nullptr ? scheme : "http";
    }

    AppDataSandbox sandbox_;
    testing::StandinHosts standin_ = testing::StandinHosts::FromEnvironment();
    std::string base_ = standin_.Url("custom");
    ProgramSettings settings_;
};

TEST_F(CustomJobTest, EachUploaderGetsItsLinkThroughTheRealJob) {
    AllSettings first = FirstRunSettings();
    first.otherHistory = 1;
    WriteAllSettings(first);
    ASSERT_EQ(base_.rfind(Scheme() + "://127.0.0.1:", 0), 0u) << base_;
    for (const testing::StandinUploaderCase& c : testing::StandinUploaderCases("")) {
        SCOPED_TRACE(c.file);
        ::DeleteFileA((sandbox_.dataDir() + "history.txt").c_str());
        ::DeleteFileA((sandbox_.dataDir() + "deletion.txt").c_str());
        const std::wstring name = Import(c.file);
        WriteChosenUploaderName(name);
        standin_.ClearRecords();
        SaveHandOffBitmap(DibImage::Create(48, 32, 24));

        TUploadForm form(settings_);
        CaptionRecorder recorder(form);
        form.Show();
        ASSERT_TRUE(PumpUntil([&] { return !form.JobRunning(); }));
        // The job sends the picture under the dated copy's name ("" in the table: any name).
        const std::vector<nlohmann::json> records = testing::CustomApiRecords(base_);
        ASSERT_GE(records.size(), 1u);
        EXPECT_TRUE(testing::ReceivedAsExpected(c, records[0]));
        // The stand-in records how each request reached it: never plain HTTP in the HTTPS run.
        for (const nlohmann::json& record : records) {
            EXPECT_EQ(record["scheme"], Scheme()) << record["target"];
        }
        EXPECT_EQ(recorder.seen().front().caption, "Соеденение с " + WideToUtf8(name));

        if (c.error != nullptr) {
            EXPECT_EQ(recorder.last(), std::string("Ошибка: ") + c.error);
            EXPECT_EQ(DataFile("history.txt"), "");
            EXPECT_TRUE(FileExists(sandbox_.dataDir() + "temp~png.tk")) << "kept for a retry";
            continue;
        }
        EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");
        wchar_t text[512] = {};
        ::GetWindowTextW(form.linkBox(), text, 512);
        const std::string link = WideToUtf8(text);
        EXPECT_EQ(link.rfind(base_ + "/c/", 0), 0u) << link;
        EXPECT_EQ(link, records[0]["link"]);
        EXPECT_EQ(HttpClient().Get(link).substr(1, 3), "PNG");
        EXPECT_TRUE(
            std::regex_match(DataFile("history.txt"), std::regex(".+ / .+ \\| " + link + "\r\n")))
            << DataFile("history.txt");
        const std::string deletion = DataFile("deletion.txt");
        if (c.deletion) {
            EXPECT_TRUE(std::regex_match(
                deletion, std::regex(link + "\t" + base_ + "/c/delete/[0-9a-f]+\r\n")))
                << deletion;
        } else {
            EXPECT_EQ(deletion, "");
        }
    }
}

TEST_F(CustomJobTest, TypedValuesAreStoredProtectedAndSentAndTheStoreKeepsItsFolder) {
    // The wrong key's file with the right key typed in at import.
    const std::vector<UploaderValue> values = {{"Headers", "x-api-key", "test-key-123", false}};
    const std::wstring name = Import("key_wrong.sxcu", values);
    EXPECT_EQ(LoadImportedUploader(name).headers[0].value, "test-key-123");
    const std::string stored =
        ReadFileBytes(WideToAnsi(UploadersFolder() + UploaderFileStem(name) + L".values"));
    EXPECT_EQ(stored.rfind("dpapi:", 0), 0u);
    EXPECT_EQ(stored.find("test-key-123"), std::string::npos);
    EXPECT_THAT(ImportedUploaderNames(), ::testing::Contains(name));
    WriteAllSettings(FirstRunSettings());
    WriteChosenUploaderName(name);
    standin_.ClearRecords();
    EXPECT_EQ(UploadShot().back(), "Готово! Ссылка на скриншот");
    EXPECT_EQ(testing::CustomApiRecords(base_).at(0)["status"], 200);

    // A second import of the same name is refused unless replacing is asked for.
    const std::string path = sandbox_.root() + "\\again.sxcu";
    std::ofstream(path, std::ios::binary) << testing::StandinUploaderFile("key_wrong.sxcu", base_);
    EXPECT_THROW(ImportUploader(Utf8ToWide(path), {}), UploaderExistsError);

    // Names that would steer the file name stay file names inside the folder.
    for (const std::wstring& hostile :
         {std::wstring(L"..\\..\\evil"), std::wstring(L"a/b:c*?"), std::wstring(L"CON"),
          std::wstring(L" . "), std::wstring(L"nul.txt")}) {
        const std::wstring stem = UploaderFileStem(hostile);
        EXPECT_EQ(stem.find_first_of(L"\\/:*?\"<>|"), std::wstring::npos) << WideToUtf8(stem);
        EXPECT_NE(stem.front(), L'.');
        EXPECT_NE(stem, L"CON");
        EXPECT_NE(stem.substr(0, 4), L"nul.");
    }
    std::string file = testing::StandinUploaderFile("binary_put.sxcu", base_);
    file.replace(file.find("Stand-in binary"), 15, "..\\\\..\\\\escaped");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
    const std::wstring steered = ImportUploader(Utf8ToWide(path), {});
    EXPECT_EQ(steered, L"..\\..\\escaped");
    EXPECT_TRUE(FileExists(WideToAnsi(UploadersFolder() + L"_.._escaped.sxcu")));
    EXPECT_FALSE(FileExists(sandbox_.dataDir() + "..\\escaped.sxcu"));
    EXPECT_EQ(LoadImportedUploader(steered).body, BodyKind::Binary);

    // Removed while chosen: the job says which uploader is gone.
    RemoveUploader(name);
    EXPECT_THROW(LoadImportedUploader(name), UploaderMissingError);
    EXPECT_THAT(UploadShot().back(), HasSubstr("загрузчика «" + WideToUtf8(name) + "» больше нет"));
}

}  // namespace
}  // namespace tarmikon
