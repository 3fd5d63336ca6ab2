#pragma once
// The upload window: a small always-on-top window that follows one upload at a time, shows the
// link and copies it to the clipboard. It owns the cookie store of the sign-ins and the upload
// state shared with the running client.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "upload/http/cookie_store.h"
#include "upload/services/client_ports.h"
#include "upload/upload_job_window.h"
#include "win32/window_base.h"

namespace tarmikon {

class UploadThread;

class TUploadForm : public WindowBase {
  public:
    // FormCreate: the hidden window with Button1. `settings` outlives the window.
    explicit TUploadForm(SettingsPort& settings);
    ~TUploadForm() override;

    // Makes the window visible and brings it to the front; only the change from hidden to
    // visible runs FormShow (and so starts an upload job).
    void Show();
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

    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void Button1Click();

    void SetLinkText(const std::string& link);
    void ShowLinkBox();
    void SetCaption(const std::string& caption);
    void HideProgressBar();
    void ShowFailure(const std::string& reason);
    void StartMarquee();

    SettingsPort& settings_;
    CookieStore IdCookieManager1;
    UploadState state_;

    unsigned showing_ = 0;        // the number of the current (or last) showing
    bool controlsAlive_ = false;  // the showing's progress bar and link box exist
    std::shared_ptr<UploadThread> lastJob_;
};

}  // namespace tarmikon
