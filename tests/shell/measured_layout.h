#pragma once
// A window's layout as the screen shows it, for the runs of the window tests at another DPI: the
// run at 96 DPI keeps the measured sizes of the window and of its controls under
// build/<preset>/layouts/, and a run at another DPI (TARMIKON_EXPECTED_DPI) checks that it got
// that DPI and that every size is the kept one scaled.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "shell/window_shot.h"

namespace tarmikon::testing {

// The DPI the test run was started at (TARMIKON_EXPECTED_DPI), 96 unless it says otherwise.
inline UINT ExpectedDpi() {
    const char* dpi = std::getenv("TARMIKON_EXPECTED_DPI");
    return dpi ? static_cast<UINT>(std::atoi(dpi)) : 96u;
}

struct MeasuredSize {
    std::string what;  // "window", or "CLASS ID" of a control
    int width = 0, height = 0;
};

// The window's client area, then every control in the order of its child list.
inline std::vector<MeasuredSize> MeasureLayout(HWND window) {
    std::vector<MeasuredSize> sizes;
    RECT client{};
    ::GetClientRect(window, &client);
    sizes.push_back({"window", client.right, client.bottom});
    ::EnumChildWindows(
        window,
        [](HWND control, LPARAM list) -> BOOL {
            char name[64] = {};
            ::GetClassNameA(control, name, sizeof name);
            RECT place{};
            ::GetWindowRect(control, &place);
            reinterpret_cast<std::vector<MeasuredSize>*>(list)->push_back(
                {std::string(name) + " " + std::to_string(::GetDlgCtrlID(control)),
                 place.right - place.left, place.bottom - place.top});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&sizes));
    return sizes;
}

// build/<preset>/layouts/NAME.txt, "" without a build folder.
inline std::string LayoutFile(const std::string& name) {
    const std::string folder = BuildFolder("layouts");
    return folder.empty() ? "" : folder + "\\" + name + ".txt";
}

// At 96 DPI keeps the window's measured layout as NAME; at another DPI compares it with the kept
// one scaled: each size within a pixel of the scaled one (two for heights). A closed drop-down
// list is as high as its font makes it, whatever its layout says: its height only has to grow
// with the DPI.
inline void ExpectLayoutScaledFrom96Dpi(HWND window, const std::string& name) {
    const UINT dpi = ::GetDpiForWindow(window);
    ASSERT_EQ(dpi, ExpectedDpi()) << "the window is not at the DPI of the test run";
    const std::string path = LayoutFile(name);
    ASSERT_NE(path, "") << "TARMIKON_BINARY_DIR is not set";
    const std::vector<MeasuredSize> measured = MeasureLayout(window);
    if (dpi == 96) {
        std::ofstream out(path, std::ios::trunc);
        for (const MeasuredSize& size : measured) {
            out << size.width << ' ' << size.height << ' ' << size.what << '\n';
        }
        ASSERT_TRUE(out.good()) << path;
        return;
    }
    std::vector<MeasuredSize> kept;
    std::ifstream in(path);
    MeasuredSize size;
    while (in >> size.width >> size.height && std::getline(in >> std::ws, size.what)) {
        kept.push_back(size);
    }
    ASSERT_FALSE(kept.empty()) << "no layout measured at 96 DPI in " << path;
    ASSERT_EQ(measured.size(), kept.size()) << "other controls than at 96 DPI";
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(kept[i].what);
        EXPECT_EQ(measured[i].what, kept[i].what);
        EXPECT_NEAR(measured[i].width, ::MulDiv(kept[i].width, static_cast<int>(dpi), 96), 1);
        if (kept[i].what.rfind("ComboBox ", 0) == 0) {
            EXPECT_GT(measured[i].height, kept[i].height);
        } else {
            EXPECT_NEAR(measured[i].height, ::MulDiv(kept[i].height, static_cast<int>(dpi), 96), 2);
        }
    }
}

}  // namespace tarmikon::testing
