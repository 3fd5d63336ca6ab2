#pragma once
// One copy of the program per user session: the first start holds a named mutex of the session
// for its whole run; a later start finds the running copy's hidden main window and hands its
// command line over (WM_COPYDATA), and an upload's result comes back to a window of its own.

#include <windows.h>

#include <chrono>
#include <optional>

#include "shell/command_line.h"
#include "win32/message_window.h"
#include "win32/unique_handle.h"

namespace tarmikon {

class SingleInstance {
  public:
    // Takes the session's mutex unless another copy holds it.
    SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    bool IsFirst() const { return first_; }
    // Waits up to `wait` for the copy that holds the mutex to end; the mutex is then this
    // copy's. True when it is.
    bool WaitToBecomeFirst(std::chrono::milliseconds wait);

  private:
    UniqueKernelHandle mutex_;
    bool first_ = false;
};

// The running copy's main window, or null (none runs, or it has not made its window yet).
HWND FindRunningCopy();

// Hands `handOver` to the running copy's main window `running`; true when it took it.
bool SendHandOver(HWND running, const HandOver& handOver);

// The running copy's side: the hand-over in a WM_COPYDATA message, or none when the message is
// not one (any process of the desktop can send it).
std::optional<HandOver> ReceivedHandOver(const COPYDATASTRUCT& data);

// Sends an upload's outcome to the window that waits for it (from any thread); false when the
// window is gone or did not answer.
bool SendUploadOutcome(HWND replyWindow, const UploadOutcome& outcome);

// A second start's window that waits for the outcome of the upload it handed over.
class UploadOutcomeWindow {
  public:
    UploadOutcomeWindow();

    HWND handle() const { return window_.handle(); }
    // Serves messages until the outcome comes, or the running copy (the owner of `running`) has
    // ended; then none.
    std::optional<UploadOutcome> Wait(HWND running);

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept;

    std::optional<UploadOutcome> outcome_;
    MessageWindow window_;  // last: it may call the procedure until it is gone
};

}  // namespace tarmikon
