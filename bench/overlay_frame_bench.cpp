// Region overlay frame time under Wine: how long after a mouse move the dragged rectangle's new
// pixels are on the X screen, for the overlay as built (only what changes is repainted) against
// the way of a full-screen copy at every move (the veiled picture copied into a frame, the
// rectangle drawn on it with a pattern brush of the capture, the whole frame drawn to the
// window), measured in the same run, in turns; the time from the region shot's start (the
// capture, then the overlay's Show) to the first veiled frame on the X screen; and the frame
// time while drawing with each dragged tool of the editor (opened over the whole screen).
// A Windows program, run by bench/overlay_frame_bench.sh on a private Xvfb of each screen size:
//   overlay_frame_bench [rounds] [moves per round]
//
// A driver thread moves the mouse with SendInput (the button pressed at the start point, then
// moves that grow the rectangle down and to the right, each by the same step) and, after each
// move, reads one pixel of the X screen through the screen's device context until it shows the
// capture unveiled: a pixel just inside the rectangle's new corner, which was veiled before.
// The user-interface thread meanwhile runs the windows' message loop, as the program does.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/pick_out_form_win.h"
#include "screen/pattern_window.h"
#include "storage/app_data_sandbox.h"
#include "upload_window/window_watch.h"

namespace tarmikon {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The overlay as drawn by a full-screen copy at every move while dragging; the veil is made
// once per shot, as in the overlay built, so only the drawing while dragging differs.
class FullCopyOverlay : public WindowBase {
  public:
    FullCopyOverlay() {
        Create(WindowClassInfo{L"TarmikonFullCopyOverlay"}, WS_POPUP,
               WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"");
    }
    // Returns the milliseconds that making the veil took.
    double Show(std::unique_ptr<ScreenBitmap> capture) {
        const auto begin = Clock::now();
        screen_ = std::move(capture);
        WindowDc display(nullptr);
        veiled_.reset(::CreateCompatibleBitmap(display.get(), screen_->width(), screen_->height()));
        UniqueMemoryDc to(::CreateCompatibleDC(display.get()));
        UniqueMemoryDc from(::CreateCompatibleDC(display.get()));
        UniqueBitmap white(::CreateCompatibleBitmap(display.get(), 5, 5));
        {
            SelectedObject intoVeiled(to.get(), veiled_.get());
            {
                SelectedObject fromScreen(from.get(), screen_->handle());
                ::BitBlt(to.get(), 0, 0, screen_->width(), screen_->height(), from.get(), 0, 0,
                         SRCCOPY);
            }
            SelectedObject fromWhite(from.get(), white.get());
            const RECT area{0, 0, 5, 5};
            ::FillRect(from.get(), &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
            ::AlphaBlend(to.get(), 0, 0, screen_->width(), screen_->height(), from.get(), 0, 0, 5,
                         5, BLENDFUNCTION{AC_SRC_OVER, 0, 120, 0});
        }
        ::GdiFlush();
        const double veil = Milliseconds(Clock::now() - begin);
        ::SetWindowPos(handle(), HWND_TOPMOST, 0, 0, screen_->width(), screen_->height(),
                       SWP_SHOWWINDOW);
        ::SetForegroundWindow(handle());
        return veil;
    }
    void Close() {
        dragging_ = false;
        if (::GetCapture() == handle()) {
            ::ReleaseCapture();
        }
        ::ShowWindow(handle(), SW_HIDE);
        veiled_.reset();
        screen_.reset();
    }

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paint;
                const HDC dc = ::BeginPaint(handle(), &paint);
                DrawVeiled(dc);
                ::EndPaint(handle(), &paint);
                return 0;
            }
            case WM_ERASEBKGND:
                return 1;
            case WM_LBUTTONDOWN:
                start_ = at;
                dragging_ = true;
                ::SetCapture(handle());
                return 0;
            case WM_MOUSEMOVE:
                if (dragging_) {
                    DrawFrame(at);
                }
                return 0;
            case WM_LBUTTONUP:
                dragging_ = false;
                ::ReleaseCapture();
                return 0;
        }
        return DefaultHandling(message, wParam, lParam);
    }

    void DrawVeiled(HDC dc) {
        if (!veiled_) {
            return;
        }
        UniqueMemoryDc from(::CreateCompatibleDC(dc));
        SelectedObject fromVeiled(from.get(), veiled_.get());
        ::BitBlt(dc, 0, 0, screen_->width(), screen_->height(), from.get(), 0, 0, SRCCOPY);
    }

    // Copy the veiled picture into a frame, draw the rectangle on it, draw the frame.
    void DrawFrame(POINT to) {
        WindowDc window(handle());
        UniqueBitmap frame(
            ::CreateCompatibleBitmap(window.get(), screen_->width(), screen_->height()));
        UniqueMemoryDc frameDc(::CreateCompatibleDC(window.get()));
        UniqueMemoryDc from(::CreateCompatibleDC(window.get()));
        SelectedObject intoFrame(frameDc.get(), frame.get());
        {
            SelectedObject fromVeiled(from.get(), veiled_.get());
            ::BitBlt(frameDc.get(), 0, 0, screen_->width(), screen_->height(), from.get(), 0, 0,
                     SRCCOPY);
        }
        UniqueBrush pattern(::CreatePatternBrush(screen_->handle()));
        UniquePen dotted(::CreatePen(PS_DOT, 1, RGB(255, 0, 0)));
        {
            SelectedObject brush(frameDc.get(), pattern.get());
            SelectedObject pen(frameDc.get(), dotted.get());
            ::Rectangle(frameDc.get(), start_.x, start_.y, to.x, to.y);
        }
        ::BitBlt(window.get(), 0, 0, screen_->width(), screen_->height(), frameDc.get(), 0, 0,
                 SRCCOPY);
    }

    std::unique_ptr<ScreenBitmap> screen_;
    UniqueBitmap veiled_;
    POINT start_{};
    bool dragging_ = false;
};

// The colours of the screen as the capture holds them, for telling veiled from unveiled.
class ScreenColours {
  public:
    explicit ScreenColours(const ScreenBitmap& capture)
        : image_(capture.Crop(0, 0, capture.width(), capture.height())) {}
    uint32_t at(int x, int y) const {
        const uint8_t* p = image_.rowFromTop(y) + static_cast<size_t>(x) * 3;
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }

  private:
    DibImage image_;
};

uint32_t ScreenPixel(HDC screen, int x, int y) {
    const COLORREF c = ::GetPixel(screen, x, y);
    return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

uint32_t Veiled(uint32_t c) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const uint32_t channel = (c >> shift) & 0xFF;
        out |= ((120 * 255 + 135 * channel + 127) / 255) << shift;
    }
    return out;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 3) {
            return false;
        }
    }
    return true;
}

void SendMouse(int x, int y, DWORD flags) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((static_cast<long long>(x) * 65536 + width - 1) / width);
    input.mi.dy = static_cast<LONG>((static_cast<long long>(y) * 65536 + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    ::SendInput(1, &input, sizeof input);
}

struct Figures {
    std::vector<double> frames;  // milliseconds from a move to its pixels on the X screen
    int lost = 0;                // moves whose pixels never showed within the limit
};

// Drags from `start` in `moves` equal steps down and to the right, timing each frame.
void DriveDrag(const ScreenColours& colours, POINT start, int step, int moves, Figures& figures) {
    WindowDc screen(nullptr);
    SendMouse(start.x, start.y, 0);
    SendMouse(start.x, start.y, MOUSEEVENTF_LEFTDOWN);
    for (int i = 1; i <= moves; ++i) {
        const POINT to{start.x + 8 + i * step, start.y + 8 + i * step};
        // A pixel just inside the new corner whose veiled and unveiled colours differ.
        POINT probe{to.x - 3, to.y - 3};
        for (int d = 3;
             d < step && Near(Veiled(colours.at(probe.x, probe.y)), colours.at(probe.x, probe.y));
             ++d) {
            probe = POINT{to.x - d, to.y - 3};
        }
        const uint32_t want = colours.at(probe.x, probe.y);
        const auto begin = Clock::now();
        SendMouse(to.x, to.y, 0);
        bool shown = false;
        while (Clock::now() - begin < std::chrono::seconds(10)) {
            if (ScreenPixel(screen.get(), probe.x, probe.y) == want) {
                shown = true;
                break;
            }
            ::SwitchToThread();  // the overlay's thread and the X server come first
        }
        if (shown) {
            figures.frames.push_back(Milliseconds(Clock::now() - begin));
        } else {
            ++figures.lost;
        }
    }
    // Back to the start column: the release selects nothing.
    SendMouse(start.x, start.y + 8 + moves * step, 0);
    SendMouse(start.x, start.y + 8 + moves * step, MOUSEEVENTF_LEFTUP);
}

void SendKey(WORD key) {
    INPUT input[2]{};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = key;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, input, sizeof(INPUT));
}

// One tool of the editor as the bench draws it: its key, and where a move to `to` shows first.
struct ToolDrive {
    const char* name;
    WORD key;
    bool twoCorners;  // rectangle and pixelation: the corners start `kHeight` above the row
    int probeBack;    // the pixel probed lies this far left of the pointer
};
constexpr int kHeight = 120;

// Draws with `tool` along row `y` from `x0` in `moves` steps to the right, timing each frame:
// from the move until the probed pixel no longer shows the capture.
void DriveTool(const ScreenColours& colours, const ToolDrive& tool, int x0, int y, int step,
               int moves, Figures& figures) {
    WindowDc screen(nullptr);
    SendKey(tool.key);
    const int startY = tool.twoCorners ? y - kHeight : y;
    SendMouse(x0, startY, 0);
    SendMouse(x0, startY, MOUSEEVENTF_LEFTDOWN);
    for (int i = 1; i <= moves; ++i) {
        const POINT to{x0 + i * step, y};
        const POINT probe{to.x - tool.probeBack, tool.twoCorners ? to.y - 1 : to.y};
        const uint32_t was = colours.at(probe.x, probe.y);
        const auto begin = Clock::now();
        SendMouse(to.x, to.y, 0);
        bool shown = false;
        while (Clock::now() - begin < std::chrono::seconds(10)) {
            if (!Near(ScreenPixel(screen.get(), probe.x, probe.y), was)) {
                shown = true;
                break;
            }
            ::SwitchToThread();
        }
        if (shown) {
            figures.frames.push_back(Milliseconds(Clock::now() - begin));
        } else {
            ++figures.lost;
        }
    }
    SendMouse(x0 + moves * step, y, MOUSEEVENTF_LEFTUP);
}

// Runs `drive` on a thread of its own while this thread serves the windows' messages.
template <typename Drive>
void WhilePumping(Drive drive) {
    std::atomic<bool> done{false};
    std::thread driver([&] {
        drive();
        done = true;
    });
    testing::PumpUntil([&] { return done.load(); }, std::chrono::minutes(10));
    driver.join();
    testing::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
}

// Waits on this thread, serving messages, until (x, y) of the X screen shows `want`.
double WaitForPixel(Clock::time_point since, int x, int y, uint32_t want) {
    WindowDc screen(nullptr);
    bool shown = false;
    testing::PumpUntil(
        [&] {
            shown = Near(ScreenPixel(screen.get(), x, y), want);
            return shown;
        },
        std::chrono::seconds(5));
    return shown ? Milliseconds(Clock::now() - since) : -1;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

void Print(const char* name, const Figures& figures) {
    std::printf("  %-34s median %7.2f ms  p90 %7.2f ms  best %7.2f ms  (%zu frames, %d lost)\n",
                name, Median(figures.frames), Percentile(figures.frames, 0.9),
                figures.frames.empty()
                    ? 0.0
                    : *std::min_element(figures.frames.begin(), figures.frames.end()),
                figures.frames.size(), figures.lost);
}

int Run(int rounds, int moves) {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    testing::AppDataSandbox sandbox;
    testing::PatternWindow pattern(testing::NoiseColor);
    const int width = pattern.width();
    const int height = pattern.height();
    const ScreenColours colours(*ScreenBitmap::Capture());
    TPickOutForm overlay([](DibImage) {});
    FullCopyOverlay fullCopy;

    const POINT start{width / 8, height / 8};
    const int step = (std::min(width, height) * 3 / 4 - 16) / moves;
    const POINT probe{width / 2 + 7, height / 3 + 5};
    const uint32_t veiled = Veiled(colours.at(probe.x, probe.y));
    std::printf("screen %dx%d, %d rounds of %d moves of %d px down and right\n", width, height,
                rounds, moves, step);

    Figures ours;
    Figures full;
    std::vector<double> toFirstFrame;
    std::vector<double> showToFirstFrame;
    std::vector<double> showCall;  // the veil made, the window shown
    std::vector<double> veilTime;  // the veil alone (capture copied, white blended over it)
    for (int round = 0; round < rounds; ++round) {
        // The region shot as the program runs it: capture, then show the overlay.
        const auto shot = Clock::now();
        std::unique_ptr<ScreenBitmap> capture = ScreenBitmap::Capture();
        const auto show = Clock::now();
        overlay.Show(std::move(capture));
        showCall.push_back(Milliseconds(Clock::now() - show));
        const double first = WaitForPixel(shot, probe.x, probe.y, veiled);
        toFirstFrame.push_back(first);
        showToFirstFrame.push_back(first < 0 ? -1 : first - Milliseconds(show - shot));
        WhilePumping([&] { DriveDrag(colours, start, step, moves, ours); });
        overlay.Close();

        veilTime.push_back(fullCopy.Show(ScreenBitmap::Capture()));
        WaitForPixel(Clock::now(), probe.x, probe.y, veiled);
        WhilePumping([&] { DriveDrag(colours, start, step, moves, full); });
        fullCopy.Close();
        testing::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    // The editor over the whole screen: each dragged tool along a row of its own, in turns.
    const ToolDrive tools[] = {{"rectangle", 'R', true, 1},
                               {"arrow", 'A', false, 4},
                               {"pen", 'P', false, 0},
                               {"marker (translucent)", 'M', false, 0},
                               {"pixelate", 'X', true, 1}};
    std::vector<Figures> drawn(std::size(tools));
    const int toolStep = (width * 3 / 4) / moves;
    for (int round = 0; round < rounds; ++round) {
        overlay.Show(ScreenBitmap::Capture(), OverlayMode::EditWholeScreen);
        testing::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
        for (size_t t = 0; t < std::size(tools); ++t) {
            const int row = height / 8 + static_cast<int>(t + 1) * (height * 3 / 4) /
                                             static_cast<int>(std::size(tools) + 1);
            WhilePumping(
                [&] { DriveTool(colours, tools[t], width / 8, row, toolStep, moves, drawn[t]); });
        }
        overlay.Close();
        testing::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    if (std::getenv("OVERLAY_FRAME_EACH") != nullptr) {  // each frame of the overlay, in order
        for (double frame : ours.frames) {
            std::printf("%.1f ", frame);
        }
        std::printf("\n");
    }
    std::printf("frame time, mouse move to the rectangle's pixels on the X screen:\n");
    Print("changed areas only (the overlay)", ours);
    Print("full-screen copy per move", full);
    std::printf("  ratio of medians (full copy / overlay): %.1fx\n",
                Median(full.frames) / std::max(Median(ours.frames), 1e-9));
    std::printf(
        "frame time while drawing in the editor, mouse move to the mark on the X screen:\n");
    bool toolsLost = false;
    for (size_t t = 0; t < std::size(tools); ++t) {
        Print(tools[t].name, drawn[t]);
        toolsLost |= drawn[t].lost != 0;
    }
    std::printf(
        "region shot start (capture + Show) to the first veiled frame: median %.1f ms, "
        "best %.1f ms\n",
        Median(toFirstFrame), *std::min_element(toFirstFrame.begin(), toFirstFrame.end()));
    std::printf(
        "Show to the first veiled frame: median %.1f ms, of which the Show call (the veil "
        "made, the window shown) %.1f ms\n",
        Median(showToFirstFrame), Median(showCall));
    std::printf("making the veil alone (capture copied, white blended over it): median %.1f ms\n",
                Median(veilTime));
    return ours.lost == 0 && full.lost == 0 && !toolsLost ? 0 : 1;
}

}  // namespace
}  // namespace tarmikon

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int moves = argc > 2 ? std::atoi(argv[2]) : 40;
    if (rounds < 1 || moves < 2) {
        std::fprintf(stderr, "usage: overlay_frame_bench [rounds >= 1] [moves >= 2]\n");
        return 2;
    }
    try {
        return tarmikon::Run(rounds, moves);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "overlay_frame_bench: %s\n", error.what());
        return 1;
    }
}
