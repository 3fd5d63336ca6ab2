#pragma once
// Turns the stored rows of a DibImage into the sample rows of its PNG image, top row first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/dib_image.h"

namespace tarmikon {

// One colour channel of a 16- or 32-bit pixel widened (or narrowed) to 8 bits as Windows
// converts such a bitmap to 24 bits per pixel: the channel's top bits are placed at the top of
// the byte and repeated once below themselves, so a 5-bit value v becomes (v << 3) | (v >> 2)
// and the full range maps onto 0..255; a channel wider than 8 bits keeps its top 8 bits.
uint8_t WidenChannel(uint32_t pixel, uint32_t mask);

class PngRowConverter {
  public:
    // `image` must be valid (DibImage::Validate) and outlive the converter.
    explicit PngRowConverter(const DibImage& image);

    bool indexed() const { return image_.bitsPerPixel <= 8; }
    int bitDepth() const { return indexed() ? image_.bitsPerPixel : 8; }
    // Bytes of one PNG row: width * 3 for truecolour, width * depth bits rounded up to bytes
    // for indexed colour.
    size_t rowBytes() const { return rowBytes_; }

    // Writes row `yFromTop` (0 is the top of the picture) as rowBytes() bytes: red, green, blue
    // per pixel, or the packed indices as stored.
    void ConvertRow(int32_t yFromTop, uint8_t* out) const;

    // The PLTE entries of an indexed image: 2^depth entries of red, green, blue, the colour
    // table followed by black.
    std::vector<uint8_t> PaletteRgb() const;

  private:
    const DibImage& image_;
    size_t rowBytes_;
    // 16 bits: every pixel value's red, green and blue bytes.
    std::vector<std::array<uint8_t, 3>> table16_;
    bool defaultMasks32_ = false;
};

}  // namespace tarmikon
