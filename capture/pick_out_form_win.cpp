#include "capture/pick_out_form_win.h"

#include <windowsx.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "resources/resource_ids.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr wchar_t kClassName[] = L"TPickOutForm";
constexpr DWORD kFadeInMilliseconds = 300;
constexpr COLORREF kSelectionColour = RGB(255, 0, 0);

HCURSOR LoadCrossCursor() {
    const HCURSOR cursor =
        ::LoadCursorW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDC_PICK_OUT_CROSS));
    if (cursor == nullptr) {
        ThrowLastError("Cannot load the cursor of the region overlay");
    }
    return cursor;  // a shared resource cursor: the system frees it
}

// A top-down 32-bit DIB section of `width` x `height`; null when it cannot be made.
UniqueBitmap MakeBitmap32(HDC reference, int width, int height, void** pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return UniqueBitmap(::CreateDIBSection(reference, &info, DIB_RGB_COLORS, pixels, nullptr, 0));
}

// Writes `height` rows of `width` 32-bit pixels from `from` veiled to `to` (top-down): each
// channel c becomes (120 * 255 + 135 * c) / 255, rounded. `from` is bottom-up when `flipped`
// (the capture's rows), else `to` itself. Two threads share a large picture.
void VeilRows(const uint32_t* from, uint32_t* to, size_t width, size_t height, bool flipped) {
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c) {
            t[static_cast<size_t>(c)] = static_cast<uint8_t>(
                (TPickOutForm::kVeilAlpha * 255 + (255 - TPickOutForm::kVeilAlpha) * c + 127) /
                255);
        }
        return t;
    }();
    auto veil = [&](size_t firstRow, size_t endRow) {
        for (size_t y = firstRow; y < endRow; ++y) {
            const uint32_t* in = from + (flipped ? height - 1 - y : y) * width;
            uint32_t* out = to + y * width;
            for (size_t x = 0; x < width; ++x) {
                const uint32_t v = in[x];
                out[x] = (uint32_t{table[(v >> 16) & 0xFF]} << 16) |
                         (uint32_t{table[(v >> 8) & 0xFF]} << 8) | table[v & 0xFF];
            }
        }
    };
    // Below this a second thread costs more than it saves.
    constexpr size_t kShared = size_t{1} << 20;
    if (width * height < kShared) {
        veil(0, height);
        return;
    }
    std::thread other;
    try {
        other = std::thread(veil, height / 2, height);
    } catch (const std::system_error&) {
        veil(0, height);  // no second thread to be had: this one veils it all
        return;
    }
    veil(0, height / 2);
    other.join();
}

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Draws one edge of the selection, a dotted line along `edge` (one pixel wide or high), with
// the dots at fixed places of the screen: an edge that stays where it is keeps its dots however
// the rest of the rectangle changes, so it never needs repainting.
void DrawDottedEdge(HDC dc, const RECT& edge) {
    constexpr int kDotAnchor = 24;  // a multiple of every dot pattern's length
    auto anchored = [](int v) { return v - ((v % kDotAnchor) + kDotAnchor) % kDotAnchor; };
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, edge.left, edge.top, edge.right, edge.bottom);
    if (edge.bottom - edge.top == 1) {
        ::MoveToEx(dc, anchored(edge.left), edge.top, nullptr);
        ::LineTo(dc, edge.right, edge.top);
    } else {
        ::MoveToEx(dc, edge.left, anchored(edge.top), nullptr);
        ::LineTo(dc, edge.left, edge.bottom);
    }
    ::RestoreDC(dc, saved);
}

}  // namespace

TPickOutForm::TPickOutForm(ShotHandler handShotOn) : handShotOn_(std::move(handShotOn)) {
    WindowClassInfo windowClass{kClassName};
    cross_ = LoadCrossCursor();
    windowClass.cursor = cross_;
    // No taskbar button: the overlay is a part of the tray program, not a window of its own.
    Create(windowClass, WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"");
}

TPickOutForm::~TPickOutForm() {
    if (::GetCapture() == handle()) {
        ::ReleaseCapture();
    }
}

bool TPickOutForm::Show(std::unique_ptr<ScreenBitmap> capture, OverlayMode mode) {
    if (capture == nullptr) {
        throw std::invalid_argument("the region overlay needs a capture to show");
    }
    if (IsOpen()) {
        ::SetForegroundWindow(handle());
        return false;
    }
    state_.screen = std::move(capture);
    state_.dragging = false;
    state_.mode = mode;
    MakeVeil();
    FormShow();
    if (mode == OverlayMode::EditWholeScreen) {
        StartEditing(RECT{0, 0, state_.screen->width(), state_.screen->height()});
    }
    return true;
}

void TPickOutForm::Close() {
    editor_.reset();
    state_.dragging = false;
    if (::GetCapture() == handle()) {
        ::ReleaseCapture();
    }
    ::ShowWindow(handle(), SW_HIDE);
    state_.veiled.reset();
    state_.screen.reset();
}

void TPickOutForm::FormShow() {
    // Exactly the primary display, so that a point of the overlay is the same pixel of the
    // capture.
    ::SetWindowPos(handle(), HWND_TOPMOST, 0, 0, ::GetSystemMetrics(SM_CXSCREEN),
                   ::GetSystemMetrics(SM_CYSCREEN), SWP_NOACTIVATE);
    if (!::AnimateWindow(handle(), kFadeInMilliseconds, AW_BLEND | AW_ACTIVATE)) {
        // No fading where the system cannot do it; the overlay must show all the same.
        ::ShowWindow(handle(), SW_SHOW);
    }
    // The keyboard too, for Escape.
    ::SetForegroundWindow(handle());
    ::SetFocus(handle());
    // The first frame now, not after whatever waits in the queue.
    ::UpdateWindow(handle());
}

void TPickOutForm::MakeVeil() {
    state_.veiled.reset();
    const ScreenBitmap& screen = *state_.screen;
    WindowDc display(nullptr);
    void* bits = nullptr;
    UniqueBitmap veiled = MakeBitmap32(display.get(), screen.width(), screen.height(), &bits);
    UniqueMemoryDc veiledDc(::CreateCompatibleDC(display.get()));
    UniqueMemoryDc sourceDc(::CreateCompatibleDC(display.get()));
    if (!veiled || !bits || !veiledDc || !sourceDc) {
        return;  // no veil: the overlay shows its background, and a selection still works
    }
    const auto width = static_cast<size_t>(screen.width());
    const auto height = static_cast<size_t>(screen.height());
    const uint32_t* from = screen.Pixels32();
    auto* to = static_cast<uint32_t*>(bits);
    if (from == nullptr) {
        // Another pixel format: first a copy in 32 bits, then the veil over it in place.
        SelectedObject intoVeiled(veiledDc.get(), veiled.get());
        SelectedObject fromScreen(sourceDc.get(), screen.handle());
        if (!::BitBlt(veiledDc.get(), 0, 0, screen.width(), screen.height(), sourceDc.get(), 0, 0,
                      SRCCOPY)) {
            return;
        }
        ::GdiFlush();
        from = to;
    }
    // White at constant alpha over every channel, by a table: the same colours as the system's
    // blend of a white picture over the capture, in a fraction of its time on a large screen.
    VeilRows(from, to, width, height, from != to);
    state_.veiled = std::move(veiled);
}

RECT TPickOutForm::SelectionTo(POINT to) const {
    const POINT from = state_.start;
    return RECT{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                std::max(from.y, to.y)};
}

POINT TPickOutForm::ClampedPoint(LPARAM lParam) const {
    const int width = state_.screen ? state_.screen->width() : 0;
    const int height = state_.screen ? state_.screen->height() : 0;
    return POINT{std::clamp(GET_X_LPARAM(lParam), 0, width),
                 std::clamp(GET_Y_LPARAM(lParam), 0, height)};
}

void TPickOutForm::RepaintChange(POINT from, POINT to) {
    const RECT before = SelectionTo(from);
    const RECT after = SelectionTo(to);
    // Everything that changes lies in two strips: the columns the moving vertical edge swept
    // (with the old and the new edge) and the rows the moving horizontal edge swept; the edges
    // through the start point keep their dots.
    const RECT columns{std::min(from.x, to.x) - 1, std::min(before.top, after.top),
                       std::max(from.x, to.x) + 1, std::max(before.bottom, after.bottom)};
    const RECT rows{std::min(before.left, after.left), std::min(from.y, to.y) - 1,
                    std::max(before.right, after.right), std::max(from.y, to.y) + 1};
    if (from.x != to.x) {
        ::InvalidateRect(handle(), &columns, FALSE);
        if (from.y != to.y) {
            // Each strip goes to the screen by itself: the system moves a window's new pixels
            // to the screen in the box around them once its thread finds no message waiting,
            // and two thin strips are far less than the box around both.
            ::UpdateWindow(handle());
            MSG waiting;
            ::PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE);
        }
    }
    if (from.y != to.y) {
        ::InvalidateRect(handle(), &rows, FALSE);
    }
}

void TPickOutForm::PaintInto(HDC dc, const RECT& area) const {
    if (editor_) {
        editor_->Paint(dc, area);
        return;
    }
    UniqueMemoryDc source(::CreateCompatibleDC(dc));
    if (state_.veiled && source) {
        SelectedObject fromVeiled(source.get(), state_.veiled.get());
        ::BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 source.get(), area.left, area.top, SRCCOPY);
    } else {
        ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    }
    if (!state_.dragging || !state_.screen || !source) {
        return;
    }
    const RECT selection = SelectionTo(state_.current);
    RECT inside;
    if (::IntersectRect(&inside, &selection, &area)) {
        // The unveiled capture at the same place.
        SelectedObject fromScreen(source.get(), state_.screen->handle());
        ::BitBlt(dc, inside.left, inside.top, inside.right - inside.left,
                 inside.bottom - inside.top, source.get(), inside.left, inside.top, SRCCOPY);
    }
    if (!IsEmpty(selection)) {
        UniquePen dotted(::CreatePen(PS_DOT, 1, kSelectionColour));
        if (dotted) {
            SelectedObject pen(dc, dotted.get());
            const int oldMode = ::SetBkMode(dc, TRANSPARENT);  // the gaps show the capture
            const RECT& r = selection;
            DrawDottedEdge(dc, RECT{r.left, r.top, r.right, r.top + 1});
            DrawDottedEdge(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom});
            DrawDottedEdge(dc, RECT{r.left, r.top, r.left + 1, r.bottom});
            DrawDottedEdge(dc, RECT{r.right - 1, r.top, r.right, r.bottom});
            ::SetBkMode(dc, oldMode);
        }
    }
}

void TPickOutForm::FormPaint() {
    // The parts that need painting one by one: a few thin strips are far less than the box
    // around them.
    std::vector<RECT> parts;
    UniqueRegion update(::CreateRectRgn(0, 0, 0, 0));
    if (update && ::GetUpdateRgn(handle(), update.get(), FALSE) == COMPLEXREGION) {
        constexpr size_t kMostParts = 64;
        parts = RegionRects(update.get());
        if (parts.size() > kMostParts) {
            parts.clear();
        }
    }
    const PaintScope paint(handle());
    if (paint.dc() != nullptr) {
        if (parts.empty()) {
            parts.push_back(paint.area());
        }
        for (const RECT& part : parts) {
            PaintInto(paint.dc(), part);  // clipped to what needs it
        }
    }
}

void TPickOutForm::FormMouseDown(POINT at) {
    if (!IsOpen() || state_.dragging) {
        return;  // a second button during a drag changes nothing
    }
    state_.start = at;
    state_.current = at;
    state_.dragging = true;
    ::SetCapture(handle());
}

void TPickOutForm::FormMouseMove(POINT at) {
    if (!state_.dragging || (at.x == state_.current.x && at.y == state_.current.y)) {
        return;
    }
    const POINT from = state_.current;
    state_.current = at;
    RepaintChange(from, at);
}

void TPickOutForm::FormMouseUp(POINT at) {
    if (!state_.dragging) {
        return;
    }
    const RECT shown = SelectionTo(state_.current);
    state_.dragging = false;
    ::ReleaseCapture();
    ::InvalidateRect(handle(), &shown, FALSE);  // the rectangle goes; the veil is left

    const RECT block = SelectionTo(at);
    if (IsEmpty(block)) {
        Close();  // a click or a drag along one line: no shot
        return;
    }
    if (state_.mode != OverlayMode::Select) {
        StartEditing(block);
        return;
    }
    HandOn(state_.screen->Crop(block.left, block.top, block.right - block.left,
                               block.bottom - block.top));
}

void TPickOutForm::HandOn(DibImage shot) {
    // A failed write raises here: the window's error report shows it, and the overlay stays
    // open with its capture (and the editor with its marks), so the user can try again or leave.
    SaveHandOffBitmap(shot);
    Close();
    handShotOn_(std::move(shot));
}

void TPickOutForm::StartEditing(const RECT& region) {
    editor_ = std::make_unique<MarkupEditor>(handle(), *state_.screen, state_.veiled.get(), region,
                                             Dpi());
}

void TPickOutForm::Follow(EditorOutcome outcome) {
    switch (outcome) {
        case EditorOutcome::Stay:
            return;
        case EditorOutcome::Upload:
            HandOn(editor_->MarkedRegion());
            return;
        case EditorOutcome::Close:
            Close();
            return;
    }
}

bool TPickOutForm::EditorMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            Follow(editor_->MouseDown(ClampedPoint(lParam), message == WM_RBUTTONDOWN));
            return true;
        case WM_MOUSEMOVE:
            editor_->MouseMove(ClampedPoint(lParam));
            return true;
        case WM_LBUTTONUP:
            editor_->MouseUp(ClampedPoint(lParam));
            return true;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_RBUTTONUP:
            return true;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            result = TRUE;
            return true;
        case WM_CAPTURECHANGED:
            if (reinterpret_cast<HWND>(lParam) != handle()) {
                editor_->CaptureLost();
            }
            return true;
        case WM_CANCELMODE:
            editor_->CaptureLost();
            if (::GetCapture() == handle()) {
                ::ReleaseCapture();
            }
            return true;
        case WM_KEYDOWN:
            Follow(editor_->KeyDown(static_cast<UINT>(wParam)));
            return true;
        case WM_CHAR:
            editor_->Char(static_cast<wchar_t>(wParam));
            return true;
        case WM_COMMAND:
            if (LOWORD(wParam) == TMarkupToolbar::kControlId) {
                Follow(editor_->Command(static_cast<ToolbarCommand>(HIWORD(wParam))));
                ::SetFocus(handle());  // the keys stay the editor's
                return true;
            }
            return false;
        case WM_SETCURSOR:
            if (reinterpret_cast<HWND>(wParam) == handle() && LOWORD(lParam) == HTCLIENT) {
                POINT at;
                ::GetCursorPos(&at);
                ::ScreenToClient(handle(), &at);
                ::SetCursor(editor_->CursorAt(at, cross_));
                result = TRUE;
                return true;
            }
            return false;
    }
    return false;
}

void TPickOutForm::CaptureLost() {
    if (state_.dragging) {
        // Another window took the mouse: the drag ends without a shot.
        const RECT shown = SelectionTo(state_.current);
        state_.dragging = false;
        ::InvalidateRect(handle(), &shown, FALSE);
    }
}

LRESULT TPickOutForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (editor_ && EditorMessage(message, wParam, lParam, result)) {
        return result;
    }
    switch (message) {
        case WM_PAINT:
            FormPaint();
            return 0;
        case WM_PRINTCLIENT: {
            // The fade-in takes its picture of the window this way.
            RECT client;
            ::GetClientRect(handle(), &client);
            PaintInto(reinterpret_cast<HDC>(wParam), client);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // every paint covers its whole area
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            FormMouseDown(ClampedPoint(lParam));
            return message == WM_XBUTTONDOWN ? TRUE : 0;
        case WM_MOUSEMOVE:
            FormMouseMove(ClampedPoint(lParam));
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_XBUTTONUP:
            FormMouseUp(ClampedPoint(lParam));
            return message == WM_XBUTTONUP ? TRUE : 0;
        case WM_CAPTURECHANGED:
            if (reinterpret_cast<HWND>(lParam) != handle()) {
                CaptureLost();
            }
            return 0;
        case WM_CANCELMODE:
            CaptureLost();
            if (::GetCapture() == handle()) {
                ::ReleaseCapture();
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) {
                Close();
                return 0;
            }
            break;
        case WM_CLOSE:
            Close();  // hidden, never destroyed: the overlay lives as long as the program
            return 0;
    }
    return DefaultHandling(message, wParam, lParam);
}

}  // namespace tarmikon
