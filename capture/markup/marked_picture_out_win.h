#pragma once
// Where the marked picture goes besides the upload: the clipboard (as a bitmap and as PNG) and a
// PNG file the user chooses. Both PNGs are written by the program's one PNG encoder.

#include <windows.h>

#include <optional>
#include <string>

#include "capture/dib_image.h"
#include "capture/markup/pixelate.h"

namespace tarmikon {

// The block `region` of `picture`, 24 bits per pixel.
DibImage CopyRegion(const PixelView& picture, const PixelRect& region);

// Replaces the clipboard's contents by `picture`, as a device-independent bitmap (CF_DIB) and as
// PNG (the registered format "PNG"). Raises when the clipboard cannot take it.
void CopyPictureToClipboard(HWND owner, DibImage picture);

// Asks where to save a PNG (the system's save dialog, offering the dated copy's name); nothing
// when the user cancels.
std::optional<std::wstring> AskPngPath(HWND owner);

// Writes `picture` as a PNG file at `path` (written beside the program's hand-off files, then
// moved there in one step). Raises, naming the file, when it cannot.
void SavePicturePng(DibImage picture, const std::wstring& path);

}  // namespace tarmikon
