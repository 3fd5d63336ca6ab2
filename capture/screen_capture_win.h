#pragma once
// Copying the primary display, and the two hand-off files between capture and upload: the
// bitmap `temp~bmp.tk` written by a shot and the PNG `temp~png.tk` written by the upload job,
// with the dated PNG copy that the user may keep.

#include <windows.h>
#include <filesystem>

#include <memory>
#include <string>

#include "capture/dib_image.h"
#include "capture/png_image.h"
#include "win32/win32_util.h"

namespace tarmikon {

// The last capture, for the region overlay: the primary display in a DIB section of the
// display's own pixel format (32 bits for a 16-bit display, whose every bit it keeps so), rows
// bottom-up as DibImage stores them, so that the pixels are held once and can be read without a
// conversion.
class ScreenBitmap {
  public:
    // Copies the primary display as it is shown now (without the mouse pointer).
    static std::unique_ptr<ScreenBitmap> Capture();

    int width() const { return layout_.width; }
    int height() const { return layout_.height; }
    HBITMAP handle() const { return bitmap_.get(); }

    // A copy of the whole picture in the section's pixel format (its palette or masks included):
    // one copy of the section's bytes. The full-screen shot does without the section
    // (CaptureScreenImage).
    DibImage ToDib() const;
    // The block from (left, top), `width` x `height` pixels, upright, at 24 bits per pixel.
    DibImage Crop(int left, int top, int width, int height) const;

  private:
    ScreenBitmap(UniqueBitmap bitmap, const uint8_t* bits, DibImage layout);

    UniqueBitmap bitmap_;
    const uint8_t* bits_;  // the section's pixels, owned by bitmap_
    DibImage layout_;      // size, depth, masks and palette; no pixels
};

// The primary display as it is shown now, in the display's pixel format, read a band of rows at
// a time through a small DIB section straight into the picture: the process holds the pixels
// once (plus a band of at most a few MiB), also where the system reads each copy from the
// screen through a temporary picture of its own.
DibImage CaptureScreenImage();

// Paths of the hand-off files in the per-user data folder, built anew at every call.
std::filesystem::path BitmapHandOffPath();
std::filesystem::path PngHandOffPath();

// Writes `image` as the bitmap hand-off file.
void SaveHandOffBitmap(const DibImage& image);

// Captures the primary display. With `writeToFile` the capture (CaptureScreenImage) is written
// to the bitmap hand-off file and released (the result is null); otherwise it is returned for the
// region overlay.
std::unique_ptr<ScreenBitmap> CaptureScreen(bool writeToFile);

// Encodes `bitmap` as the PNG hand-off file and, when Main.Save is 1, keeps the dated copy. The
// picture is taken over, not copied: a caller that still needs it passes a copy.
void ConvertToPng(DibImage bitmap);

// Saves the dated copy of `png` into the folder Main.Directory (created when missing, one level).
void SaveCopyToFolder(PngImage& png);

// The dated copy's file name now: long time with ":" made "_", "_", short date with "." made
// "_", ".png".
std::string DatedCopyName();

}  // namespace tarmikon
