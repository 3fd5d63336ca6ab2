#pragma once
// The program's icon in the notification area: added with its hint for a window that receives
// its mouse messages (in the version 4 form: the event in LOWORD(lParam), the pointer in wParam),
// added again when the taskbar comes back, removed when the object goes. A shell that refuses
// the icon (no taskbar yet, as at an early logon) is no error: the owner adds it again later.

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "win32/unique_handle.h"

namespace tarmikon {

class TrayIcon {
  public:
    // The message that the icon's events reach `owner` with.
    static constexpr UINT kCallbackMessage = WM_APP + 20;

    // The shell's notification call; tests give one that refuses.
    using Notifier = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);

    explicit TrayIcon(Notifier notify = &::Shell_NotifyIconW) : notify_(notify) {}
    ~TrayIcon() { Remove(); }
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Shows `icon` (taken over) with the hint `hint` for `owner`; false when the shell refused
    // it, and AddAgain may then be tried later.
    bool Add(HWND owner, UniqueIcon icon, const std::wstring& hint);
    // Adds the icon again (after the taskbar was re-created, or after a refusal); false when the
    // shell refused it, or before Add.
    bool AddAgain();
    // Shows `icon` (taken over) in place of the current one, now when the icon is shown, else at
    // the next add (a new DPI wants a new size). False when the shell refused the change.
    bool ChangeIcon(UniqueIcon icon);
    // A balloon over the shown icon with `title` and `text`, said once (a later add does not
    // repeat it). False when the icon is not shown or the shell refused it.
    bool ShowBalloon(const std::wstring& title, const std::wstring& text);
    // Removes the icon; nothing when it is not shown.
    void Remove() noexcept;
    bool Shown() const { return shown_; }

  private:
    Notifier notify_;
    NOTIFYICONDATAW data_{};
    UniqueIcon icon_;
    bool shown_ = false;
};

}  // namespace tarmikon
