#include "shell/tray_icon_win.h"

#include <shellapi.h>

#include <algorithm>
#include <utility>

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

bool TrayIcon::ChangeIcon(UniqueIcon icon) {
    // The shell may still show the old icon until it has taken the new one.
    UniqueIcon old = std::exchange(icon_, std::move(icon));
    data_.hIcon = icon_.get();
    if (!shown_) {
        return false;
    }
    NOTIFYICONDATAW change = data_;
    change.uFlags = NIF_ICON;
    return notify_(NIM_MODIFY, &change) != FALSE;
}

bool TrayIcon::ShowBalloon(const std::wstring& title, const std::wstring& text) {
    if (!shown_) {
        return false;
    }
    NOTIFYICONDATAW balloon = data_;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_WARNING;
    const auto copy = [](const std::wstring& from, auto& to) {
        const size_t length = std::min(from.size(), std::size(to) - 1);
        std::copy_n(from.c_str(), length, to);
        to[length] = L'\0';
    };
    copy(title, balloon.szInfoTitle);
    copy(text, balloon.szInfo);
    return notify_(NIM_MODIFY, &balloon) != FALSE;
}

void TrayIcon::Remove() noexcept {
    if (shown_) {
        notify_(NIM_DELETE, &data_);
        shown_ = false;
    }
}

}  // namespace tarmikon
