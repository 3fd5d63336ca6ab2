#pragma once
// The small dialogs that a custom uploader's `select` and `inputbox` functions show: a button
// per choice, and an input box; and the prompts that the upload job asks through, which show
// them on the user-interface thread while the job's thread waits.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/modal_window_win.h"
#include "upload/custom/custom_prompts.h"
#include "win32/message_window.h"
#include "win32/window_base.h"

namespace tarmikon {

// "Выберите": one button per choice, top to bottom; closing it cancels.
class TSelectPromptForm : public WindowBase {
  public:
    explicit TSelectPromptForm(const std::vector<std::string>& choices);
    // The index of the button clicked, or none when closed.
    std::optional<std::size_t> Ask();

    static constexpr int kFirstChoiceId = 100;

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDpiChanged() override { buttons_.PlaceAgain(*this); }

    RuntimeControls buttons_;
    std::size_t count_ = 0;
    std::optional<std::size_t> chosen_;
    bool done_ = false;
};

// A title line, a text field with the default text, "OK" and "Отмена".
class TInputPromptForm : public WindowBase {
  public:
    TInputPromptForm(const std::string& title, const std::string& defaultText);
    // The text typed when confirmed, or none when cancelled.
    std::optional<std::string> Ask();

    enum ControlIndex : size_t { kTitle, kField, kOkButton, kCancelButton, kControlCount };

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::optional<std::string> typed_;
    bool done_ = false;
};

// The program's prompts: made on the user-interface thread, they show the dialogs there; a call
// from another thread waits until the user has answered.
class WindowPrompts : public CustomPrompts {
  public:
    WindowPrompts();
    ~WindowPrompts() override;
    WindowPrompts(const WindowPrompts&) = delete;
    WindowPrompts& operator=(const WindowPrompts&) = delete;

    std::optional<std::size_t> Select(const std::vector<std::string>& choices) override;
    std::optional<std::string> InputBox(const std::string& title,
                                        const std::string& defaultText) override;

  private:
    // Runs `ask` on the user-interface thread; false when it could not be handed there.
    bool OnUiThread(const std::function<void()>& ask);
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept;

    MessageWindow host_;  // a window of the user-interface thread
    DWORD uiThread_ = 0;
};

}  // namespace tarmikon
