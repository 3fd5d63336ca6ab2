// The upload window at the screen's DPI (96, or 144 in a prefix whose LogPixels says so): its
// client area and controls lie at the layout's places times the scale, and a screenshot of it is
// kept under build/ for people to look at.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "capture/png_image.h"
#include "storage/app_data_sandbox.h"
#include "storage/settings_store.h"
#include "upload/http/loopback_server.h"
#include "upload/program_settings_win.h"
#include "upload/upload_form_win.h"
#include "upload_window/window_watch.h"

namespace tarmikon {
namespace {

using testing::AppDataSandbox;
using testing::CaptionRecorder;
using testing::LoopbackServer;
using testing::PumpUntil;
using testing::ScriptedReply;
using testing::StartsWith;

// Where `control` lies in its parent's client area.
RECT PlaceOf(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The window as it is on the screen, as a picture.
DibImage ScreenshotOf(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    DibImage image = DibImage::Create(rect.right - rect.left, rect.bottom - rect.top, 24);
    WindowDc screen(nullptr);
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    UniqueBitmap bitmap(::CreateCompatibleBitmap(screen.get(), image.width, image.height));
    {
        SelectedObject selected(memory.get(), bitmap.get());
        ::BitBlt(memory.get(), 0, 0, image.width, image.height, screen.get(), rect.left, rect.top,
                 SRCCOPY);
    }
    BITMAPINFO info{};
    info.bmiHeader = {
        sizeof(BITMAPINFOHEADER), image.width, image.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    ::GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(image.height), image.pixels.data(),
                &info, DIB_RGB_COLORS);
    return image;
}

TEST(UploadFormDpiTest, TheWindowIsLaidOutAtTheScreensScale) {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const char* expected = std::getenv("TARMIKON_EXPECTED_DPI");
    const int dpi = expected ? std::atoi(expected) : 96;

    AppDataSandbox sandbox;
    LoopbackServer server([](size_t, const std::string&) {
        return ScriptedReply{"", ScriptedReply::Then::Hold};
    });
    AllSettings settings = FirstRunSettings();
    settings.mainUpload = 3;
    WriteAllSettings(settings);
    ::WritePrivateProfileStringA("Services", "HabrEffect", server.Url("").c_str(),
                                 (sandbox.dataDir() + "setting.ini").c_str());
    ProgramSettings programSettings;
    TUploadForm form(programSettings);
    ASSERT_EQ(form.Dpi(), static_cast<unsigned>(dpi));

    CaptionRecorder recorder(form);
    form.Show(DibImage::Create(8, 8, 24));
    ASSERT_TRUE(PumpUntil([&] { return StartsWith(recorder.last(), "Ожидание ответа от "); }));

    const auto scaled = [&](int pixels) { return ::MulDiv(pixels, dpi, 96); };
    RECT client{};
    ::GetClientRect(form.handle(), &client);
    EXPECT_EQ(client.right, scaled(297));
    EXPECT_EQ(client.bottom, scaled(34));
    struct Expected {
        HWND control;
        int left, top, width, height;
    };
    for (const Expected& e :
         {Expected{form.button(), 224, 7, 65, 20}, Expected{form.progressBar(), 8, 8, 281, 18},
          Expected{form.linkBox(), 8, 8, 209, 18}}) {
        const RECT place = PlaceOf(e.control);
        EXPECT_EQ(place.left, scaled(e.left));
        EXPECT_EQ(place.top, scaled(e.top));
        EXPECT_EQ(place.right, scaled(e.left + e.width));
        EXPECT_EQ(place.bottom, scaled(e.top + e.height));
    }

    // Wait for the window manager-less X server to draw it, then keep a picture of it.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    if (const char* build = std::getenv("TARMIKON_BINARY_DIR")) {
        // A Unix path: Wine reaches the whole Unix file system as drive Z:.
        const std::string folder = "Z:" + std::string(build) + "/screenshots";
        ::CreateDirectoryA(folder.c_str(), nullptr);
        PngImage png;
        png.Assign(ScreenshotOf(form.handle()));
        png.SaveToFile(folder + "/upload_window_" + std::to_string(dpi) + "dpi.png");
    }
    form.Close();
}

}  // namespace
}  // namespace tarmikon
