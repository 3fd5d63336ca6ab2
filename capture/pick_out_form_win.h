#pragma once
// The region overlay: a borderless top-most window over the primary display that shows the
// frozen capture veiled in white and lets the user drag out the block to upload; inside the
// dragged rectangle the capture shows unveiled. In the editing mode the chosen region stays, with
// the markup editor over it, until the user uploads, copies, saves or cancels.

#include <windows.h>

#include <functional>
#include <memory>

#include "capture/dib_image.h"
#include "capture/markup/markup_editor_win.h"
#include "capture/screen_capture_win.h"
#include "win32/window_base.h"

namespace tarmikon {

// How a shot goes through the overlay.
enum class OverlayMode {
    Select,           // the dragged region is uploaded at the release
    SelectThenEdit,   // the dragged region opens in the editor
    EditWholeScreen,  // the editor opens at once with the whole screen as the region
};

// What the overlay keeps between events: one set for the whole run, kept from shot to shot.
struct PickOutState {
    std::unique_ptr<ScreenBitmap> screen;  // the frozen capture, owned until the overlay closes
    UniqueBitmap veiled;  // the capture blended with white, made once per shot; null if it failed
    POINT start{};        // where the last button went down, in overlay (= screen) pixels
    POINT current{};      // where the pointer is while dragging
    bool dragging = false;
    OverlayMode mode = OverlayMode::Select;
};

class TPickOutForm : public WindowBase {
  public:
    // Takes the picture of a finished selection (24 bits per pixel, upright) after it has been
    // written as the bitmap hand-off file and the overlay has closed.
    using ShotHandler = std::function<void(DibImage)>;

    // FormCreate: the hidden overlay with its cross-hair cursor. Raises when either cannot be
    // made.
    explicit TPickOutForm(ShotHandler handShotOn);
    ~TPickOutForm() override;

    // Shows the overlay over `capture`, which it owns from now until it closes. While it is
    // open with an earlier capture, that one stays (it is the picture the user is choosing
    // from): `capture` is dropped, the overlay comes to the front, and the result is false.
    bool Show(std::unique_ptr<ScreenBitmap> capture, OverlayMode mode = OverlayMode::Select);
    // Closes the overlay without a shot, as Escape does: the drag ends, the mouse is released,
    // the bitmaps are freed and the window hidden.
    void Close();
    bool IsOpen() const { return state_.screen != nullptr; }
    const PickOutState& State() const { return state_; }

    // The overlay's veil over colour channel `c`: white at 120/255 over the picture.
    static constexpr int kVeilAlpha = 120;

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    void FormShow();
    void FormPaint();
    void FormMouseDown(POINT at);
    void FormMouseMove(POINT at);
    void FormMouseUp(POINT at);
    void CaptureLost();
    void StartEditing(const RECT& region);
    // Messages for the editor while it is open; false for those it leaves to the overlay.
    bool EditorMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void Follow(EditorOutcome outcome);
    // Writes `shot` as the bitmap hand-off file, closes and hands it on.
    void HandOn(DibImage shot);

    // Paints the part `area` of the overlay into `dc` (the window's, clipped to what needs it,
    // or a bitmap's when the system asks for a picture of the window).
    void PaintInto(HDC dc, const RECT& area) const;
    void MakeVeil();
    // The selection from the start point to `to`: right and bottom excluded.
    RECT SelectionTo(POINT to) const;
    // Repaints what changes when the dragged corner goes from `from` to `to`.
    void RepaintChange(POINT from, POINT to);
    // A point of a mouse message, held within the capture (the mouse is captured, so it may lie
    // beyond the overlay).
    POINT ClampedPoint(LPARAM lParam) const;

    ShotHandler handShotOn_;
    PickOutState state_;
    HCURSOR cross_ = nullptr;
    std::unique_ptr<MarkupEditor> editor_;
};

}  // namespace tarmikon
