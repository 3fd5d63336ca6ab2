#pragma once
// Pixelation: the picture cut into square blocks on a grid anchored at its top left corner, and
// each block of an area replaced by the average colour of the whole block, so that nothing of
// the pixels under it survives. Works on 32-bit pixels (0x00RRGGBB, the fourth byte unused) in
// rows from the top, as a top-down DIB section holds them.

#include <cstddef>
#include <cstdint>

namespace tarmikon {

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const PixelRect&) const = default;
};

PixelRect Intersection(const PixelRect& a, const PixelRect& b);

// Pixels in rows from the top; pixel (0, 0) of the view is picture point (originX, originY).
struct PixelView {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;  // pixels from one row to the next
    int originX = 0;
    int originY = 0;

    PixelRect Extent() const { return {originX, originY, originX + width, originY + height}; }
    uint32_t* At(int x, int y) const {
        return pixels + static_cast<size_t>(y - originY) * stride +
               static_cast<size_t>(x - originX);
    }
};

// The blocks that a pixelation dragged over `dragged` covers: `dragged` grown outwards to whole
// blocks of the grid, within the picture of `pictureWidth` x `pictureHeight`.
PixelRect PixelatedArea(const PixelRect& dragged, int block, int pictureWidth, int pictureHeight);

// Writes into `target`, within `clip` (picture points), every block of `area` (a PixelatedArea)
// as the average of that block in `source`, which holds the whole picture. `source` and
// `target` may be the same view: each block is read before it is written.
void Pixelate(const PixelView& source, const PixelView& target, const PixelRect& area,
              const PixelRect& clip, int block);

}  // namespace tarmikon
