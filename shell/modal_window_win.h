#pragma once
// What the program's small modal windows share (the import dialog, the select and input
// prompts): controls made at run time from entries given at 96 DPI and placed again when the DPI
// changes, and a modal loop with the keys of a dialog.

#include <windows.h>

#include <vector>

#include "win32/window_base.h"

namespace tarmikon {

// Controls of a window made at run time (their number depends on what is shown), each with its
// place at 96 DPI in the window's client area.
class RuntimeControls {
  public:
    // Creates the control of `entry` in the window's font at its DPI. Its parent is the window,
    // or `parent` (a child window of it whose client area `entry`'s place is given in).
    HWND Add(const WindowBase& window, const ControlLayout& entry, HWND parent = nullptr);
    // Places every control again at the window's DPI, in its font.
    void PlaceAgain(const WindowBase& window) const;
    // Destroys them all.
    void Clear();

  private:
    struct Made {
        HWND control;
        ControlLayout entry;
    };
    std::vector<Made> made_;
};

// Shows `window` (disabling `owner` meanwhile, if any) with the keyboard focus on `focus` (a
// control of it; its text selected when it is a text field) and serves messages with the keys
// of a dialog (Tab, Enter as IDOK, Escape as IDCANCEL) until `done` is true or the window has
// gone. A WM_QUIT met on the way is posted again for the loop outside.
void RunModal(HWND window, HWND owner, const bool& done, HWND focus);

}  // namespace tarmikon
