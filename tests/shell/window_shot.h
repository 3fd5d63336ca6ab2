#pragma once
// Pictures of windows under test for people to look at: the window as the screen shows it, saved
// as PNG under build/<preset>/screenshots/ ("name-<dpi>dpi.png").

#include <windows.h>

#include <cstdlib>
#include <string>

#include "capture/png_image.h"
#include "capture/screen_capture_win.h"

namespace tarmikon::testing {

// The folder `name` of the build folder (TARMIKON_BINARY_DIR, a Unix path reached through Wine's
// drive Z:), made; "" without a build folder.
inline std::string BuildFolder(const std::string& name) {
    const char* build = std::getenv("TARMIKON_BINARY_DIR");
    if (build == nullptr) {
        return "";
    }
    std::string folder = "Z:" + std::string(build) + "/" + name;
    for (char& c : folder) {
        c = c == '/' ? '\\' : c;
    }
    ::CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Saves `window` as the screen shows it now; returns the file's path ("" without a build folder).
inline std::string SaveWindowShot(HWND window, const std::string& name) {
    const std::string folder = BuildFolder("screenshots");
    if (folder.empty()) {
        return "";
    }
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const auto screen = ScreenBitmap::Capture();
    const int left = std::max(0L, rect.left);
    const int top = std::max(0L, rect.top);
    const int width = std::min<int>(rect.right, screen->width()) - left;
    const int height = std::min<int>(rect.bottom, screen->height()) - top;
    PngImage png;
    png.Assign(screen->Crop(left, top, width, height));
    const std::string path =
        folder + "\\" + name + "-" + std::to_string(::GetDpiForWindow(window)) + "dpi.png";
    png.SaveToFile(path);
    return path;
}

}  // namespace tarmikon::testing
