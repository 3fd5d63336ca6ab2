/*
 * Turns the bytes of a dump held in memory into a picture whose pixels tests can compare by
 * colour. ParseXwd checks the header, finds where the pixel rows start, and assembles a raw value
 * for each pixel in the dump's byte order. Channel then cuts red, green and blue out of that value
 * by the dump's own masks, so 16-bit and 32-bit screens end up in the same form. Unsupported or
 * truncated input throws std::runtime_error.
 */
#pragma once
// Reads the picture of an X window dump (xwd, ZPixmap of 16 to 32 bits per pixel) as 0x00RRGGBB
// values, each channel widened to 8 bits.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarmikon::testing {

struct XwdImage {
    int width = 0;
    int height = 0;
    // As the header gives it; the pixel layout follows bitsPerPixel instead, which can be larger
    // (depth 24 in 32-bit pixels).
    int depth = 0;
    std::vector<uint32_t> pixels;  // row by row from the top

    // Needs 0 <= x < width and 0 <= y < height; nothing is checked here.
    uint32_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

namespace xwd_detail {

// The casts to uint8_t keep bytes from 0x80 up from turning negative where char is signed.
inline uint32_t Big32(const std::string& bytes, size_t offset) {
    return (uint32_t{static_cast<uint8_t>(bytes[offset])} << 24) |
           (uint32_t{static_cast<uint8_t>(bytes[offset + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(bytes[offset + 2])} << 8) |
           uint32_t{static_cast<uint8_t>(bytes[offset + 3])};
}

// The channel that `mask` picks from `value`, widened to 8 bits.
inline uint32_t Channel(uint32_t value, uint32_t mask) {
    // Without a set bit the search below would have nothing to stop at.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (!((mask >> shift) & 1)) {
        ++shift;
    }
    int bits = 0;
    while ((mask >> (shift + bits)) & 1) {
        ++bits;
    }
    uint32_t v = (value & mask) >> shift;
    if (bits >= 8) {
        return v >> (bits - 8);
    }
    uint32_t wide = 0;
    for (int filled = 0; filled < 8; filled += bits) {  // bit replication
        wide = (wide << bits) | v;
    }
    // Drops the surplus low bits: 5-bit 16 is repeated to the 10 bits 1000010000, and shifting by
    // 2 leaves 132; 31 gives 255.
    return wide >> ((8 + bits - 1) / bits * bits - 8);
}

}  // namespace xwd_detail

inline XwdImage ParseXwd(const std::string& bytes) {
    using xwd_detail::Big32;
    // The size test comes first, so the header reads here and below stay inside the string.
    if (bytes.size() < 100 || Big32(bytes, 4) != 7 || Big32(bytes, 8) != 2) {
        throw std::runtime_error("not an XWD ZPixmap of version 7");
    }
    const uint32_t headerSize = Big32(bytes, 0);
    XwdImage image;
    image.depth = static_cast<int>(Big32(bytes, 12));
    image.width = static_cast<int>(Big32(bytes, 16));
    image.height = static_cast<int>(Big32(bytes, 20));
    const uint32_t byteOrder = Big32(bytes, 28);  // 0: least significant byte first
    const uint32_t bitsPerPixel = Big32(bytes, 44);
    const uint32_t bytesPerLine = Big32(bytes, 48);
    const uint32_t masks[3] = {Big32(bytes, 56), Big32(bytes, 60), Big32(bytes, 64)};
    const uint32_t colours = Big32(bytes, 76);
    if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        throw std::runtime_error("XWD of " + std::to_string(bitsPerPixel) + " bits per pixel");
    }
    // The colour table, 12 bytes an entry, lies between header and pixels.
    const size_t start = headerSize + size_t{colours} * 12;
    const size_t pixelBytes = bitsPerPixel / 8;
    if (bytes.size() < start + size_t{bytesPerLine} * static_cast<size_t>(image.height)) {
        throw std::runtime_error("XWD cut short");
    }
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Rows are bytesPerLine apart, which may include padding after the last pixel.
            const size_t at =
                start + static_cast<size_t>(y) * bytesPerLine + static_cast<size_t>(x) * pixelBytes;
            uint32_t value = 0;
            for (size_t i = 0; i < pixelBytes; ++i) {
                const uint32_t byte = static_cast<uint8_t>(bytes[at + i]);
                // Bytes 34 12 (hex) make 0x1234 when byteOrder is 0, otherwise 0x3412.
                value |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (pixelBytes - 1 - i));
            }
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                         static_cast<size_t>(x)] = (xwd_detail::Channel(value, masks[0]) << 16) |
                                                   (xwd_detail::Channel(value, masks[1]) << 8) |
                                                   xwd_detail::Channel(value, masks[2]);
        }
    }
    return image;
}

}  // namespace tarmikon::testing
