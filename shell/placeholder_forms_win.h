#pragma once
// TEMPORARY stand-ins for three windows that are being built beside the tray shell: the settings
// dialog, the history window and the region overlay. Each is a window of its class with the
// caption and place of the real one and nothing in it, so that the menu items and the region
// shot reach a window; the overlay stand-in shows the frozen capture and closes without a shot
// on a click or Escape. They go when the real windows arrive.

#include <windows.h>

#include <memory>

#include "capture/screen_capture_win.h"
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

// The region overlay: covers the primary display with the frozen capture until a click or
// Escape, which close it without a shot.
class PickOutFormPlaceholder : public WindowBase {
  public:
    PickOutFormPlaceholder();
    void Show(std::unique_ptr<ScreenBitmap> capture);
    bool IsOpen() const { return ::IsWindowVisible(handle()) != FALSE; }

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint();
    void CloseWithoutShot();

    std::unique_ptr<ScreenBitmap> capture_;
};

}  // namespace tarmikon
