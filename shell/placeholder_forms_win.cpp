/*
 * Creates its window once, in the constructor, hidden because the style lacks WS_VISIBLE; from
 * then on it is only shown and hidden, so the same handle serves each later Show.
 */
#include "shell/placeholder_forms_win.h"

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr int kDialogWidth = 368;  // both dialogs' client area at 96 DPI
constexpr int kDialogHeight = 254;

}  // namespace

PlaceholderDialog::PlaceholderDialog(const wchar_t* className, const char* caption, bool topmost) {
    Create({className}, WS_POPUP | WS_CAPTION | WS_SYSMENU,
           WS_EX_DLGMODALFRAME | (topmost ? WS_EX_TOPMOST : 0), Utf8ToWide(caption));
    SetClientSizeCentred(kDialogWidth, kDialogHeight);
}

void PlaceholderDialog::Show() {
    ::ShowWindow(handle(), SW_SHOW);
    ::SetForegroundWindow(handle());
}

LRESULT PlaceholderDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The default handling of WM_CLOSE would destroy the window, and the next Show would have
    // nothing to raise.
    if (message == WM_CLOSE) {
        ::ShowWindow(handle(), SW_HIDE);
        return 0;
    }
    return DefaultHandling(message, wParam, lParam);
}

}  // namespace tarmikon
