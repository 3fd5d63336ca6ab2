#pragma once
// A scroll panel: a child window that holds more controls than it shows, with a vertical scroll
// bar. It scrolls its controls by the bar and the mouse wheel, and hands everything its controls
// report on to its parent (as a page window does), so that the window that made it handles them
// as its own. The scroll position lives in the bar itself: the panel keeps no other state.

#include <windows.h>

namespace tarmikon {

inline constexpr wchar_t kScrollPanelClass[] = L"TarmikonScrollPanel";

// Registers the class once per process (a second call is fine); raises Win32Error on failure.
// A panel is made with CreateWindowEx(WS_EX_CONTROLPARENT, kScrollPanelClass, ...,
// WS_CHILD | WS_VISIBLE | WS_VSCROLL, ...).
void RegisterScrollPanelClass();

// Sets the height of what the panel holds (its controls placed from its top, unscrolled) and
// scrolls back to the top. The bar shows only when the content is taller than the panel.
void SetScrollPanelContent(HWND panel, int contentHeight);

// Scrolls the panel as little as needed for `control` (one of its children) to show whole.
void ScrollPanelToShow(HWND panel, HWND control);

}  // namespace tarmikon
