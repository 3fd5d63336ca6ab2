#include "upload/upload_form_win.h"

#include <commctrl.h>

#include <cstring>

#include "storage/win32_util.h"
#include "upload/services/service_endpoints.h"
#include "upload/upload_progress_text.h"
#include "upload/upload_thread_win.h"

namespace tarmikon {

namespace {

constexpr wchar_t kClassName[] = L"TUploadForm";
// A worker's effect for the user-interface thread: wParam the showing, lParam the effect.
constexpr UINT kRunEffectMessage = WM_APP + 1;
constexpr int kButton1Id = 1;

// The layout at 96 pixels per inch.
constexpr int kClientWidth = 297;
constexpr int kClientHeight = 34;

const char kSignInWarningCaption[] = "Ошибка авторизации";
const char kSignInWarningText[] =
    "Внимание, вход на сайт не был произведен. Возможно, Вы ввели неверное имя \r\n"
    "пользователя или пароль. Cкриншот будет загружен без авторизации.";

}  // namespace

// The window as one job sees it: every effect bound to the job's showing, the progress
// handlers keeping the job's own WorkTotal.
class TUploadForm::JobAccess : public UploadWindowPort {
  public:
    JobAccess(TUploadForm& form, unsigned showing) : form_(form), showing_(showing) {}

    void SetCaption(const std::string& caption) override {
        form_.RunForShowing(showing_, [&] { form_.SetCaption(caption); });
    }
    void ShowSignInWarning() override {
        form_.RunForShowing(showing_, [&] {
            ::MessageBoxW(form_.window_, Utf8ToWide(kSignInWarningText).c_str(),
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

  private:
    void IdHTTP1WorkBegin(std::int64_t total) {
        if (!form_.state_.ProgressActive) {
            return;
        }
        WorkTotal = total;
        form_.RunForShowing(showing_, [&] {
            ::SendMessageW(form_.progressBar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
        });
    }
    void IdHTTP1Work(std::int64_t count) {
        if (!form_.state_.ProgressActive) {
            return;
        }
        form_.RunForShowing(showing_, [&] {
            ::SendMessageW(form_.progressBar_, PBM_SETPOS, static_cast<WPARAM>(count), 0);
            form_.SetCaption(UploadProgressCaption(count, WorkTotal));
        });
    }
    void IdHTTP1WorkEnd() {
        if (!form_.state_.ProgressActive) {
            return;
        }
        form_.state_.ProgressActive = false;
        form_.RunForShowing(showing_, [&] {
            form_.StartMarquee();
            form_.SetCaption(kWaitingCaption + CurrentServiceDisplayName(form_.settings_));
        });
    }

    TUploadForm& form_;
    unsigned showing_;
    std::int64_t WorkTotal = 0;
};

TUploadForm::TUploadForm(HINSTANCE instance, SettingsPort& settings)
    : settings_(settings), instance_(instance) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TUploadForm::WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when registered already

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
    window_ = ::CreateWindowExW(exStyle, kClassName, L"", style, 0, 0, 0, 0, nullptr, nullptr,
                                instance, this);
    if (!window_) {
        ThrowLastError("Cannot create the upload window");
    }
    {
        WindowDc dc(window_);
        dpi_ = static_cast<unsigned>(::GetDeviceCaps(dc.get(), LOGPIXELSY));
    }
    if (dpi_ == 0) {
        dpi_ = 96;
    }
    RECT frame{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::SetWindowPos(window_, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);

    font_ = ::CreateFontW(-Scale(11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    Button1_ = ::CreateWindowExW(0, WC_BUTTONW, Utf8ToWide("В буфер").c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, Scale(224),
                                 Scale(7), Scale(65), Scale(20), window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButton1Id)),
                                 instance, nullptr);
    ::SendMessageW(Button1_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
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
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (font_) {
        ::DeleteObject(font_);
    }
}

int TUploadForm::Scale(int pixels) const {
    return ::MulDiv(pixels, static_cast<int>(dpi_), 96);
}

std::unique_ptr<UploadWindowPort> TUploadForm::ForJob(unsigned showing) {
    return std::make_unique<JobAccess>(*this, showing);
}

void TUploadForm::Show() {
    if (::IsWindowVisible(window_)) {
        ::SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ::SetForegroundWindow(window_);
        return;
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    FormShow();
}

void TUploadForm::Close() {
    ::SendMessageW(window_, WM_CLOSE, 0, 0);
}

bool TUploadForm::JobRunning() const {
    return lastJob_ && !lastJob_->Done();
}

void TUploadForm::FormShow() {
    SetCaption(kConnectingCaption + CurrentServiceDisplayName(settings_));
    progressBar_ =
        ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, Scale(8),
                          Scale(8), Scale(281), Scale(18), window_, nullptr, instance_, nullptr);
    ::SendMessageW(progressBar_, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(progressBar_, PBM_SETPOS, 0, 0);
    linkBox_ =
        ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, L"", WS_CHILD | ES_AUTOHSCROLL, Scale(8),
                          Scale(8), Scale(209), Scale(18), window_, nullptr, instance_, nullptr);
    ::SendMessageW(linkBox_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // From the top: link box, progress bar, Button1.
    ::SetWindowPos(progressBar_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(linkBox_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    controlsAlive_ = true;
    ++showing_;
    state_.ProgressActive = true;
    lastJob_ = UploadThread::Start(*this, showing_, HandOffBitmap::Take(), std::move(lastJob_));
}

bool TUploadForm::FormCloseQuery() {
    state_.DisconnectCurrentHttp();
    return true;
}

void TUploadForm::FormClose() {
    controlsAlive_ = false;
    if (linkBox_) {
        ::DestroyWindow(linkBox_);
        linkBox_ = nullptr;
    }
    if (progressBar_) {
        ::DestroyWindow(progressBar_);
        progressBar_ = nullptr;
    }
    ::ShowWindow(window_, SW_HIDE);
}

void TUploadForm::Button1Click() {
    std::wstring text;
    if (linkBox_) {
        text.resize(static_cast<size_t>(::GetWindowTextLengthW(linkBox_)) + 1);
        text.resize(static_cast<size_t>(
            ::GetWindowTextW(linkBox_, text.data(), static_cast<int>(text.size()))));
    }
    if (!::OpenClipboard(window_)) {
        return;
    }
    ::EmptyClipboard();
    // The ANSI text as the program has always put it there, and the same text in Unicode so
    // that every program reads it right whatever its code page.
    const std::string ansi = WideToAnsi(text);
    auto put = [](UINT format, const void* data, size_t bytes) {
        HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (!memory) {
            return;
        }
        std::memcpy(::GlobalLock(memory), data, bytes);
        ::GlobalUnlock(memory);
        if (!::SetClipboardData(format, memory)) {
            ::GlobalFree(memory);
        }
    };
    put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    put(CF_TEXT, ansi.c_str(), ansi.size() + 1);
    ::CloseClipboard();
}

bool TUploadForm::RunForShowing(unsigned showing, const std::function<void()>& effect) {
    // SendMessage waits until the user-interface thread has run it; on that thread itself it
    // runs at once.
    return ::SendMessageW(window_, kRunEffectMessage, showing, reinterpret_cast<LPARAM>(&effect)) !=
           0;
}

void TUploadForm::SetLinkText(const std::string& link) {
    // The link is the service's bytes in the ANSI code page, as it goes into the history.
    ::SetWindowTextW(linkBox_, AnsiToWide(link).c_str());
}

void TUploadForm::ShowLinkBox() {
    ::ShowWindow(linkBox_, SW_SHOW);
}

void TUploadForm::SetCaption(const std::string& caption) {
    ::SetWindowTextW(window_, Utf8ToWide(caption).c_str());
}

void TUploadForm::HideProgressBar() {
    ::ShowWindow(progressBar_, SW_HIDE);
}

void TUploadForm::StartMarquee() {
    const LONG_PTR style = ::GetWindowLongPtrW(progressBar_, GWL_STYLE);
    ::SetWindowLongPtrW(progressBar_, GWL_STYLE, style | PBS_MARQUEE);
    ::SendMessageW(progressBar_, PBM_SETMARQUEE, 1, 50);
}

void TUploadForm::ShowFailure(const std::string& reason) {
    // The progress display stops where it was; the caption says what went wrong.
    ::SendMessageW(progressBar_, PBM_SETMARQUEE, 0, 0);
    SetCaption(kErrorCaption + reason);
}

LRESULT CALLBACK TUploadForm::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* creating = static_cast<TUploadForm*>(create->lpCreateParams);
        creating->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
    }
    auto* form = reinterpret_cast<TUploadForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return form->HandleMessage(message, wParam, lParam);
}

LRESULT TUploadForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kRunEffectMessage:
            if (static_cast<unsigned>(wParam) != showing_ || !controlsAlive_) {
                return 0;  // the showing is over: the update is dropped
            }
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 1;
        case WM_COMMAND:
            if (LOWORD(wParam) == kButton1Id && HIWORD(wParam) == BN_CLICKED) {
                Button1Click();
                return 0;
            }
            break;
        case WM_CLOSE:
            if (FormCloseQuery()) {
                FormClose();
            }
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace tarmikon
