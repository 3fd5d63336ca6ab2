#pragma once
// An in-memory device-independent bitmap laid out exactly as Windows lays out a DIB, so that the
// Windows side can hand `pixels`, the masks and the palette to SetDIBits, GetDIBits or
// CreateDIBSection as they are:
// - rows are stored bottom-up (the first stored row is the bottom of the picture), each padded
//   to a multiple of 4 bytes (`stride()`);
// - 24 bits per pixel store blue, green, red; 32 bits store one 32-bit little-endian value per
//   pixel whose colours the masks pick (0x00FF0000 / 0x0000FF00 / 0x000000FF by default, the
//   fourth byte unused); 16 bits store one 16-bit little-endian value per pixel, 5-5-5
//   (0x7C00 / 0x03E0 / 0x001F, the top bit unused) by default or 5-6-5
//   (0xF800 / 0x07E0 / 0x001F);
// - 1, 4 and 8 bits store packed palette indices, the leftmost pixel in the most significant
//   bits of a byte.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarmikon {

// Whether DIBs of this many bits per pixel are handled: 1, 4, 8, 16, 24 or 32.
bool IsSupportedDepth(uint16_t bitsPerPixel);

struct DibImage {
    int32_t width = 0;
    int32_t height = 0;  // always positive: rows are bottom-up
    uint16_t bitsPerPixel = 24;

    // Colour masks of a 16- or 32-bit image; unused for the other depths. The defaults of the
    // depth are what a BI_RGB bitmap of that depth means; other masks need BI_BITFIELDS.
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;

    // The colour table of a 1-, 4- or 8-bit image, one 0x00RRGGBB value per entry. On the
    // little-endian machines Windows runs on, such a value has the byte layout of an RGBQUAD
    // (blue, green, red, reserved 0), so the vector's bytes are a BITMAPINFO colour table as
    // they are. At most 2^bitsPerPixel entries; empty for the other depths.
    std::vector<uint32_t> palette;

    // stride() * height bytes, bottom-up.
    std::vector<uint8_t> pixels;

    // Bytes of one stored row of `width` pixels at `bitsPerPixel`, padded to 4 bytes.
    static size_t StrideFor(int32_t width, uint16_t bitsPerPixel) {
        return ((static_cast<size_t>(width) * bitsPerPixel + 31) / 32) * 4;
    }
    size_t stride() const { return StrideFor(width, bitsPerPixel); }

    // Row `y` counted from the top of the picture (0 is the top row).
    uint8_t* rowFromTop(int32_t y) {
        return pixels.data() + static_cast<size_t>(height - 1 - y) * stride();
    }
    const uint8_t* rowFromTop(int32_t y) const {
        return pixels.data() + static_cast<size_t>(height - 1 - y) * stride();
    }

    // Whether the masks differ from the depth's BI_RGB defaults (a file or BITMAPINFO of this
    // image then needs BI_BITFIELDS).
    bool hasCustomMasks() const;

    // Whether the masks of a 16- or 32-bit image are three non-zero, contiguous, non-overlapping
    // runs of bits within the pixel's bits (true for the other depths, which have none).
    bool masksValid() const;

    // Sets the masks of the depth's BI_RGB layout (5-5-5 for 16 bits, 8-8-8 for 32 bits, none
    // for the others).
    void SetDefaultMasks();

    // A zero-filled image of the given size and depth with the default masks and, for 1, 4 and
    // 8 bits, a palette of 2^bitsPerPixel black entries. Throws std::invalid_argument for a
    // size that is not positive or a depth other than 1, 4, 8, 16, 24, 32.
    static DibImage Create(int32_t width, int32_t height, uint16_t bitsPerPixel);

    // Throws std::invalid_argument unless the image is consistent: positive size, a supported
    // depth, at least stride() * height pixel bytes, 1 to 2^bitsPerPixel palette entries for 1
    // to 8 bits (none for 16 to 32 bits), and for 16 and 32 bits three non-zero, contiguous,
    // non-overlapping masks within the pixel's bits.
    void Validate() const;
};

}  // namespace tarmikon
