#pragma once
// The upload window: a small always-on-top window that follows one upload at a time, shows the
// link and copies it to the clipboard. It owns the cookie store of the sign-ins and the upload
// state shared with the running client.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/dib_image.h"
#include "upload/http/cookie_store.h"
#include "upload/services/client_ports.h"
#include "upload/upload_job_window.h"
#include "upload/upload_thread_win.h"
#include "win32/window_base.h"

namespace tarmikon {

class TUploadForm : public WindowBase {
  public:
    // FormCreate: the hidden window with Button1. `settings` outlives the window.
    explicit TUploadForm(SettingsPort& settings);
    ~TUploadForm() override;

    // Makes the window visible and brings it to the front; only the change from hidden to
    // visible runs FormShow (and so starts an upload job, with the bitmap hand-off file).
    void Show();
    // The same for a shot whose picture comes in memory (its hand-off file written already). A
    // shot that comes while the window is visible is uploaded too, in a showing of its own, once
    // the window is free: at once when the last job has ended, else when it ends or the window
    // is closed (a failed upload that offers "Повторить" keeps the window until one of those).
    // At most kMostWaitingShots wait; one more raises.
    void Show(DibImage shot);
    static constexpr size_t kMostWaitingShots = 8;
    // Closes the window as its close box does (hides it).
    void Close();
    // Whether the job of the last showing still runs.
    bool JobRunning() const;

    HWND progressBar() const { return Control(kProgressBar); }
    HWND linkBox() const { return Control(kLinkBox); }
    HWND button() const { return Control(kButton1); }

    UploadState& State() { return state_; }
    CookieStore& CookieManager() { return IdCookieManager1; }

    // The window's controls, as indices of its layout table.
    static constexpr size_t kButton1 = 0;
    static constexpr size_t kProgressBar = 1;
    static constexpr size_t kLinkBox = 2;

  private:
    class JobAccess;

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Runs `effect` on the user-interface thread and waits for it, unless showing `showing` is
    // over; then the effect is dropped. Callable from any thread.
    void RunForShowing(unsigned showing, const std::function<void()>& effect);

    void ShowHidden(HandOffBitmap shot);
    void FormShow(HandOffBitmap shot);
    // "Повторить": the failed upload again, with the PNG it left.
    void Retry();
    // Starts the next waiting shot's showing, if the window is free for it.
    void StartWaitingShot();
    bool FormCloseQuery();
    void FormClose();
    void Button1Click();

    void SetLinkText(const std::string& link);
    void ShowLinkBox();
    void SetCaption(const std::string& caption);
    void HideProgressBar();
    void ShowFailure(const std::string& reason, bool canRetry);
    void SetButtonText(const char* text);
    // Shows the latest progress report of showing `showing`, if it is still on screen.
    void ShowLatestProgress(unsigned showing);
    void StartMarquee();

    SettingsPort& settings_;
    CookieStore IdCookieManager1;
    UploadState state_;

    unsigned showing_ = 0;        // the number of the current (or last) showing
    bool controlsAlive_ = false;  // the showing's progress bar and link box exist
    std::shared_ptr<UploadThread> lastJob_;
    std::deque<DibImage> waitingShots_;  // shots that came while the window was visible
    bool retryOffered_ = false;          // Button1 reads "Повторить"

    // The latest progress report, written by the job's worker without waiting and shown by the
    // user-interface thread at most about once per display frame.
    struct LatestProgress {
        std::atomic<std::int64_t> count{0};
        std::atomic<std::int64_t> total{0};
        std::atomic<bool> posted{false};  // a message to show it is on its way
    } progress_;
};

}  // namespace tarmikon
