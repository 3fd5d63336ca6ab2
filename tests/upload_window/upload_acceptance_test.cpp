// A screenshot from the screen to a link through the upload window, under Wine on a real X
// server, against the stand-in hosting services: the captions and progress as the user sees
// them, the link that serves the very PNG of the capture back, the history line, the link on
// the X clipboard after "В буфер", and the sign-in warning box.
//
// Runs through tests/services/with-standin.sh (the stand-in host's ports in the environment)
// and tests/screen/with-x-hands.sh (reads the X clipboard on request); see
// tests/upload_window/CMakeLists.txt for the accounts.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "capture/bmp_file.h"
#include "capture/png_image.h"
#include "capture/screen_capture_win.h"
#include "screen/pattern_window.h"
#include "screen/x_hands.h"
#include "services/standin_client.h"
#include "shell/window_driving.h"
#include "storage/app_data_sandbox.h"
#include "storage/settings_store.h"
#include "upload/http/http_client.h"
#include "upload/program_settings_win.h"
#include "upload/upload_form_win.h"
#include "upload_window/progress_captions.h"
#include "upload_window/window_watch.h"

namespace tarmikon {
namespace {

using testing::AppDataSandbox;
using testing::CaptionRecorder;
using testing::ExpectProgressRisingTo100;
using testing::FileExists;
using testing::ProgressRun;
using testing::PumpUntil;
using testing::ReadFileBytes;
using testing::ReadProgressRun;
using testing::StandinHosts;
using testing::StartsWith;

constexpr char kLogin[] = "tester";

class UploadAcceptanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin_.SetFault("");
        standin_.ClearRecords();
    }
    void UseService(int upload, int ipictureSignIn = 0, const std::string& password = "") {
        AllSettings settings = FirstRunSettings();
        settings.mainUpload = upload;
        settings.otherHistory = 1;
        settings.ipictureEnable = ipictureSignIn;
        settings.ipictureLogin = kLogin;
        settings.ipicturePassword = password;
        WriteAllSettings(settings);
        const std::string ini = sandbox_.dataDir() + "setting.ini";
        ::WritePrivateProfileStringA("Services", "FastPic", standin_.Url("fastpic").c_str(),
                                     ini.c_str());
        ::WritePrivateProfileStringA("Services", "IPicture", standin_.Url("ipicture").c_str(),
                                     ini.c_str());
    }
    std::string History() const {
        const std::string path = sandbox_.dataDir() + "history.txt";
        return FileExists(path) ? ReadFileBytes(path) : "";
    }
    // The PNG that the program makes of the bitmap hand-off file now.
    std::string ExpectedPng() const {
        PngImage png;
        png.Assign(LoadBmp(sandbox_.dataDir() + "temp~bmp.tk"));
        const std::string path = sandbox_.root() + "\\expected.png";
        png.SaveToFile(path);
        return ReadFileBytes(path);
    }

    AppDataSandbox sandbox_;
    StandinHosts standin_ = StandinHosts::FromEnvironment();
    ProgramSettings settings_;
};

TEST_F(UploadAcceptanceTest, AFullScreenShotBecomesALinkToTheSamePicture) {
    testing::PatternWindow screen(testing::NoiseColor);
    CaptureScreen(true);
    const std::string expectedPng = ExpectedPng();
    UseService(4);
    standin_.SetFault("delay=1500@fastpic.upload");  // long enough to see the waiting state

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show();
    ASSERT_TRUE(PumpUntil([&] { return !form.JobRunning(); }));

    // Connecting, the percentages rising to 100, waiting with the marquee, done.
    const auto& seen = recorder.seen();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front().caption, "Соеденение с 127.0.0.1");
    const ProgressRun run = ReadProgressRun(seen, 1);
    ExpectProgressRisingTo100(run);
    const size_t i = run.end;
    ASSERT_EQ(seen.size(), i + 2) << seen.back().caption;
    EXPECT_EQ(seen[i].caption, "Ожидание ответа от 127.0.0.1");
    EXPECT_TRUE(seen[i].marquee);
    EXPECT_EQ(seen[i + 1].caption, "Готово! Ссылка на скриншот");

    // The link box shows the link, and the link serves the PNG of the capture.
    wchar_t text[512] = {};
    ::GetWindowTextW(form.linkBox(), text, 512);
    const std::string link = WideToUtf8(text);
    ASSERT_TRUE(StartsWith(link, "http://127.0.0.1:")) << link;
    EXPECT_TRUE(::IsWindowVisible(form.linkBox()));
    EXPECT_FALSE(::IsWindowVisible(form.progressBar()));
    HttpClient http;
    EXPECT_TRUE(http.Get(link) == expectedPng) << "the link does not serve the captured picture";
    EXPECT_FALSE(FileExists(sandbox_.dataDir() + "temp~bmp.tk"));
    EXPECT_FALSE(FileExists(sandbox_.dataDir() + "temp~png.tk"));
    EXPECT_TRUE(std::regex_match(History(), std::regex(".+ / .+ \\| " + link + "\r\n")))
        << History();

    // "В буфер", and the X clipboard holds the link.
    ::SendMessageW(form.button(), BM_CLICK, 0, 0);
    EXPECT_EQ(testing::XHands::Clipboard(), link);
}

TEST_F(UploadAcceptanceTest, ARefusedSignInWarnsInABoxAndTheUploadGoesOn) {
    SaveHandOffBitmap(DibImage::Create(64, 48, 24));
    UseService(0, 1, "not-the-password");

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    // The box runs its own modal loop on this thread: another thread answers it.
    testing::MessageBoxAnswerer answerer(Utf8ToWide("Ошибка авторизации"));
    form.Show();
    const bool finished = PumpUntil([&] { return !form.JobRunning(); });
    const std::vector<testing::AnsweredBox> boxes = answerer.Stop();
    ASSERT_TRUE(finished);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, form.handle());
    EXPECT_EQ(recorder.seen().at(1).caption, "Авторизация на 127.0.0.1");
    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");
    const std::vector<testing::StandinRecord> records = standin_.Records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].stage, "signin");
    EXPECT_EQ(records[1].stage, "upload");
    EXPECT_FALSE(records[1].signedInAs.has_value());
}

}  // namespace
}  // namespace tarmikon
