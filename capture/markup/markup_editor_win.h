#pragma once
// The editor of the region overlay: once a region is chosen (or the whole screen, for a
// full-screen shot) it keeps the region with handles to move and resize it and a toolbar beside
// it, and draws marks on the frozen picture inside it until the user uploads, copies, saves or
// cancels. Not a window of its own: the overlay hands it its messages while it is open.

#include <windows.h>

#include <memory>
#include <optional>

#include "capture/dib_image.h"
#include "capture/markup/mark_canvas_win.h"
#include "capture/markup/mark_history.h"
#include "capture/markup/markup_toolbar_win.h"
#include "capture/screen_capture_win.h"

namespace tarmikon {

// What the overlay does after the editor has handled a message.
enum class EditorOutcome {
    Stay,    // the editor stays open
    Upload,  // the marked region goes to the upload (MarkedRegion)
    Close,   // the overlay closes without an upload (cancelled, copied or saved)
};

class MarkupEditor {
  public:
    // Opens the editor on `overlay` over `screen` with `region` chosen. `veiled` is what the
    // overlay shows outside the region (null: its background). Both outlive the editor.
    MarkupEditor(HWND overlay, const ScreenBitmap& screen, HBITMAP veiled, const RECT& region,
                 unsigned dpi);
    ~MarkupEditor();
    MarkupEditor(const MarkupEditor&) = delete;
    MarkupEditor& operator=(const MarkupEditor&) = delete;

    // Paints the part `area` of the overlay into `dc`.
    void Paint(HDC dc, const RECT& area) const;

    EditorOutcome MouseDown(POINT at, bool rightButton);
    void MouseMove(POINT at);
    void MouseUp(POINT at);
    void CaptureLost();
    EditorOutcome KeyDown(UINT key);
    void Char(wchar_t c);
    EditorOutcome Command(ToolbarCommand command);
    // The cursor for the pointer at `at`.
    HCURSOR CursorAt(POINT at, HCURSOR cross) const;

    // The region with the marks, 24 bits per pixel, upright (a text being typed is kept).
    DibImage MarkedRegion();

  private:
    enum class Drag { None, Draw, Move, Resize, Select };

    int Scale(int pixels) const { return ::MulDiv(pixels, static_cast<int>(dpi_), 96); }
    int HandleAt(POINT at) const;
    PixelRect HandleBox(int handle) const;
    // The region with its frame and handles around it.
    PixelRect RegionWithFrame(const PixelRect& region) const;
    void SetRegion(const PixelRect& region);
    void PlaceToolbar();
    void ShowToolbarState();

    void Invalidate(const PixelRect& r) const;
    // Repaints what changes when the mark being drawn goes from `before` to `current_`.
    void InvalidateChange(const Mark& before) const;
    void InvalidateRegionArea() const;
    // Repaints `changed` at once, in parts when they lie far apart.
    void Repaint(HRGN changed) const;

    void Commit();        // the mark being drawn joins the marks
    void RedrawMarked();  // the marked picture made again from the capture and the marks
    void ChooseTool(std::optional<MarkKind> tool);
    void ChooseColour(uint32_t colour);
    void Undo();
    void Redo();
    EditorOutcome CopyToClipboard();
    EditorOutcome SaveAs();

    HWND overlay_;
    const ScreenBitmap& screen_;
    HBITMAP veiled_;
    unsigned dpi_;
    int width_, height_;  // of the picture
    PixelRect region_;
    MarkHistory history_;
    std::optional<MarkKind> tool_;
    uint32_t colour_;
    std::optional<Mark> current_;  // being drawn, or a text being typed
    Drag drag_ = Drag::None;
    int handle_ = -1;
    POINT dragFrom_{};
    PixelRect regionAtPress_;
    std::unique_ptr<MarkCanvas> marked_;  // the capture with the marks, the whole picture
    std::unique_ptr<TMarkupToolbar> toolbar_;
};

}  // namespace tarmikon
