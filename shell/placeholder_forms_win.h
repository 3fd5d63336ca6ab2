#pragma once
// TEMPORARY stand-ins for two windows that are being built beside the tray shell: the settings
// dialog and the history window. Each is a window of its class with the caption and place of
// the real one and nothing in it, so that the menu items reach a window. They go when the real
// windows arrive.

#include <windows.h>

#include "win32/window_base.h"

namespace tarmikon {

// A fixed dialog frame with a caption, hidden until shown; closing hides it.
class PlaceholderDialog : public WindowBase {
  public:
    PlaceholderDialog(const wchar_t* className, const char* caption, bool topmost);
    // Shows the window, or brings it to the front when it is shown already.
    void Show();

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The settings dialog "Tarmikon настройки" (kept on top).
class SettingFormPlaceholder : public PlaceholderDialog {
  public:
    SettingFormPlaceholder() : PlaceholderDialog(L"TSettingForm", "Tarmikon настройки", true) {}
};

// The history window "Tarmikon история".
class HistoryFormPlaceholder : public PlaceholderDialog {
  public:
    HistoryFormPlaceholder() : PlaceholderDialog(L"THistoryForm", "Tarmikon история", false) {}
};

}  // namespace tarmikon
