#pragma once
// The editor's toolbar: one small child window of the overlay with a row of square buttons
// (the six tools, the colours, undo and redo, upload, copy, save and cancel), each with a
// tooltip. It never takes the keyboard focus, so the editor's keys keep working. A click on a
// button is posted to the overlay as WM_COMMAND (kControlId, the ToolbarCommand), so that the
// overlay may close and free the toolbar while handling it.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "capture/markup/mark.h"
#include "win32/window_base.h"

namespace tarmikon {

enum class ToolbarCommand {
    Rectangle,
    Arrow,
    Pen,
    Marker,
    Text,
    Pixelate,
    Colour1,
    Colour2,
    Colour3,
    Colour4,
    Colour5,
    Undo,
    Redo,
    Upload,
    Copy,
    Save,
    Cancel,
    Count
};

// The colours of the colour buttons, 0xRRGGBB.
inline constexpr uint32_t kMarkColours[5] = {0xE02020, 0xFFD400, 0x20B030, 0x2060E0, 0x000000};

class TMarkupToolbar : public WindowBase {
  public:
    // The id of the toolbar among the overlay's children.
    static constexpr int kControlId = 1;
    // Button size and the padding around the row, at 96 DPI.
    static constexpr int kButton = 28;
    static constexpr int kPadding = 4;

    explicit TMarkupToolbar(HWND overlay);
    ~TMarkupToolbar() override;

    // The toolbar's size at its DPI.
    SIZE Size() const;
    // What the buttons show: the chosen tool (none: the region is moved), the chosen colour,
    // and whether undo and redo can do anything.
    void ShowState(std::optional<MarkKind> tool, uint32_t colour, bool canUndo, bool canRedo);

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    RECT ButtonRect(int index) const;
    int ButtonAt(POINT at) const;
    void Paint();
    void DrawButton(HDC dc, int index) const;
    void AddTooltips();

    HWND tooltip_ = nullptr;  // destroyed with the toolbar
    std::optional<MarkKind> tool_;
    uint32_t colour_ = kMarkColours[0];
    bool canUndo_ = false;
    bool canRedo_ = false;
    int pressed_ = -1;
};

}  // namespace tarmikon
