#pragma once
// Turns the stored rows of a DibImage into the image data rows of its PNG file, top row first:
// each row converted to PNG samples and Sub-filtered in one pass, ready for deflate.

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

// Which loops convert 24- and 32-bit rows: the fastest the processor runs (SSSE3 where it has
// it), or the portable ones that every processor runs. Both give the same bytes.
enum class RowKernel { Fastest, Portable };

class PngRowConverter {
  public:
    static constexpr uint8_t kSubFilter = 1;  // the filter-type byte of every row

    // `image` must be valid (DibImage::Validate) and outlive the converter.
    explicit PngRowConverter(const DibImage& image, RowKernel kernel = RowKernel::Fastest);

    bool indexed() const { return image_.bitsPerPixel <= 8; }
    int bitDepth() const { return indexed() ? image_.bitsPerPixel : 8; }
    // Bytes of one row of samples: width * 3 for truecolour, width * depth bits rounded up to
    // bytes for indexed colour.
    size_t rowBytes() const { return rowBytes_; }
    // The distance of the Sub filter: 3 for truecolour, 1 for indexed colour of every depth.
    size_t filterDistance() const { return indexed() ? 1 : 3; }
    // Bytes of one row of image data: the filter-type byte and the samples.
    size_t filteredRowBytes() const { return rowBytes_ + 1; }

    // Writes row `yFromTop` (0 is the top of the picture) as filteredRowBytes() bytes of image
    // data: the filter-type byte 1, then the samples (red, green, blue per pixel, or the packed
    // indices as stored) with the Sub filter applied, each byte minus the one filterDistance()
    // bytes before it in the unfiltered row (0 before the row's start), modulo 256.
    void FilterRow(int32_t yFromTop, uint8_t* out) const;

    // The PLTE entries of an indexed image: 2^depth entries of red, green, blue, the colour
    // table followed by black.
    std::vector<uint8_t> PaletteRgb() const;

  private:
    enum class Layout { Indexed, Table16, Bgr24, Bgrx32, Masked32 };

    const DibImage& image_;
    size_t rowBytes_;
    Layout layout_;
    bool vector_;  // the SSSE3 loops run for Bgr24 and Bgrx32
    // 16 bits: every pixel value's red, green and blue bytes.
    std::vector<std::array<uint8_t, 3>> table16_;
};

}  // namespace tarmikon
