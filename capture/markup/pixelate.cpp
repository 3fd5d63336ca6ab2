/*
 * Replaces part of a picture with the average colours of grid blocks. PixelatedArea snaps a drag
 * to the grid, and Pixelate repaints whatever part of that area a clip asks for. Averages are
 * taken over whole blocks even when only a part is written, so painting in pieces from an
 * unchanged source gives matching colours.
 */
#include "capture/markup/pixelate.h"

#include <algorithm>

namespace tarmikon {

namespace {

// The second remainder handles negative values: for -3 and block 8, -3 becomes 5, giving -8. The
// block must be at least 1.
int FloorTo(int value, int block) {
    return value - ((value % block) + block) % block;
}

// The average colour of `block` (within the source) in `source`.
uint32_t Average(const PixelView& source, const PixelRect& block) {
    uint64_t red = 0, green = 0, blue = 0;
    for (int y = block.top; y < block.bottom; ++y) {
        const uint32_t* row = source.At(block.left, y);
        for (int x = 0; x < block.right - block.left; ++x) {
            red += (row[x] >> 16) & 0xFF;
            green += (row[x] >> 8) & 0xFF;
            blue += row[x] & 0xFF;
        }
    }
    // Must not be zero, so callers pass a block that is not empty.
    const uint64_t count = static_cast<uint64_t>(block.right - block.left) *
                           static_cast<uint64_t>(block.bottom - block.top);
    // Rounds to nearest: a sum of 10 over 4 pixels gives 3.
    auto mean = [count](uint64_t sum) { return static_cast<uint32_t>((sum + count / 2) / count); };
    return (mean(red) << 16) | (mean(green) << 8) | mean(blue);
}

}  // namespace

PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
    PixelRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    return r.Empty() ? PixelRect{} : r;
}

PixelRect PixelatedArea(const PixelRect& dragged, int block, int pictureWidth, int pictureHeight) {
    if (dragged.Empty() || block < 1) {
        return {};
    }
    // Right and bottom are excluded, so the last covered pixel is one less: with block 8, 16 stays
    // 16 and 17 becomes 24.
    const PixelRect grown{FloorTo(dragged.left, block), FloorTo(dragged.top, block),
                          FloorTo(dragged.right - 1, block) + block,
                          FloorTo(dragged.bottom - 1, block) + block};
    return Intersection(grown, PixelRect{0, 0, pictureWidth, pictureHeight});
}

void Pixelate(const PixelView& source, const PixelView& target, const PixelRect& area,
              const PixelRect& clip, int block) {
    // At does no bounds check, so writing is limited to the target here.
    const PixelRect painted = Intersection(Intersection(area, clip), target.Extent());
    if (painted.Empty() || block < 1) {
        return;
    }
    for (int top = FloorTo(painted.top, block); top < painted.bottom; top += block) {
        for (int left = FloorTo(painted.left, block); left < painted.right; left += block) {
            const PixelRect whole{left, top, left + block, top + block};
            // Blocks cut by the source's edge average only the pixels that exist.
            const PixelRect read = Intersection(whole, source.Extent());
            const PixelRect written = Intersection(whole, painted);
            if (read.Empty() || written.Empty()) {
                continue;
            }
            const uint32_t colour = Average(source, read);
            for (int y = written.top; y < written.bottom; ++y) {
                std::fill_n(target.At(written.left, y), written.right - written.left, colour);
            }
        }
    }
}

}  // namespace tarmikon
