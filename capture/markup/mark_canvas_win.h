#pragma once
// Drawing marks onto pictures: a canvas (a 32-bit top-down DIB section with its device context,
// addressed in picture points whatever part of the picture it holds), the drawing of one mark on
// it, and the pixels each mark can touch, for repainting only what changes.

#include <windows.h>

#include <vector>

#include "capture/markup/mark.h"
#include "capture/markup/pixelate.h"
#include "win32/unique_handle.h"

namespace tarmikon {

// A mark's colour (0xRRGGBB) as GDI takes it.
inline COLORREF ToColorRef(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

class MarkCanvas {
  public:
    // The part `extent` of the picture, uninitialised. Raises Win32Error when it cannot be made.
    explicit MarkCanvas(const PixelRect& extent);
    MarkCanvas(const MarkCanvas&) = delete;
    MarkCanvas& operator=(const MarkCanvas&) = delete;

    // Its device context, whose logical points are picture points.
    HDC dc() const { return dc_.get(); }
    // Its pixels; call GdiFlush first when GDI has drawn on them.
    const PixelView& view() const { return view_; }
    PixelRect extent() const { return view_.Extent(); }

  private:
    UniqueBitmap bitmap_;
    UniqueMemoryDc dc_;  // destroyed first
    PixelView view_;
};

// Draws `mark` on `canvas`, only within `clip` (picture points). A pixelation averages its blocks
// in `source`, the whole picture as the earlier marks left it (which may be the canvas itself).
void DrawMark(const MarkCanvas& canvas, const Mark& mark, const PixelView& source,
              const PixelRect& clip);

// Rectangles that hold every pixel `mark` can change in a picture of `pictureWidth` x
// `pictureHeight`. For a rectangle and a pixelation they are exactly its pixels.
std::vector<PixelRect> MarkCoverage(const Mark& mark, int pictureWidth, int pictureHeight);

// Whether MarkCoverage of this kind is exact (so an unchanged pixel lies in both or neither of
// two coverages of one mark being drawn).
bool CoverageIsExact(MarkKind kind);

// The box around MarkCoverage.
PixelRect MarkBounds(const Mark& mark, int pictureWidth, int pictureHeight);

// The caret after the text of a text mark being typed.
void DrawTextCaret(const MarkCanvas& canvas, const Mark& mark);

// The text mark's font (its height is the mark's width).
UniqueFont MarkFont(int height);

}  // namespace tarmikon
