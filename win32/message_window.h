#pragma once
// A message-only window (HWND_MESSAGE): it receives messages sent to its handle, is never shown,
// and no other program finds it by a search. Owned: destroyed with this object.

#include <windows.h>

namespace tarmikon {

class MessageWindow {
  public:
    // Registers `className` with `procedure` (once per process) and creates the window, with
    // `param` as its creation parameter (CREATESTRUCT::lpCreateParams at WM_NCCREATE). Raises
    // Win32Error when either fails.
    MessageWindow(const wchar_t* className, WNDPROC procedure, void* param);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND handle() const { return window_; }

  private:
    HWND window_ = nullptr;
};

}  // namespace tarmikon
