#pragma once
// The screen a test run asked for: the X server's depth (TARMIKON_EXPECTED_DEPTH) and the DPI of
// the Wine prefix (TARMIKON_EXPECTED_DPI). A run on another screen checks that it got it before
// it tests anything there; a run that names neither asks for nothing.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarmikon::testing {

inline void AssertTheScreenAskedFor() {
    if (const char* depth = std::getenv("TARMIKON_EXPECTED_DEPTH")) {
        HDC screen = ::GetDC(nullptr);
        const int bits = ::GetDeviceCaps(screen, BITSPIXEL);
        ::ReleaseDC(nullptr, screen);
        // Wine shows an X server 24 bits deep as 32-bit pixels.
        const int asked = std::atoi(depth);
        ASSERT_TRUE(bits == asked || (asked == 24 && bits == 32))
            << "the display has " << bits << " bits per pixel, not " << asked;
    }
    if (const char* dpi = std::getenv("TARMIKON_EXPECTED_DPI")) {
        ASSERT_EQ(::GetDpiForSystem(), static_cast<UINT>(std::atoi(dpi)))
            << "the screen is not at the DPI asked for";
    }
}

}  // namespace tarmikon::testing
