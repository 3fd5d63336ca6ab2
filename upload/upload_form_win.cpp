#include "upload/upload_form_win.h"

#include <commctrl.h>

#include <stdexcept>
#include <string>

#include "upload/services/service_endpoints.h"
#include "upload/upload_progress_text.h"
#include "upload/upload_thread_win.h"
#include "win32/clipboard.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr wchar_t kClassName[] = L"TUploadForm";
// A worker's effect for the user-interface thread: wParam the showing, lParam the effect.
constexpr UINT kRunEffectMessage = WM_APP + 1;
// The latest progress report is waiting to be shown: wParam the showing.
constexpr UINT kShowProgressMessage = WM_APP + 2;
// A job has ended.
constexpr UINT kJobEndedMessage = WM_APP + 3;
// Progress is shown at most about once per display frame.
constexpr auto kProgressInterval = std::chrono::milliseconds(15);
constexpr int kButton1Id = 1;

const char kSignInWarningCaption[] = "Ошибка авторизации";
const char kSignInWarningText[] =
    "Внимание, вход на сайт не был произведен. Возможно, Вы ввели неверное имя \r\n"
    "пользователя или пароль. Cкриншот будет загружен без авторизации.";
const char kNotCopiedCaption[] = "Ссылка не скопирована: буфер обмена занят";
const char kCopyButtonText[] = "В буфер";
const char kRetryButtonText[] = "Повторить";

// At 96 DPI. The progress bar and the link box lie at the same place, made at every showing;
// the bar is wider and covers Button1 as well.
constexpr int kClientWidth = 297;
constexpr int kClientHeight = 34;
constexpr ControlLayout kLayout[] = {
    {WC_BUTTONW, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 224, 7, 65, 20, "В буфер", kButton1Id},
    {PROGRESS_CLASSW, WS_VISIBLE | PBS_SMOOTH, 0, 8, 8, 281, 18, nullptr},
    {WC_EDITW, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 8, 8, 209, 18, nullptr},
};

}  // namespace

// The window as one job sees it: every effect bound to the job's showing, the progress
// handlers keeping the job's own WorkTotal.
class TUploadForm::JobAccess : public UploadJobWindow {
  public:
    JobAccess(TUploadForm& form, unsigned showing)
        : form_(form), window_(form.handle()), showing_(showing) {}

    void SetCaption(const std::string& caption) override {
        form_.RunForShowing(showing_, [&] { form_.SetCaption(caption); });
    }
    void ShowSignInWarning() override {
        form_.RunForShowing(showing_, [&] {
            ::MessageBoxW(form_.handle(), Utf8ToWide(kSignInWarningText).c_str(),
                          Utf8ToWide(kSignInWarningCaption).c_str(),
                          MB_OK | MB_ICONERROR | MB_TASKMODAL);
        });
    }
    CookieStore& CookieManager() override { return form_.IdCookieManager1; }
    UploadState& State() override { return form_.state_; }

    ProgressHandlers WindowProgressHandlers() override {
        ProgressHandlers handlers;
        handlers.workBegin = [this](WorkMode, std::int64_t total) { IdHTTP1WorkBegin(total); };
        handlers.work = [this](WorkMode, std::int64_t count) { IdHTTP1Work(count); };
        handlers.workEnd = [this](WorkMode) { IdHTTP1WorkEnd(); };
        return handlers;
    }

    void SetLinkText(const std::string& link) override {
        form_.RunForShowing(showing_, [&] { form_.SetLinkText(link); });
    }
    void ShowLinkBox() override {
        form_.RunForShowing(showing_, [&] { form_.ShowLinkBox(); });
    }
    void HideProgressBar() override {
        form_.RunForShowing(showing_, [&] { form_.HideProgressBar(); });
    }
    void ShowFailure(const std::string& reason, bool canRetry) override {
        form_.RunForShowing(showing_, [&] { form_.ShowFailure(reason, canRetry); });
    }
    // By the handle alone: the window may be gone by now, and a message to it is then dropped.
    void JobEnded() noexcept override { ::PostMessageW(window_, kJobEndedMessage, showing_, 0); }

  private:
    void IdHTTP1WorkBegin(std::int64_t total) {
        if (!form_.state_.ProgressActive) {
            return;
        }
        form_.progress_.total = total;
        form_.progress_.count = 0;
        form_.RunForShowing(showing_, [&] {
            ::SendMessageW(form_.progressBar(), PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
        });
    }
    // The worker does not wait for the window here: it leaves the latest count and, unless a
    // message to show it is still on its way or one went less than a frame ago, posts one.
    void IdHTTP1Work(std::int64_t count) {
        if (!form_.state_.ProgressActive) {
            return;
        }
        form_.progress_.count = count;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPost_ < kProgressInterval || form_.progress_.posted.exchange(true)) {
            return;
        }
        lastPost_ = now;
        if (!::PostMessageW(form_.handle(), kShowProgressMessage, showing_, 0)) {
            form_.progress_.posted = false;
        }
    }
    void IdHTTP1WorkEnd() {
        if (!form_.state_.ProgressActive) {
            return;
        }
        form_.state_.ProgressActive = false;
        form_.RunForShowing(showing_, [&] {
            // The whole body is out: its last count ("100%") shows before the waiting caption.
            form_.ShowLatestProgress(showing_);
            form_.StartMarquee();
            form_.SetCaption(kWaitingCaption + CurrentServiceDisplayName(form_.settings_));
        });
    }

    TUploadForm& form_;
    HWND window_;
    unsigned showing_;
    std::chrono::steady_clock::time_point lastPost_{};
};

TUploadForm::TUploadForm(SettingsPort& settings) : WindowBase(kLayout), settings_(settings) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    Create({kClassName}, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME | WS_EX_TOPMOST,
           L"");
    SetClientSizeCentred(kClientWidth, kClientHeight);
    CreateControl(kButton1);
}

TUploadForm::~TUploadForm() {
    // The job refers to this window: stop it and let it end before the window goes. Its effects
    // are dropped from now on, and the messages it sends are served while it ends.
    controlsAlive_ = false;
    if (lastJob_) {
        lastJob_->RequestStop();
        while (!lastJob_->Done()) {
            MSG message;
            ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
        }
    }
}

void TUploadForm::Show() {
    if (::IsWindowVisible(handle())) {
        ::SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ::SetForegroundWindow(handle());
        return;
    }
    ShowHidden(HandOffBitmap::Take(std::nullopt));
}

void TUploadForm::Show(DibImage shot) {
    const bool visible = ::IsWindowVisible(handle());
    if (!visible && waitingShots_.empty()) {
        ShowHidden(HandOffBitmap::Take(std::move(shot)));
        return;
    }
    if (waitingShots_.size() >= kMostWaitingShots) {
        throw std::runtime_error("Снимок не взят: " + std::to_string(kMostWaitingShots) +
                                 " снимков уже ждут загрузки");
    }
    waitingShots_.push_back(std::move(shot));
    if (visible) {
        Show();  // to the front
    }
    StartWaitingShot();
}

void TUploadForm::StartWaitingShot() {
    if (waitingShots_.empty() || JobRunning() || retryOffered_) {
        return;
    }
    DibImage shot = std::move(waitingShots_.front());
    waitingShots_.pop_front();
    controlsAlive_ = false;
    DestroyControl(kLinkBox);
    DestroyControl(kProgressBar);
    ShowHidden(HandOffBitmap::Take(std::move(shot)));
}

// Runs FormShow on a window that was hidden (or whose showing has ended, for a retry). FormShow
// comes first, so the window never appears with the last showing's caption and button.
void TUploadForm::ShowHidden(HandOffBitmap shot) {
    try {
        FormShow(std::move(shot));
    } catch (...) {
        // No job runs for this showing: the window goes again, and the next shot shows it anew.
        FormClose();
        throw;
    }
    ::ShowWindow(handle(), SW_SHOW);
    ::SetForegroundWindow(handle());
}

void TUploadForm::Close() {
    ::SendMessageW(handle(), WM_CLOSE, 0, 0);
}

bool TUploadForm::JobRunning() const {
    return lastJob_ && !lastJob_->Done();
}

void TUploadForm::FormShow(HandOffBitmap shot) {
    retryOffered_ = false;
    SetButtonText(kCopyButtonText);
    SetCaption(kConnectingCaption + CurrentServiceDisplayName(settings_));
    CreateControl(kProgressBar);
    ::SendMessageW(progressBar(), PBM_SETRANGE32, 0, 100);
    ::SendMessageW(progressBar(), PBM_SETPOS, 0, 0);
    CreateControl(kLinkBox);
    // From the top: link box, progress bar, Button1.
    ::SetWindowPos(progressBar(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(linkBox(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    controlsAlive_ = true;
    ++showing_;
    state_.ProgressActive = true;
    // The previous job is handed over as a copy: if the start fails, it is still ours to wait
    // for.
    lastJob_ = UploadThread::Start(std::make_unique<JobAccess>(*this, showing_), settings_,
                                   std::move(shot), lastJob_);
}

bool TUploadForm::FormCloseQuery() {
    // The job stops at its next step, whatever it is doing (encoding, the dated copy, waiting for
    // the job before it, the sign-in); its transfer is cut now.
    if (lastJob_) {
        lastJob_->RequestStop();
    }
    state_.DisconnectCurrentHttp();
    return true;
}

void TUploadForm::FormClose() {
    controlsAlive_ = false;
    retryOffered_ = false;
    DestroyControl(kLinkBox);
    DestroyControl(kProgressBar);
    ::ShowWindow(handle(), SW_HIDE);
}

void TUploadForm::Retry() {
    controlsAlive_ = false;
    DestroyControl(kLinkBox);
    DestroyControl(kProgressBar);
    ShowHidden(HandOffBitmap::KeptPng());
}

void TUploadForm::Button1Click() {
    if (retryOffered_) {
        Retry();
        return;
    }
    if (!::IsWindowVisible(linkBox())) {
        return;  // no link to copy (Enter while the progress bar covers the button)
    }
    std::wstring text;
    if (HWND box = linkBox()) {
        text.resize(static_cast<size_t>(::GetWindowTextLengthW(box)) + 1);
        text.resize(
            static_cast<size_t>(::GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
    }
    try {
        CopyTextToClipboard(handle(), text);
    } catch (const Win32Error&) {
        // Another program holds the clipboard: the link stays in its box for another try.
        SetCaption(kNotCopiedCaption);
    }
}

void TUploadForm::RunForShowing(unsigned showing, const std::function<void()>& effect) {
    // SendMessage waits until the user-interface thread has run it; on that thread itself it
    // runs at once.
    ::SendMessageW(handle(), kRunEffectMessage, showing, reinterpret_cast<LPARAM>(&effect));
}

void TUploadForm::SetLinkText(const std::string& link) {
    // The link is the service's bytes in the ANSI code page, as it goes into the history.
    ::SetWindowTextW(linkBox(), AnsiToWide(link).c_str());
}

void TUploadForm::ShowLinkBox() {
    ::ShowWindow(linkBox(), SW_SHOW);
}

void TUploadForm::SetCaption(const std::string& caption) {
    ::SetWindowTextW(handle(), Utf8ToWide(caption).c_str());
}

void TUploadForm::HideProgressBar() {
    ::ShowWindow(progressBar(), SW_HIDE);
}

void TUploadForm::StartMarquee() {
    const LONG_PTR style = ::GetWindowLongPtrW(progressBar(), GWL_STYLE);
    ::SetWindowLongPtrW(progressBar(), GWL_STYLE, style | PBS_MARQUEE);
    ::SendMessageW(progressBar(), PBM_SETMARQUEE, 1, 50);
}

void TUploadForm::ShowFailure(const std::string& reason, bool canRetry) {
    // The progress display stops and goes, and Button1 comes to the top: the bar and the link
    // box lie over it, and it must take the clicks now. The caption says what went wrong.
    ::SendMessageW(progressBar(), PBM_SETMARQUEE, 0, 0);
    HideProgressBar();
    ::SetWindowPos(button(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetCaption(kErrorCaption + reason);
    if (canRetry) {
        retryOffered_ = true;
        SetButtonText(kRetryButtonText);
    }
}

void TUploadForm::SetButtonText(const char* text) {
    ::SetWindowTextW(button(), Utf8ToWide(text).c_str());
}

void TUploadForm::ShowLatestProgress(unsigned showing) {
    if (showing != showing_ || !controlsAlive_) {
        return;  // the showing is over
    }
    const std::int64_t count = progress_.count;
    ::SendMessageW(progressBar(), PBM_SETPOS, static_cast<WPARAM>(count), 0);
    SetCaption(UploadProgressCaption(count, progress_.total));
}

LRESULT TUploadForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kRunEffectMessage:
            if (static_cast<unsigned>(wParam) != showing_ || !controlsAlive_) {
                return 0;  // the showing is over: the update is dropped
            }
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 1;
        case kShowProgressMessage:
            progress_.posted = false;
            // Once the body is out, the waiting caption stays: a report that arrives after it is
            // old news.
            if (state_.ProgressActive) {
                ShowLatestProgress(static_cast<unsigned>(wParam));
            }
            return 0;
        case WM_COMMAND:
            // Enter comes as IDOK, which is Button1's identifier too.
            static_assert(kButton1Id == IDOK);
            if (LOWORD(wParam) == kButton1Id && HIWORD(wParam) == BN_CLICKED) {
                Button1Click();
                return 0;
            }
            if (LOWORD(wParam) == IDCANCEL) {  // Escape
                Close();
                return 0;
            }
            break;
        case WM_CLOSE:
            if (FormCloseQuery()) {
                FormClose();
                // Shots taken since are still to go: the window comes again for the next.
                StartWaitingShot();
            }
            return 0;
        case kJobEndedMessage:
            StartWaitingShot();
            return 0;
        default:
            break;
    }
    return DefaultHandling(message, wParam, lParam);
}

}  // namespace tarmikon
