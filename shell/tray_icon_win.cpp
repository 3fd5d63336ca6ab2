#include "shell/tray_icon_win.h"

#include <shellapi.h>

#include <algorithm>

namespace tarmikon {

namespace {

constexpr UINT kIconId = 1;

}  // namespace

bool TrayIcon::Add(HWND owner, UniqueIcon icon, const std::wstring& hint) {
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
    return AddAgain();
}

bool TrayIcon::AddAgain() {
    if (data_.hWnd == nullptr) {
        return false;
    }
    // After a restart of the taskbar the old icon is gone; an add over one still shown fails,
    // so it is removed first whatever the shell still knows.
    notify_(NIM_DELETE, &data_);
    shown_ = false;
    if (!notify_(NIM_ADD, &data_)) {
        return false;
    }
    shown_ = true;
    // Without version 4 the events would carry no pointer place for the menu.
    data_.uVersion = NOTIFYICON_VERSION_4;
    if (!notify_(NIM_SETVERSION, &data_)) {
        Remove();
        return false;
    }
    return true;
}

void TrayIcon::Remove() noexcept {
    if (shown_) {
        notify_(NIM_DELETE, &data_);
        shown_ = false;
    }
}

}  // namespace tarmikon
