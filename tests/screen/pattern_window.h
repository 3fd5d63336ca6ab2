#pragma once
// A borderless top-most window over the whole primary display that shows a known picture, for
// tests that capture the screen.

#include <windows.h>

#include <cstdint>

#include "capture/dib_image.h"

namespace tarmikon::testing {

// The known picture: every pixel a different mix, so a shifted or mirrored copy is told apart.
inline uint32_t PatternColor(int x, int y) {
    const uint32_t r = static_cast<uint32_t>(x * 7 + y) & 0xFF;
    const uint32_t g = static_cast<uint32_t>(y * 5 + (x >> 3)) & 0xFF;
    const uint32_t b = static_cast<uint32_t>((x ^ y) * 3) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

// A picture of noise: it compresses badly, so its upload goes out in many pieces.
inline uint32_t NoiseColor(int x, int y) {
    uint32_t v = static_cast<uint32_t>(x * 2654435761u) ^ static_cast<uint32_t>(y * 40503u);
    v ^= v >> 13;
    return (v * 2246822519u) & 0xFFFFFF;
}

// A borderless top-most window over the whole primary display that paints the pattern.
class PatternWindow {
  public:
    explicit PatternWindow(uint32_t (*color)(int x, int y) = PatternColor) {
        width_ = ::GetSystemMetrics(SM_CXSCREEN);
        height_ = ::GetSystemMetrics(SM_CYSCREEN);
        picture_ = DibImage::Create(width_, height_, 32);
        for (int y = 0; y < height_; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(picture_.rowFromTop(y));
            for (int x = 0; x < width_; ++x) {
                row[x] = color(x, y);
            }
        }
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &PatternWindow::Procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TarmikonPatternWindow";
        ::RegisterClassW(&windowClass);
        window_ = ::CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"pattern",
                                    WS_POPUP | WS_VISIBLE, 0, 0, width_, height_, nullptr, nullptr,
                                    windowClass.hInstance, this);
        ::SetForegroundWindow(window_);
        ::UpdateWindow(window_);
        // Give the X server time to map the window, then paint again and drain the queue.
        for (int i = 0; i < 20; ++i) {
            PumpMessages();
            ::Sleep(50);
        }
        ::InvalidateRect(window_, nullptr, FALSE);
        ::UpdateWindow(window_);
        PumpMessages();
        ::GdiFlush();
        ::Sleep(200);
    }
    ~PatternWindow() { ::DestroyWindow(window_); }

    int width() const { return width_; }
    int height() const { return height_; }

  private:
    static void PumpMessages() {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<PatternWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_PAINT && self) {
            PAINTSTRUCT paint;
            const HDC dc = ::BeginPaint(window, &paint);
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = self->width_;
            info.bmiHeader.biHeight = self->height_;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            ::SetDIBitsToDevice(dc, 0, 0, self->width_, self->height_, 0, 0, 0, self->height_,
                                self->picture_.pixels.data(), &info, DIB_RGB_COLORS);
            ::EndPaint(window, &paint);
            return 0;
        }
        if (message == WM_ERASEBKGND) {
            return 1;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    int width_ = 0;
    int height_ = 0;
    DibImage picture_;
    HWND window_ = nullptr;
};

}  // namespace tarmikon::testing
