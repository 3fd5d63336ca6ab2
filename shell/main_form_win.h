#pragma once
// The main window: never shown; it owns the tray icon and its menu, receives the hot keys and
// runs the screenshot commands. Closing it ends the message loop; the windows are destroyed by
// their owner after the loop.

#include <windows.h>

#include <deque>

#include "shell/main_form_operations.h"
#include "shell/shell_windows.h"
#include "shell/tray_icon_win.h"
#include "shell/tray_menu_win.h"
#include "win32/window_base.h"

namespace tarmikon {

// The page of the program's discussion, opened by the menu's "Официальная тема".
extern const wchar_t kDiscussionPage[];
// The tray icon's hint, with its trailing blank.
extern const char kTrayHint[];

class TMainForm : public WindowBase, public MainFormOperations {
  public:
    static constexpr UINT kTrayRetryMs = 1000;

    // FormCreate: the hidden window and the tray icon; the hot keys when HotKey.Enable is 1 (on
    // a first run this read writes setting.ini with the first-run values). `windows` outlives
    // this object; it is not used before the message loop runs. A tray icon that the shell
    // refuses (no taskbar yet) is added when the taskbar comes, or by a retry every
    // kTrayRetryMs. `notify` is the shell's notification call, `registerHotKey` the system's
    // (tests watch what is asked of them).
    using HotKeyRegistrar = BOOL(WINAPI*)(HWND, int, UINT, UINT);
    explicit TMainForm(ShellWindows& windows, TrayIcon::Notifier notify = &::Shell_NotifyIconW,
                       HotKeyRegistrar registerHotKey = &::RegisterHotKey);
    // FormDestroy, if it has not run yet.
    ~TMainForm() override;

    // At the end of the run, after the message loop: the hot keys unregistered and the tray
    // icon removed. Runs once.
    void FormDestroy() noexcept;

    // The tray click and "Сделать ScreenShot": a region shot when Main.Mode is 0, else a
    // full-screen shot.
    void TakeScreenshot();

    void RegisterHotKeys() override;
    void UnregisterHotKeys() override;
    const HotKeyRegistration& LastHotKeyRegistration() const override { return registration_; }
    void EnableAutostart() override;
    void DisableAutostart() override;
    bool IsAutostartEnabled() override;

    const TrayIcon& CoolTrayIcon1() const { return trayIcon_; }

    // A command for this copy (handed over by a later start, or this start's own): carried out
    // from the message loop, so that the sender is answered at once.
    void QueueHandOver(HandOver handOver);

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The tray icon at the size of the new DPI.
    void OnDpiChanged() override;

    void WMHotKey(WPARAM id);
    void RegionShot();
    void FullScreenShot();
    // Whether a shot may start now: not while the overlay is open.
    bool ShotMayStart() const;
    // Whether Other.Edit asks for the markup editor before the upload.
    bool EditBeforeUpload() const;

    // Adds the tray icon again, loaded anew at the window's DPI; while the shell refuses it, a
    // timer tries again.
    void AddTrayIconAgain();
    // The balloon that says which hot key was refused at the start, once the icon is shown.
    void SayRefusedHotKeys();
    void TrayIconEvent(UINT event, WPARAM anchor);
    void CoolTrayIcon1Click();
    void Command(UINT id);
    void DoScreenShotClick() { TakeScreenshot(); }
    void MainSettingClick() { windows_.ShowSettings(); }
    void ViewHistoryClick() { windows_.ShowHistory(); }
    void N2Click();
    void ProgrammCloseClick();
    void FormClose();
    // WM_COPYDATA: takes a hand-over of a later start (only that form); TRUE when taken.
    LRESULT WMCopyData(const COPYDATASTRUCT& data);
    void RunQueuedHandOvers();

    ShellWindows& windows_;
    HotKeyRegistrar registerHotKey_;
    TrayIcon trayIcon_;
    TrayPopupMenu PopupMenu1;
    UINT taskbarCreated_ = 0;
    HotKeyRegistration registration_;
    std::wstring refusedHotKeys_;  // to be said in a balloon; empty once said
    bool destroyed_ = false;
    // A double click is one shot (see TrayIconEvent).
    bool swallowNextRelease_ = false;
    bool clickShotDone_ = false;
    DWORD clickShotDoneTime_ = 0;
    std::deque<HandOver> handOvers_;
};

}  // namespace tarmikon
