/*
 * Routes a native window's messages to virtual methods of a C++ object and keeps the window's
 * controls, font and size matched to its DPI. Create makes the window, and while that runs
 * Procedure ties the object to the handle. Controls belong after Create has returned, because dpi_
 * and font_ are set at its end. They fill controls_, which runs parallel to layout_, and a DPI
 * change walks the same slots again. Sizes are stored at 96 DPI and scaled at each use, so
 * rounding does not build up.
 */
#include "win32/window_base.h"

#include <stdexcept>

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr wchar_t kErrorCaption[] = L"Tarmikon";
constexpr int kFontHeight = 11;  // MS Sans Serif 8 pt at 96 DPI

// The window's DPI; 96 where the system cannot tell (a window of a DPI-unaware thread).
unsigned DpiOf(HWND window) {
    const UINT dpi = ::GetDpiForWindow(window);
    return dpi != 0 ? dpi : 96;
}

}  // namespace

std::wstring ErrorText(const std::exception& error) {
    const char* text = error.what();
    const int length = static_cast<int>(std::char_traits<char>::length(text));
    // With no output buffer the call only checks and measures. A lone byte 0xE9, for example, is
    // not valid UTF-8 and goes to the ANSI conversion, as does an empty text.
    if (length > 0 &&
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0) > 0) {
        return Utf8ToWide(text);
    }
    return AnsiToWide(text);
}

bool HandleDialogKeys(HWND window, MSG& message) {
    // Messages posted to the thread have a null hwnd and are left to the caller. IsChild accepts
    // descendants at any depth, so controls inside a page count too.
    return window != nullptr && message.hwnd != nullptr &&
           (message.hwnd == window || ::IsChild(window, message.hwnd)) &&
           ::IsDialogMessageW(window, &message);
}

void ReportError(HWND owner, const std::wstring& text) noexcept {
    ::MessageBoxW(owner, text.c_str(), kErrorCaption, MB_OK | MB_ICONERROR);
}

void ReportError(HWND owner, const std::exception& error) noexcept {
    // Converting the text allocates, and an exception leaving this noexcept function would end the
    // process.
    try {
        ReportError(owner, ErrorText(error));
    } catch (...) {
        // Not even the text could be made (out of memory): a box without it.
        ::MessageBoxW(owner, L"Unknown error", kErrorCaption, MB_OK | MB_ICONERROR);
    }
}

WindowBase::WindowBase(std::span<const ControlLayout> layout)
    : layout_(layout), controls_(layout.size(), nullptr) {}

// DestroyWindow takes the child controls with it. font_ is released after this body, when no
// control uses it any longer.
WindowBase::~WindowBase() {
    if (window_ != nullptr) {
        // No message reaches this half-destroyed object any more.
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

int WindowBase::Scale(int pixels) const {
    // MulDiv rounds to the nearest integer: 11 pixels at 120 DPI are 13.75 and give 14.
    return ::MulDiv(pixels, static_cast<int>(dpi_), 96);
}

HWND WindowBase::Control(size_t index) const {
    return index < controls_.size() ? controls_[index] : nullptr;
}

void WindowBase::Create(const WindowClassInfo& windowClass, DWORD style, DWORD exStyle,
                        const std::wstring& caption, HWND owner) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.style = windowClass.style;
    info.lpfnWndProc = &WindowBase::Procedure;
    info.hInstance = instance;
    info.hCursor = windowClass.cursor ? windowClass.cursor : ::LoadCursorW(nullptr, IDC_ARROW);
    info.hbrBackground = windowClass.background;
    info.lpszClassName = windowClass.name;
    // A class that already exists is accepted as it stands: the style, cursor and background of
    // the first registration stay in force.
    if (!::RegisterClassExW(&info) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ThrowLastError("Cannot register the window class " + WideToAnsi(windowClass.name));
    }
    // The window starts with no size; SetClientSizeCentred gives it one. The last argument, this,
    // comes back to Procedure in WM_NCCREATE.
    if (!::CreateWindowExW(exStyle, windowClass.name, caption.c_str(), style, 0, 0, 0, 0, owner,
                           nullptr, instance, this)) {
        ThrowLastError("Cannot create the window " + WideToAnsi(windowClass.name));
    }
    // Handlers that run during CreateWindowExW, such as one for WM_CREATE, still see the initial
    // 96 DPI and no font.
    dpi_ = DpiOf(window_);
    MakeFont();
}

LRESULT CALLBACK WindowBase::Procedure(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) noexcept {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<WindowBase*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        // Set here and not from the result of CreateWindowExW, so that messages sent during
        // creation can already use the handle.
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<WindowBase*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages arrive before WM_NCCREATE, and others after the destructor has cleared the
    // pointer; both get the default handling.
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        // Derived classes do not get this message in HandleMessage; they react in OnDpiChanged.
        if (message == WM_DPICHANGED) {
            return self->HandleDpiChanged(wParam, lParam);
        }
        return self->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& error) {
        ReportError(window, error);
    } catch (...) {
        ReportError(window, L"Unknown error");
    }
    return 0;
}

LRESULT WindowBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultHandling(message, wParam, lParam);
}

LRESULT WindowBase::DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT WindowBase::HandleDpiChanged(WPARAM wParam, LPARAM lParam) {
    const unsigned dpi = LOWORD(wParam);
    // Must come first: the font, the control places and the window size below are all scaled by
    // dpi_.
    dpi_ = dpi != 0 ? dpi : 96;
    MakeFont();
    for (HWND control : controls_) {
        if (control != nullptr) {
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        }
    }
    PlaceControls();
    const auto* suggested = reinterpret_cast<const RECT*>(lParam);
    // A window whose client size was never set is neither moved nor resized here.
    if (clientWidth_ > 0 && suggested != nullptr) {
        // The system's suggested place keeps the window where the user sees it; its size is
        // ours, from the client area at the new DPI.
        ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        SizeClientArea();
    }
    OnDpiChanged();
    ::InvalidateRect(window_, nullptr, TRUE);
    return 0;
}

void WindowBase::MakeFont() {
    UniqueFont font(::CreateFontW(-Scale(kFontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif"));
    // If creation fails, font_ keeps what it held.
    if (font) {
        font_ = std::move(font);  // the controls switch to it before the old one goes
    }
}

int WindowBase::WindowParentEntry(size_t index) const {
    int parent = layout_[index].parent;
    // Ends at -1 when no enclosing entry has WS_EX_CONTROLPARENT, which makes the window itself
    // the parent.
    while (parent >= 0 && !(layout_[static_cast<size_t>(parent)].exStyle & WS_EX_CONTROLPARENT)) {
        parent = layout_[static_cast<size_t>(parent)].parent;
    }
    return parent;
}

RECT WindowBase::ControlPlace(size_t index) const {
    const ControlLayout& entry = layout_[index];
    int left = entry.left;
    int top = entry.top;
    const int windowParent = WindowParentEntry(index);
    // Adds the offsets of the entries skipped between the control and its window parent. A control
    // at left 5 in a group box at left 10 lies at 15.
    for (int parent = entry.parent; parent != windowParent;
         parent = layout_[static_cast<size_t>(parent)].parent) {
        left += layout_[static_cast<size_t>(parent)].left;
        top += layout_[static_cast<size_t>(parent)].top;
    }
    // Edges are scaled, not widths, so neighbours that touch at 96 DPI still touch. At 120 DPI a
    // control from 15 to 25 runs from 19 to 31, and one starting at 25 starts at 31 as well.
    return RECT{Scale(left), Scale(top), Scale(left + entry.width), Scale(top + entry.height)};
}

HWND WindowBase::CreateControl(size_t index) {
    if (index >= layout_.size() || controls_[index] != nullptr) {
        throw std::logic_error("control created twice or not in the layout");
    }
    const ControlLayout& entry = layout_[index];
    const int parentEntry = WindowParentEntry(index);
    HWND parent = parentEntry < 0 ? window_ : controls_[static_cast<size_t>(parentEntry)];
    if (parent == nullptr) {
        throw std::logic_error("control created before its parent");
    }
    const RECT place = ControlPlace(index);
    // The converted text is a temporary that lives until the whole call ends, so its pointer stays
    // valid. For a child window the menu argument carries the control's identifier.
    HWND control = ::CreateWindowExW(
        entry.exStyle, entry.className, entry.text ? Utf8ToWide(entry.text).c_str() : L"",
        entry.style | WS_CHILD, place.left, place.top, place.right - place.left,
        place.bottom - place.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)),
        ::GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        ThrowLastError("Cannot create a control of the window");
    }
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    // Until this line Control(index) gives null, even to handlers of notifications sent while the
    // control is being created.
    controls_[index] = control;
    return control;
}

void WindowBase::CreateAllControls() {
    // An entry with WS_EX_CONTROLPARENT must stand in the table before the entries inside it, or
    // CreateControl raises.
    for (size_t i = 0; i < layout_.size(); ++i) {
        CreateControl(i);
    }
}

void WindowBase::DestroyControl(size_t index) {
    if (index < controls_.size() && controls_[index] != nullptr) {
        ::DestroyWindow(controls_[index]);
        // An empty slot lets CreateControl make the control again.
        controls_[index] = nullptr;
    }
}

void WindowBase::PlaceControls() {
    for (size_t i = 0; i < controls_.size(); ++i) {
        // Controls not yet created need nothing here, as CreateControl computes their place from
        // the DPI then current.
        if (controls_[i] != nullptr) {
            const RECT place = ControlPlace(i);
            ::SetWindowPos(controls_[i], nullptr, place.left, place.top, place.right - place.left,
                           place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

void WindowBase::SizeClientArea() {
    const int width = Scale(clientWidth_);
    const int height = Scale(clientHeight_);
    RECT frame{0, 0, width, height};
    ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)),
                               FALSE, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)),
                               dpi_);
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    // The frame the system really drew may differ from the computed one (its own metrics, or a
    // window manager's): the client area is what must come out right.
    RECT client{};
    ::GetClientRect(window_, &client);
    // Adds the shortfall to the real outer size: if 400 is wanted, the client is 396 and the
    // window 416 wide, the window becomes 420.
    if (client.right != width || client.bottom != height) {
        RECT outer{};
        ::GetWindowRect(window_, &outer);
        ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left + width - client.right,
                       outer.bottom - outer.top + height - client.bottom,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
}

void WindowBase::SetClientSizeCentred(int width, int height) {
    // Stored before sizing because SizeClientArea reads them, and kept for later DPI changes.
    clientWidth_ = width;
    clientHeight_ = height;
    SizeClientArea();
    RECT outer{};
    ::GetWindowRect(window_, &outer);
    const int frameWidth = outer.right - outer.left;
    const int frameHeight = outer.bottom - outer.top;
    // The whole primary screen is the starting value, in case the work area cannot be read. A 416
    // pixel wide window in a work area from 0 to 1920 is placed at 752.
    RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::SetWindowPos(window_, nullptr, work.left + (work.right - work.left - frameWidth) / 2,
                   work.top + (work.bottom - work.top - frameHeight) / 2, 0, 0,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

void WindowBase::ShowOrBringToFront(int clientWidth, int clientHeight,
                                    const std::function<void()>& formShow) {
    if (::IsWindowVisible(window_)) {
        if (::GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST) {
            ::SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
        ::SetForegroundWindow(window_);
        return;
    }
    SetClientSizeCentred(clientWidth, clientHeight);
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    // Runs after showing, so an error box has a visible owner.
    try {
        formShow();
    } catch (const std::exception& error) {
        ReportError(window_, error);
    }
}

}  // namespace tarmikon
