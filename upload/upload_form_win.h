#pragma once
// The upload window: a small always-on-top window that follows one upload at a time, shows the
// link and copies it to the clipboard. It owns the cookie store of the sign-ins and the upload
// state shared with the running client.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "upload/cookie_store.h"
#include "upload/http_progress.h"
#include "upload/services/client_ports.h"

namespace tarmikon {

class UploadThread;

class TUploadForm {
  public:
    // FormCreate: the hidden window with Button1. `settings` outlives the window.
    TUploadForm(HINSTANCE instance, SettingsPort& settings);
    ~TUploadForm();
    TUploadForm(const TUploadForm&) = delete;
    TUploadForm& operator=(const TUploadForm&) = delete;

    // Makes the window visible and brings it to the front; only the change from hidden to
    // visible runs FormShow (and so starts an upload job).
    void Show();
    // Closes the window as its close box does (hides it).
    void Close();
    // Whether the job of the last showing still runs.
    bool JobRunning() const;

    HWND handle() const { return window_; }
    HWND progressBar() const { return progressBar_; }
    HWND linkBox() const { return linkBox_; }
    HWND button() const { return Button1_; }

    // What the upload jobs reach of the window. Each `showing` is the number of the showing its
    // job belongs to: calls for a showing that is no longer on screen are dropped.
    class JobAccess;
    std::unique_ptr<UploadWindowPort> ForJob(unsigned showing);

    UploadState& State() { return state_; }
    CookieStore& CookieManager() { return IdCookieManager1; }
    SettingsPort& Settings() { return settings_; }

    // Runs `effect` on the user-interface thread and waits for it, unless showing `showing` is
    // over; then the effect is dropped. Returns whether it ran. Callable from any thread.
    bool RunForShowing(unsigned showing, const std::function<void()>& effect);

    // For the job, on the user-interface thread (inside RunForShowing).
    void SetLinkText(const std::string& link);
    void ShowLinkBox();
    void SetCaption(const std::string& caption);
    void HideProgressBar();
    void ShowFailure(const std::string& reason);
    void StartMarquee();

  private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void Button1Click();

    int Scale(int pixels) const;

    SettingsPort& settings_;
    HINSTANCE instance_;
    HWND window_ = nullptr;
    HWND Button1_ = nullptr;
    HWND progressBar_ = nullptr;  // from a showing to the next closing
    HWND linkBox_ = nullptr;
    HFONT font_ = nullptr;
    unsigned dpi_ = 96;

    CookieStore IdCookieManager1;
    UploadState state_;

    unsigned showing_ = 0;        // the number of the current (or last) showing
    bool controlsAlive_ = false;  // the showing's progress bar and link box exist
    std::shared_ptr<UploadThread> lastJob_;
};

}  // namespace tarmikon
