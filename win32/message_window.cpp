/*
 * Registers a window class on first use and makes a message-only window of it, which lives as long
 * as the object.
 */
#include "win32/message_window.h"

#include "win32/win32_util.h"

namespace tarmikon {

MessageWindow::MessageWindow(const wchar_t* className, WNDPROC procedure, void* param) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    // A second object with the same class name lands here, and its window runs the procedure
    // registered first.
    if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ThrowLastError("Cannot register a message window class");
    }
    window_ = ::CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, param);
    if (window_ == nullptr) {
        ThrowLastError("Cannot create a message window");
    }
}

// DestroyWindow works only on the thread that created the window, so the object must end there.
MessageWindow::~MessageWindow() {
    ::DestroyWindow(window_);
}

}  // namespace tarmikon
