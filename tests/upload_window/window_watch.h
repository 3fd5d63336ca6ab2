#pragma once
// Watching the upload window in tests as the user sees it: every caption it takes with the state
// of its controls at that moment, and a message loop that runs until something holds.

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "upload/upload_form_win.h"
#include "win32/win32_util.h"
#include "win32/window_base.h"

namespace tarmikon::testing {

// What the user saw at one caption change.
struct Seen {
    std::string caption;  // UTF-8
    bool barVisible;
    bool marquee;
    int position;
    bool linkVisible;
};

// Records every caption the window takes, with the state of its controls at that moment.
class CaptionRecorder {
  public:
    explicit CaptionRecorder(TUploadForm& form) : form_(form) {
        recorder_ = this;
        original_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
            form.handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CaptionRecorder::Hook)));
    }
    ~CaptionRecorder() {
        ::SetWindowLongPtrW(form_.handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        recorder_ = nullptr;
    }
    const std::vector<Seen>& seen() const { return seen_; }
    std::string last() const { return seen_.empty() ? "" : seen_.back().caption; }
    // The caption and Button1's text each time the window was about to appear.
    const std::vector<std::pair<std::string, std::string>>& shownWith() const { return shownWith_; }

  private:
    static LRESULT CALLBACK Hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        CaptionRecorder* self = recorder_;
        if (message == WM_SHOWWINDOW && wParam && self != nullptr) {
            self->shownWith_.emplace_back(TextOf(window), TextOf(self->form_.button()));
        }
        if (message == WM_SETTEXT && self != nullptr) {
            const HWND bar = self->form_.progressBar();
            self->seen_.push_back(
                {WideToUtf8(reinterpret_cast<const wchar_t*>(lParam)),
                 bar != nullptr && ::IsWindowVisible(bar) != 0,
                 bar != nullptr && (::GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE) != 0,
                 bar != nullptr ? static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0)) : -1,
                 self->form_.linkBox() != nullptr && ::IsWindowVisible(self->form_.linkBox())});
        }
        return ::CallWindowProcW(self->original_, window, message, wParam, lParam);
    }

    static std::string TextOf(HWND window) {
        wchar_t text[256] = {};
        ::GetWindowTextW(window, text, 256);
        return WideToUtf8(text);
    }

    static inline CaptionRecorder* recorder_ = nullptr;
    TUploadForm& form_;
    WNDPROC original_ = nullptr;
    std::vector<Seen> seen_;
    std::vector<std::pair<std::string, std::string>> shownWith_;
};

// Runs the message loop until `done` holds or `limit` has passed; true when it holds. With
// `dialog`, that window's keys are handled as the program's loop handles them.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60),
                      HWND dialog = nullptr) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!HandleDialogKeys(dialog, message)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

inline bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

}  // namespace tarmikon::testing
