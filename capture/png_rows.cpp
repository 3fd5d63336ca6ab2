#include "capture/png_rows.h"

#include <bit>

#if defined(__x86_64__)
#include <tmmintrin.h>
#define TARMIKON_SSSE3_ROWS 1
#endif

namespace tarmikon {

namespace {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// Pixels [first, last) of a truecolour row, Sub-filtered into `out` (the row's samples);
// `pixelAt(x)` gives the colours of pixel x.
template <typename PixelAt>
void SubFilterRgb(size_t first, size_t last, PixelAt pixelAt, uint8_t* out) {
    Rgb left = first > 0 ? pixelAt(first - 1) : Rgb{};
    for (size_t x = first; x < last; ++x) {
        const Rgb here = pixelAt(x);
        out[3 * x] = static_cast<uint8_t>(here.red - left.red);
        out[3 * x + 1] = static_cast<uint8_t>(here.green - left.green);
        out[3 * x + 2] = static_cast<uint8_t>(here.blue - left.blue);
        left = here;
    }
}

// The vector loops take pixels 1 onwards of a 24-bit (blue, green, red) or 32-bit (blue, green,
// red, unused) row: they subtract each stored pixel's left neighbour byte by byte, 16 bytes at a
// time, then reverse every colour triple (and drop the fourth bytes) with one shuffle. They step
// only while at least 6 pixels are left, so that no 16-byte load or store reaches past the row,
// and return the first pixel they did not write, where the portable loop goes on. SSSE3 (for the
// shuffle) is checked at run time: the few x86-64 processors without it take the portable loops.
#ifdef TARMIKON_SSSE3_ROWS

bool ProcessorHasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}

__attribute__((target("ssse3"))) size_t SubFilterBgr24Vector(const uint8_t* in, size_t width,
                                                             uint8_t* out) {
    // Five pixels per step; the sixteenth byte stored is overwritten by the next step.
    const __m128i reverse = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t x = 1;
    for (; x + 6 <= width; x += 5) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x - 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                         _mm_shuffle_epi8(_mm_sub_epi8(here, left), reverse));
    }
    return x;
}

__attribute__((target("ssse3"))) size_t SubFilterBgrx32Vector(const uint8_t* in, size_t width,
                                                              uint8_t* out) {
    // Four pixels per step; the last four bytes stored are overwritten by the next step.
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    size_t x = 1;
    for (; x + 6 <= width; x += 4) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                         _mm_shuffle_epi8(_mm_sub_epi8(here, left), pack));
    }
    return x;
}

#else

bool ProcessorHasSsse3() {
    return false;
}
size_t SubFilterBgr24Vector(const uint8_t*, size_t, uint8_t*) {
    return 1;
}
size_t SubFilterBgrx32Vector(const uint8_t*, size_t, uint8_t*) {
    return 1;
}

#endif

}  // namespace

uint8_t WidenChannel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const int low = std::countr_zero(mask);
    const int width = std::popcount(mask);
    uint32_t value = (pixel & mask) >> low;
    if (width >= 8) {
        return static_cast<uint8_t>(value >> (width - 8));
    }
    value <<= 8 - width;      // the channel's bits at the top of the byte
    value |= value >> width;  // repeated once below themselves
    return static_cast<uint8_t>(value);
}

PngRowConverter::PngRowConverter(const DibImage& image, RowKernel kernel) : image_(image) {
    const size_t width = static_cast<size_t>(image.width);
    rowBytes_ = indexed() ? (width * image.bitsPerPixel + 7) / 8 : width * 3;
    switch (image.bitsPerPixel) {
        case 16:
            layout_ = Layout::Table16;
            table16_.resize(65536);
            for (uint32_t value = 0; value < 65536; ++value) {
                table16_[value] = {WidenChannel(value, image.redMask),
                                   WidenChannel(value, image.greenMask),
                                   WidenChannel(value, image.blueMask)};
            }
            break;
        case 24:
            layout_ = Layout::Bgr24;
            break;
        case 32:
            layout_ = image.hasCustomMasks() ? Layout::Masked32 : Layout::Bgrx32;
            break;
        default:
            layout_ = Layout::Indexed;
            break;
    }
    static const bool hasSsse3 = ProcessorHasSsse3();
    vector_ = kernel == RowKernel::Fastest && hasSsse3;
}

void PngRowConverter::FilterRow(int32_t yFromTop, uint8_t* out) const {
    const uint8_t* in = image_.rowFromTop(yFromTop);
    const size_t width = static_cast<size_t>(image_.width);
    *out++ = kSubFilter;
    switch (layout_) {
        case Layout::Indexed:  // the packed indices as stored, one byte from the next
            out[0] = in[0];
            for (size_t i = 1; i < rowBytes_; ++i) {
                out[i] = static_cast<uint8_t>(in[i] - in[i - 1]);
            }
            break;
        case Layout::Bgr24: {
            auto pixelAt = [in](size_t x) {
                const uint8_t* pixel = in + 3 * x;
                return Rgb{pixel[2], pixel[1], pixel[0]};
            };
            SubFilterRgb(0, 1, pixelAt, out);
            const size_t done = vector_ ? SubFilterBgr24Vector(in, width, out) : 1;
            SubFilterRgb(done, width, pixelAt, out);
            break;
        }
        case Layout::Bgrx32: {
            auto pixelAt = [in](size_t x) {
                const uint8_t* pixel = in + 4 * x;
                return Rgb{pixel[2], pixel[1], pixel[0]};
            };
            SubFilterRgb(0, 1, pixelAt, out);
            const size_t done = vector_ ? SubFilterBgrx32Vector(in, width, out) : 1;
            SubFilterRgb(done, width, pixelAt, out);
            break;
        }
        case Layout::Masked32:
            SubFilterRgb(
                0, width,
                [this, in](size_t x) {
                    const uint8_t* bytes = in + 4 * x;
                    const uint32_t pixel = static_cast<uint32_t>(bytes[0]) |
                                           static_cast<uint32_t>(bytes[1]) << 8 |
                                           static_cast<uint32_t>(bytes[2]) << 16 |
                                           static_cast<uint32_t>(bytes[3]) << 24;
                    return Rgb{WidenChannel(pixel, image_.redMask),
                               WidenChannel(pixel, image_.greenMask),
                               WidenChannel(pixel, image_.blueMask)};
                },
                out);
            break;
        case Layout::Table16:
            SubFilterRgb(
                0, width,
                [this, in](size_t x) {
                    const auto& rgb = table16_[static_cast<size_t>(in[2 * x] | in[2 * x + 1] << 8)];
                    return Rgb{rgb[0], rgb[1], rgb[2]};
                },
                out);
            break;
    }
}

std::vector<uint8_t> PngRowConverter::PaletteRgb() const {
    std::vector<uint8_t> rgb(3 * (size_t{1} << image_.bitsPerPixel), 0);
    for (size_t i = 0; i < image_.palette.size(); ++i) {
        const uint32_t entry = image_.palette[i];
        rgb[3 * i] = static_cast<uint8_t>(entry >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(entry >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(entry);
    }
    return rgb;
}

}  // namespace tarmikon
