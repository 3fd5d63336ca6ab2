#include "shell/tray_icon_win.h"

#include <shellapi.h>

#include <algorithm>

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr UINT kIconId = 1;

}  // namespace

void TrayIcon::Add(HWND owner, UniqueIcon icon, const std::wstring& hint) {
    Remove();
    icon_ = std::move(icon);
    data_ = {};
    data_.cbSize = sizeof data_;
    data_.hWnd = owner;
    data_.uID = kIconId;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data_.uCallbackMessage = kCallbackMessage;
    data_.hIcon = icon_.get();
    const size_t length = std::min(hint.size(), std::size(data_.szTip) - 1);
    std::copy_n(hint.c_str(), length, data_.szTip);
    data_.szTip[length] = L'\0';
    AddAgain();
}

void TrayIcon::AddAgain() {
    if (data_.hWnd == nullptr) {
        return;
    }
    // After a restart of the taskbar the old icon is gone; an add over one still shown fails,
    // so it is removed first whatever the shell still knows.
    ::Shell_NotifyIconW(NIM_DELETE, &data_);
    shown_ = false;
    Notify(NIM_ADD);
    shown_ = true;
    data_.uVersion = NOTIFYICON_VERSION_4;
    Notify(NIM_SETVERSION);
}

void TrayIcon::Remove() noexcept {
    if (shown_) {
        ::Shell_NotifyIconW(NIM_DELETE, &data_);
        shown_ = false;
    }
}

void TrayIcon::Notify(DWORD action) {
    if (!::Shell_NotifyIconW(action, &data_)) {
        ThrowLastError(action == NIM_ADD ? "Cannot add the tray icon"
                                         : "Cannot set the tray icon's version");
    }
}

}  // namespace tarmikon
