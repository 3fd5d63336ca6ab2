// The program's files in a user folder named outside the ANSI code page. Run in a Wine prefix of
// its own whose user is "Ελένη" under a Russian locale (code page 1251, which has no Greek
// letters), so %AppData% is C:\users\Ελένη\AppData\Roaming: settings, history, hand-off files,
// the upload body's file and the dated copies are written and read there. The files' contents
// keep their formats (setting.ini and history.txt in code page 1251).

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "capture/bmp_file.h"
#include "capture/screen_capture_win.h"
#include "storage/app_data_sandbox.h"
#include "storage/history_file.h"
#include "storage/setting_numbers.h"
#include "storage/settings_store.h"
#include "upload/http/http_body.h"
#include "win32/win32_util.h"

namespace tarmikon {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;

const std::string kRussianLogin = "\xC2\xF5\xEE\xE4";  // "Вход" in code page 1251

std::wstring AppDataVariable() {
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", value, std::size(value));
    return std::wstring(value, length < std::size(value) ? length : 0);
}

// The PNG files in `folder`.
std::vector<std::filesystem::path> PngFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((folder / L"*.png").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            found.push_back(folder / entry.cFileName);
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    return found;
}

DibImage SmallPicture() {
    DibImage image;
    image.width = 3;
    image.height = 2;
    image.bitsPerPixel = 24;
    image.pixels.assign(image.stride() * 2, 0x5A);
    return image;
}

class WidePaths : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without these the test would prove nothing.
        ASSERT_EQ(::GetACP(), 1251u) << "run under LC_ALL=ru_RU.UTF-8";
        ASSERT_FALSE(appData_.empty());
        ASSERT_FALSE(FitsAnsiCodePage(appData_))
            << "%AppData% must hold what code page 1251 cannot";
        std::filesystem::remove_all(dataDir_, ignored_);
        std::filesystem::remove_all(pictures_, ignored_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dataDir_, ignored_);
        std::filesystem::remove_all(pictures_, ignored_);
    }

    const std::wstring appData_ = AppDataVariable();
    const std::filesystem::path dataDir_ = std::filesystem::path(appData_) / L"Tarmikon";
    // A folder for the dated copies beside the data folder, named in Greek too.
    const std::filesystem::path pictures_ = std::filesystem::path(appData_) / L"Εικόνες";
    std::error_code ignored_;
};

TEST_F(WidePaths, TheProgramsFilesAreWrittenAndReadInTheUserFolder) {
    EXPECT_EQ(AppDataDir(), dataDir_ / L"");
    EXPECT_TRUE(testing::FolderExists(dataDir_));

    // Settings: a first read writes the first-run values; a save is read back.
    EXPECT_EQ(ReadSettingInt(kHotKeyEnable), FirstRunSettings().hotKeyEnable);
    ASSERT_TRUE(FileExists(dataDir_ / L"setting.ini"));
    AllSettings settings = FirstRunSettings();
    settings.radikalLogin = kRussianLogin;
    settings.radikalPassword = "secret";
    settings.otherHistory = 1;
    WriteAllSettings(settings);
    EXPECT_EQ(ReadSettingString(kRadikalLogin), kRussianLogin);
    EXPECT_EQ(ReadSettingString(kRadikalPassword), "secret");
    EXPECT_NE(ReadFileBytes(dataDir_ / L"setting.ini").find("Login=" + kRussianLogin),
              std::string::npos)
        << "setting.ini keeps code page 1251";

    // History: appended, read, cleared; the bytes as written.
    AppendHistory("d / t | http://x/" + kRussianLogin);
    EXPECT_EQ(ReadFileBytes(dataDir_ / L"history.txt"),
              "d / t | http://x/" + kRussianLogin + "\r\n");
    EXPECT_EQ(ReadHistory(HistoryPath()),
              std::vector<std::string>{"d / t | http://x/" + kRussianLogin});
    WriteHistory(HistoryPath(), {});
    EXPECT_EQ(ReadFileBytes(dataDir_ / L"history.txt"), "");

    // Hand-off files: the bitmap written and read back, the PNG made from it and opened as an
    // upload body's file part.
    SaveHandOffBitmap(SmallPicture());
    ASSERT_TRUE(FileExists(dataDir_ / L"temp~bmp.tk"));
    EXPECT_EQ(LoadBmp(BitmapHandOffPath()).pixels, SmallPicture().pixels);
    ConvertToPng(SmallPicture());
    ASSERT_TRUE(FileExists(dataDir_ / L"temp~png.tk"));
    MultipartBody body;
    body.AddFile("file", PngHandOffPath(), "image/png");
    EXPECT_GT(body.Length(), ReadFileBytes(PngHandOffPath()).size());
}

// A folder named outside the code page is stored by its short name (setting.ini cannot hold its
// long one), and the dated copy lands in it.
TEST_F(WidePaths, DatedCopiesLandInAFolderNamedOutsideTheCodePage) {
    ASSERT_TRUE(std::filesystem::create_directory(pictures_));
    const std::wstring stored = FolderPathForSetting(pictures_.native());
    ASSERT_TRUE(FitsAnsiCodePage(stored)) << WideToUtf8(stored);
    AllSettings settings = FirstRunSettings();
    settings.mainSave = 1;
    settings.mainDirectory = WideToAnsi(stored);
    WriteAllSettings(settings);

    ConvertToPng(SmallPicture());
    const std::vector<std::filesystem::path> copies = PngFilesIn(pictures_);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFileBytes(copies[0]), ReadFileBytes(PngHandOffPath()));

    // A folder the code page holds is kept as it is.
    EXPECT_EQ(FolderPathForSetting(L"C:\\users\\Public"), L"C:\\users\\Public");
}

}  // namespace
}  // namespace tarmikon
