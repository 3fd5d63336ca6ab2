#pragma once
// A page window: a plain container for the controls of one page of a tabbed dialog. It holds
// its controls for the dialog's keyboard navigation (WS_EX_CONTROLPARENT) and hands everything
// its controls report, and a press of the mouse on the page itself, on to its parent, so that
// the dialog handles its controls as if they were its own.

#include <windows.h>

namespace tarmikon {

// The class name of page windows; registered by RegisterPageWindowClass.
inline constexpr wchar_t kPageWindowClass[] = L"TarmikonPage";

// Sent to the page's parent when the left mouse button is pressed on the page itself (not on one
// of its controls; group boxes let the press through): wParam the page, lParam the point in the
// page's client coordinates (as WM_LBUTTONDOWN has it). The page keeps the mouse until the
// release, which it sends as kPageReleaseMessage in the same form; a press whose capture is lost
// (another window took the mouse) gets no release.
inline constexpr UINT kPagePressMessage = WM_APP + 0x200;
inline constexpr UINT kPageReleaseMessage = WM_APP + 0x201;

// Registers the class once per process (a second call is fine); raises Win32Error on failure.
void RegisterPageWindowClass();

// Lets the pages that lie over `tabControl` show through it: the tab control keeps only its tabs
// and frame, outside `pageArea` (in its client coordinates). So the tab control may come before
// its pages in the Tab order (which is the order of the windows) and still never paint over them
// or take their clicks. Call it again whenever the area changes (a new DPI).
void LetPagesShowThrough(HWND tabControl, const RECT& pageArea);

}  // namespace tarmikon
