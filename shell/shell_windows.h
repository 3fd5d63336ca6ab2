#pragma once
// What the main window asks of the program's other windows: the two dialogs of its menu, the
// region overlay of a region shot and the upload window of every shot. The program's window set
// implements it; tests use fakes.

#include <memory>

#include "capture/dib_image.h"
#include "capture/pick_out_form_win.h"
#include "capture/screen_capture_win.h"
#include "shell/command_line.h"

namespace tarmikon {

class ShellWindows {
  public:
    virtual ~ShellWindows() = default;

    virtual void ShowSettings() = 0;
    virtual void ShowHistory() = 0;

    // Whether the region overlay is open (its capture still being chosen from).
    virtual bool OverlayOpen() const = 0;
    // Opens the region overlay over `capture`, which it keeps until the choice is made, for a
    // shot that goes through it as `mode` says.
    virtual void ShowOverlay(std::unique_ptr<ScreenBitmap> capture, OverlayMode mode) = 0;

    // Shows the upload window for the shot `shot`, already written as the bitmap hand-off file.
    virtual void ShowUpload(DibImage shot) = 0;

    // Carries out a command that a later start of the program handed over (an import, an
    // upload whose outcome goes back to its reply window), from the message loop.
    virtual void RunHandedOver(const HandOver& handOver) = 0;
};

}  // namespace tarmikon
