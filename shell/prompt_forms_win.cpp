/*
 * Puts a custom uploader's questions to the user and hands the answers back to the thread that
 * asked. WindowPrompts sends the address of a callable to its host window, whose thread runs it;
 * the callable builds a form on the stack and calls Ask. Ask runs a modal loop until HandleMessage
 * sets done_, then returns an optional that is empty after a cancel. The asking thread is blocked
 * in SendMessageW all that time, so the callable and the answer can live on its stack.
 */
#include "shell/prompt_forms_win.h"

#include <commctrl.h>

#include <algorithm>

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr wchar_t kSelectClassName[] = L"TSelectPromptForm";
constexpr wchar_t kInputClassName[] = L"TInputPromptForm";
constexpr wchar_t kHostClassName[] = L"TarmikonPromptHost";
constexpr char kSelectCaption[] = "Tarmikon: выберите";
constexpr char kInputCaption[] = "Tarmikon";
// A question for the user-interface thread: lParam the std::function to run.
constexpr UINT kAskMessage = WM_APP + 1;

// At 96 DPI.
constexpr int kSelectWidth = 280;
constexpr int kChoiceHeight = 24;
constexpr int kChoicePitch = 28;
// More choices than fit on a screen are not offered as buttons.
constexpr std::size_t kMostChoices = 20;

constexpr int kInputWidth = 320;
constexpr int kInputHeight = 92;
constexpr DWORD kStop = WS_VISIBLE | WS_TABSTOP;
// The rows stand in the order of TInputPromptForm::ControlIndex, by which Control(kTitle) and
// Control(kField) find them; the assertion below checks their number, not their order.
constexpr ControlLayout kInputLayout[] = {
    {WC_STATICW, WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 8, 8, 304, 13, nullptr},
    {WC_EDITW, kStop | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 8, 26, 304, 21, nullptr},
    {WC_BUTTONW, kStop | BS_DEFPUSHBUTTON | WS_GROUP, 0, 152, 58, 76, 24, "OK", IDOK},
    {WC_BUTTONW, kStop | BS_PUSHBUTTON, 0, 236, 58, 76, 24, "Отмена", IDCANCEL},
};
static_assert(std::size(kInputLayout) == TInputPromptForm::kControlCount);

// The buffer has one place more than the length for the terminating null; the resize then cuts it
// to the characters really copied.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

TSelectPromptForm::TSelectPromptForm(const std::vector<std::string>& choices)
    : count_(std::min(choices.size(), kMostChoices)) {
    Create({kSelectClassName}, WS_POPUP | WS_CAPTION | WS_SYSMENU,
           WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT, Utf8ToWide(kSelectCaption));
    for (std::size_t i = 0; i < count_; ++i) {
        // Only the first button starts a group, so that the arrow keys treat all the choices as
        // one. The third button (i = 2) has its top at 8 + 2 * 28 = 64 and the identifier 102.
        buttons_.Add(*this,
                     {WC_BUTTONW, kStop | BS_PUSHBUTTON | (i == 0 ? WS_GROUP : 0), 0, 8,
                      8 + static_cast<int>(i) * kChoicePitch, kSelectWidth - 16, kChoiceHeight,
                      choices[i].c_str(), kFirstChoiceId + static_cast<int>(i)});
    }
    // Three choices give 8 + 84 + 4 = 96: the last button ends at 88, which leaves the same margin
    // of 8 below as above.
    SetClientSizeCentred(kSelectWidth, 8 + static_cast<int>(count_) * kChoicePitch + 4);
}

std::optional<std::size_t> TSelectPromptForm::Ask() {
    RunModal(handle(), nullptr, done_, ::GetDlgItem(handle(), kFirstChoiceId));
    return chosen_;
}

LRESULT TSelectPromptForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id >= kFirstChoiceId && id < kFirstChoiceId + static_cast<int>(count_)) {
                chosen_ = static_cast<std::size_t>(id - kFirstChoiceId);
                done_ = true;
            } else if (id == IDCANCEL) {
                // chosen_ stays empty, which Ask returns as a cancel.
                done_ = true;
            }
            return 0;
        }
        case WM_CLOSE:
            // Only ends the modal wait: the default handling would destroy the window while Ask is
            // still running on it.
            done_ = true;
            return 0;
    }
    return DefaultHandling(message, wParam, lParam);
}

TInputPromptForm::TInputPromptForm(const std::string& title, const std::string& defaultText)
    : WindowBase(kInputLayout) {
    Create({kInputClassName}, WS_POPUP | WS_CAPTION | WS_SYSMENU,
           WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT, Utf8ToWide(kInputCaption));
    SetClientSizeCentred(kInputWidth, kInputHeight);
    CreateAllControls();
    ::SetWindowTextW(Control(kTitle), Utf8ToWide(title).c_str());
    ::SetWindowTextW(Control(kField), Utf8ToWide(defaultText).c_str());
}

std::optional<std::string> TInputPromptForm::Ask() {
    RunModal(handle(), nullptr, done_, Control(kField));
    return typed_;
}

LRESULT TInputPromptForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                // Confirming an empty field gives an empty string, which is not the same as the
                // empty optional of a cancel.
                typed_ = WideToUtf8(WindowText(Control(kField)));
                done_ = true;
            } else if (LOWORD(wParam) == IDCANCEL) {
                done_ = true;
            }
            return 0;
        case WM_CLOSE:
            done_ = true;
            return 0;
    }
    return DefaultHandling(message, wParam, lParam);
}

// Must run on the user-interface thread: a sent message is handled by the thread that created the
// window, and uiThread_ records that same thread.
WindowPrompts::WindowPrompts()
    : host_(kHostClassName, &WindowPrompts::Procedure, nullptr),
      uiThread_(::GetCurrentThreadId()) {}

WindowPrompts::~WindowPrompts() = default;

LRESULT CALLBACK WindowPrompts::Procedure(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) noexcept {
    // An exception must not leave a window procedure, so a failed question ends here and the asker
    // gets FALSE.
    if (message == kAskMessage) {
        try {
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return TRUE;
        } catch (const std::exception& error) {
            ReportError(nullptr, error);
        } catch (...) {
        }
        return FALSE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool WindowPrompts::OnUiThread(const std::function<void()>& ask) {
    // Called directly, an exception from `ask` reaches the caller; on the sent way Procedure
    // catches it and the result is false.
    if (::GetCurrentThreadId() == uiThread_) {
        ask();
        return true;
    }
    return ::SendMessageW(host_.handle(), kAskMessage, 0, reinterpret_cast<LPARAM>(&ask)) == TRUE;
}

std::optional<std::size_t> WindowPrompts::Select(const std::vector<std::string>& choices) {
    std::optional<std::size_t> chosen;
    // When the question could not be asked, `chosen` is still empty and the caller sees a cancel.
    OnUiThread([&] { chosen = TSelectPromptForm(choices).Ask(); });
    return chosen;
}

std::optional<std::string> WindowPrompts::InputBox(const std::string& title,
                                                   const std::string& defaultText) {
    std::optional<std::string> typed;
    OnUiThread([&] { typed = TInputPromptForm(title, defaultText).Ask(); });
    return typed;
}

}  // namespace tarmikon
