#pragma once
// The tray icon's popup menu: "Сделать ScreenShot" (the default item, drawn bold), the settings
// dialog, the history, the discussion page and the exit, with their separators. A chosen item
// reaches the owner window as WM_COMMAND with the item's identifier.

#include <windows.h>

#include "win32/unique_handle.h"

namespace tarmikon {

class TrayPopupMenu {
  public:
    // Item identifiers, named as the items are.
    enum Item : UINT {
        DoScreenShot = 101,
        MainSetting = 102,
        ViewHistory = 103,
        N2 = 104,
        ProgrammClose = 105,
    };

    // Builds the menu; raises when the system cannot.
    TrayPopupMenu();

    // Shows the menu at the screen point `at` for `owner`, which is brought to the foreground
    // first so that the menu closes when the user clicks elsewhere. Returns when the menu has
    // closed; the chosen item arrives at `owner` as WM_COMMAND.
    void Track(HWND owner, POINT at) const;

    HMENU handle() const { return menu_.get(); }

  private:
    UniqueMenu menu_;
};

}  // namespace tarmikon
