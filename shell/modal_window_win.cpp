/*
 * Makes child controls from 96 DPI entries and runs a nested message loop for a modal window. Add
 * records each control with its unscaled entry, PlaceAgain scales from those records, and Clear
 * destroys the controls and forgets them. RunModal returns only after its loop has ended.
 */
#include "shell/modal_window_win.h"

#include "win32/win32_util.h"

namespace tarmikon {

HWND RuntimeControls::Add(const WindowBase& window, const ControlLayout& entry, HWND parent) {
    HWND control = ::CreateWindowExW(
        entry.exStyle, entry.className, entry.text ? Utf8ToWide(entry.text).c_str() : L"",
        entry.style | WS_CHILD, window.Scale(entry.left), window.Scale(entry.top),
        window.Scale(entry.width), window.Scale(entry.height), parent ? parent : window.handle(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)), ::GetModuleHandleW(nullptr),
        nullptr);
    if (control == nullptr) {
        ThrowLastError("Cannot create a control of the window");
    }
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(window.Font()), FALSE);
    made_.push_back({control, entry});
    made_.back().entry.text = nullptr;  // the text may not outlive the call
    return control;
}

// Scaling starts from the stored 96 DPI entry each time, so rounding does not build up over
// several DPI changes.
void RuntimeControls::PlaceAgain(const WindowBase& window) const {
    for (const Made& made : made_) {
        ::SendMessageW(made.control, WM_SETFONT, reinterpret_cast<WPARAM>(window.Font()), FALSE);
        ::SetWindowPos(made.control, nullptr, window.Scale(made.entry.left),
                       window.Scale(made.entry.top), window.Scale(made.entry.width),
                       window.Scale(made.entry.height), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void RuntimeControls::Clear() {
    for (const Made& made : made_) {
        ::DestroyWindow(made.control);
    }
    made_.clear();
}

void RunModal(HWND window, HWND owner, const bool& done, HWND focus) {
    // An owner that was already disabled stays so afterwards; only the call that disabled it
    // enables it again.
    const bool ownerWasEnabled = owner != nullptr && ::IsWindowEnabled(owner);
    if (ownerWasEnabled) {
        ::EnableWindow(owner, FALSE);
    }
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    if (focus != nullptr) {
        ::SetFocus(focus);
        ::SendMessageW(focus, EM_SETSEL, 0, -1);  // nothing for a button
    }
    MSG message;
    // The flag is a reference that a message handler can set during dispatch, so it is read again
    // after each message.
    while (!done && ::IsWindow(window)) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) {
            break;
        }
        if (!::IsDialogMessageW(window, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    // The owner is enabled before the window hides, since Windows does not activate a disabled
    // window and could turn to another program's.
    if (ownerWasEnabled) {
        ::EnableWindow(owner, TRUE);
    }
    if (::IsWindow(window)) {
        ::ShowWindow(window, SW_HIDE);
    }
}

}  // namespace tarmikon
