#pragma once
// The program's icon in the notification area: added with its hint for a window that receives
// its mouse messages (in the version 4 form: the event in LOWORD(lParam), the pointer in wParam),
// added again when the taskbar comes back, removed when the object goes.

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "win32/unique_handle.h"

namespace tarmikon {

class TrayIcon {
  public:
    // The message that the icon's events reach `owner` with.
    static constexpr UINT kCallbackMessage = WM_APP + 20;

    TrayIcon() = default;
    ~TrayIcon() { Remove(); }
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Shows `icon` (taken over) with the hint `hint` for `owner`. Raises when the shell refuses
    // the icon.
    void Add(HWND owner, UniqueIcon icon, const std::wstring& hint);
    // Adds the icon again after the taskbar was re-created; nothing before Add. Raises like Add.
    void AddAgain();
    // Removes the icon; nothing when it is not shown.
    void Remove() noexcept;
    bool Shown() const { return shown_; }

  private:
    void Notify(DWORD action);

    NOTIFYICONDATAW data_{};
    UniqueIcon icon_;
    bool shown_ = false;
};

}  // namespace tarmikon
