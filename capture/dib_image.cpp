/*
 * Creates DIB images and checks that their fields agree with each other. Create returns an image
 * that already meets the rules of Validate, while code that fills in or changes the fields itself
 * can call Validate before relying on them. Both test size and depth before they use stride(),
 * because a negative width or height would turn into a huge size_t.
 */
#include "capture/dib_image.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace tarmikon {

namespace {

// A mask is one run of set bits inside the pixel's bits.
bool IsContiguousMask(uint32_t mask, uint16_t bitsPerPixel) {
    if (mask == 0) {
        return false;
    }
    // The depth test also guards the shift, since shifting a 32-bit value by 32 is undefined.
    if (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0) {
        return false;
    }
    const uint32_t shifted = mask >> std::countr_zero(mask);
    // Adding 1 to a solid run of low ones carries past it and leaves no common bit. 0x07E0 shifts
    // down to 0x3F, and 0x3F & 0x40 is 0; 0x05 & 0x06 leaves 4, so a mask with a gap is refused. A
    // full 32-bit mask wraps to 0 and passes.
    return (shifted & (shifted + 1)) == 0;
}

}  // namespace

bool IsSupportedDepth(uint16_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

bool DibImage::hasCustomMasks() const {
    if (bitsPerPixel == 16) {
        return redMask != 0x7C00 || greenMask != 0x03E0 || blueMask != 0x001F;
    }
    if (bitsPerPixel == 32) {
        return redMask != 0x00FF0000 || greenMask != 0x0000FF00 || blueMask != 0x000000FF;
    }
    return false;
}

bool DibImage::masksValid() const {
    if (bitsPerPixel != 16 && bitsPerPixel != 32) {
        return true;
    }
    return IsContiguousMask(redMask, bitsPerPixel) && IsContiguousMask(greenMask, bitsPerPixel) &&
           IsContiguousMask(blueMask, bitsPerPixel) && (redMask & greenMask) == 0 &&
           (redMask & blueMask) == 0 && (greenMask & blueMask) == 0;
}

void DibImage::SetDefaultMasks() {
    if (bitsPerPixel == 16) {
        redMask = 0x7C00;
        greenMask = 0x03E0;
        blueMask = 0x001F;
    } else if (bitsPerPixel == 32) {
        redMask = 0x00FF0000;
        greenMask = 0x0000FF00;
        blueMask = 0x000000FF;
    } else {
        redMask = greenMask = blueMask = 0;
    }
}

DibImage DibImage::Create(int32_t width, int32_t height, uint16_t bitsPerPixel) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("bitmap size " + std::to_string(width) + "x" +
                                    std::to_string(height) + " is not positive");
    }
    if (!IsSupportedDepth(bitsPerPixel)) {
        throw std::invalid_argument("bitmap depth " + std::to_string(bitsPerPixel) +
                                    " is not supported");
    }
    DibImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    image.SetDefaultMasks();
    if (bitsPerPixel <= 8) {
        image.palette.assign(size_t{1} << bitsPerPixel, 0);
    }
    // Five pixels at 24 bits are 15 bytes, padded to a stride of 16, so a 5 x 2 image gets 32
    // bytes.
    image.pixels.assign(image.stride() * static_cast<size_t>(height), 0);
    return image;
}

void DibImage::Validate() const {
    auto fail = [](const std::string& why) { throw std::invalid_argument("bitmap: " + why); };
    if (width <= 0 || height <= 0) {
        fail("size " + std::to_string(width) + "x" + std::to_string(height) + " is not positive");
    }
    if (!IsSupportedDepth(bitsPerPixel)) {
        fail("depth " + std::to_string(bitsPerPixel) + " is not supported");
    }
    // Divides rather than multiplies: stride() * height can exceed 64 bits.
    if (pixels.size() / static_cast<size_t>(height) < stride()) {
        fail("pixel data of " + std::to_string(pixels.size()) + " bytes is shorter than " +
             std::to_string(height) + " rows of " + std::to_string(stride()) + " bytes");
    }
    // Depths above 8 get a limit of 0, so the size test below refuses any palette for them. A
    // palette shorter than the limit passes, such as 16 entries at 8 bits.
    const size_t maxPalette = bitsPerPixel <= 8 ? size_t{1} << bitsPerPixel : 0;
    if (bitsPerPixel <= 8 && palette.empty()) {
        fail("a bitmap of " + std::to_string(bitsPerPixel) + " bits per pixel has no palette");
    }
    if (palette.size() > maxPalette) {
        fail("a palette of " + std::to_string(palette.size()) + " entries is too large for " +
             std::to_string(bitsPerPixel) + " bits per pixel");
    }
    if (!masksValid()) {
        fail("colour masks are not three separate runs of bits");
    }
}

}  // namespace tarmikon
