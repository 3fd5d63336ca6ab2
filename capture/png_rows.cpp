#include "capture/png_rows.h"

#include <bit>
#include <cstring>

namespace tarmikon {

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

PngRowConverter::PngRowConverter(const DibImage& image) : image_(image) {
    const size_t width = static_cast<size_t>(image.width);
    rowBytes_ = indexed() ? (width * image.bitsPerPixel + 7) / 8 : width * 3;
    if (image.bitsPerPixel == 16) {
        table16_.resize(65536);
        for (uint32_t value = 0; value < 65536; ++value) {
            table16_[value] = {WidenChannel(value, image.redMask),
                               WidenChannel(value, image.greenMask),
                               WidenChannel(value, image.blueMask)};
        }
    } else if (image.bitsPerPixel == 32) {
        defaultMasks32_ = !image.hasCustomMasks();
    }
}

void PngRowConverter::ConvertRow(int32_t yFromTop, uint8_t* out) const {
    const uint8_t* in = image_.rowFromTop(yFromTop);
    const size_t width = static_cast<size_t>(image_.width);
    switch (image_.bitsPerPixel) {
        case 24:
            for (size_t x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            break;
        case 32:
            if (defaultMasks32_) {
                for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            } else {
                for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
                    const uint32_t pixel =
                        static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                        static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
                    out[0] = WidenChannel(pixel, image_.redMask);
                    out[1] = WidenChannel(pixel, image_.greenMask);
                    out[2] = WidenChannel(pixel, image_.blueMask);
                }
            }
            break;
        case 16:
            for (size_t x = 0; x < width; ++x, in += 2, out += 3) {
                const auto& rgb = table16_[static_cast<size_t>(in[0] | in[1] << 8)];
                std::memcpy(out, rgb.data(), 3);
            }
            break;
        default:  // packed indices as they are
            std::memcpy(out, in, rowBytes_);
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
