/*
 * Builds the tray menu once from a fixed table and shows it on demand. The constructor appends the
 * entries in table order, so that order is the one on screen, and throws if the system refuses
 * one. Track waits until the menu closes, and the choice goes to the owner as a message, not as a
 * return value.
 */
#include "shell/tray_menu_win.h"

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

struct MenuEntry {
    UINT id;           // 0 for a separator
    const char* text;  // UTF-8
};

constexpr MenuEntry kEntries[] = {
    {TrayPopupMenu::DoScreenShot, "Сделать ScreenShot"},
    {0, nullptr},  // N3
    {TrayPopupMenu::MainSetting, "Основные настройки"},
    {TrayPopupMenu::ViewHistory, "Посмотреть историю"},
    {0, nullptr},  // N1
    {TrayPopupMenu::N2, "Официальная тема"},
    {TrayPopupMenu::ProgrammClose, "Выйти из программы"},
};

}  // namespace

TrayPopupMenu::TrayPopupMenu() : menu_(::CreatePopupMenu()) {
    if (!menu_) {
        ThrowLastError("Cannot create the tray menu");
    }
    for (const MenuEntry& entry : kEntries) {
        // An identifier of 0 can mark a separator because the real ones start at 101.
        const BOOL added = entry.id == 0 ? ::AppendMenuW(menu_.get(), MF_SEPARATOR, 0, nullptr)
                                         : ::AppendMenuW(menu_.get(), MF_STRING, entry.id,
                                                         Utf8ToWide(entry.text).c_str());
        if (!added) {
            ThrowLastError("Cannot fill the tray menu");
        }
    }
    ::SetMenuDefaultItem(menu_.get(), DoScreenShot, FALSE);
}

void TrayPopupMenu::Track(HWND owner, POINT at) const {
    ::SetForegroundWindow(owner);
    UINT flags = TPM_RIGHTBUTTON;
    // Follows the user's system setting for the side on which menus open.
    flags |= ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    ::TrackPopupMenuEx(menu_.get(), flags, at.x, at.y, owner, nullptr);
    // Without a message after the menu, a second opening of it can close at once.
    ::PostMessageW(owner, WM_NULL, 0, 0);
}

}  // namespace tarmikon
