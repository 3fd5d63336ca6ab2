// A screenshot through the upload window to a stand-in host that speaks HTTPS only, under Wine:
// the service's address is an https address of the [Services] section, the captions show the
// progress as for plain HTTP, and the link (https) serves the very PNG of the capture back.
//
// Runs through tools/tls_peers/with-tls-peers.sh (a test CA trusted in its namespace alone) and
// tests/services/with-standin.sh with the stand-in started with --tls.

#include <windows.h>

#include <gtest/gtest.h>

#include "capture/bmp_file.h"
#include "capture/png_image.h"
#include "capture/screen_capture_win.h"
#include "screen/pattern_window.h"
#include "services/standin_client.h"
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
using testing::PumpUntil;
using testing::ReadFileBytes;
using testing::ReadProgressRun;
using testing::StandinHosts;
using testing::StartsWith;

TEST(TlsUpload, AFullScreenShotGoesToAnHttpsHostAndBecomesAnHttpsLink) {
    AppDataSandbox sandbox;
    StandinHosts standin = StandinHosts::FromEnvironment();
    const std::string base = standin.Url("fastpic");
    ASSERT_TRUE(StartsWith(base, "https://127.0.0.1:")) << base;
    standin.SetFault("");  // the control pages too are reached over HTTPS

    testing::PatternWindow screen(testing::NoiseColor);
    CaptureScreen(true);
    PngImage png;
    png.Assign(LoadBmp(sandbox.dataDir() + "temp~bmp.tk"));
    const std::string expectedPath = sandbox.root() + "\\expected.png";
    png.SaveToFile(expectedPath);
    const std::string expectedPng = ReadFileBytes(expectedPath);

    AllSettings settings = FirstRunSettings();
    settings.mainUpload = 4;  // FastPic
    settings.otherHistory = 1;
    WriteAllSettings(settings);
    ::WritePrivateProfileStringA("Services", "FastPic", base.c_str(),
                                 (sandbox.dataDir() + "setting.ini").c_str());

    ProgramSettings programSettings;
    TUploadForm form(programSettings);
    CaptionRecorder recorder(form);
    form.Show();
    ASSERT_TRUE(PumpUntil([&] { return !form.JobRunning(); }));

    const auto& seen = recorder.seen();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().caption, "Соеденение с 127.0.0.1");
    ExpectProgressRisingTo100(ReadProgressRun(seen, 1));
    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");

    wchar_t text[512] = {};
    ::GetWindowTextW(form.linkBox(), text, 512);
    const std::string link = WideToUtf8(text);
    ASSERT_TRUE(StartsWith(link, "https://127.0.0.1:")) << link;
    HttpClient http;
    EXPECT_TRUE(http.Get(link) == expectedPng) << "the link does not serve the captured picture";
    EXPECT_FALSE(FileExists(sandbox.dataDir() + "temp~png.tk"));
}

}  // namespace
}  // namespace tarmikon
