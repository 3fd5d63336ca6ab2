// DibImage's layout is a Windows DIB's, the PNG rows of a 16- or 32-bit picture hold the colours
// that Windows' own conversion to 24 bits per pixel (GetDIBits) gives, and Windows reads the BMP
// files that SaveBmp writes.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture/bmp_file.h"
#include "capture/dib_image.h"
#include "capture/image_test_support.h"
#include "capture/png_rows.h"
#include "win32/win32_util.h"

namespace tarmikon {
namespace {

// Uses Windows as the reference for the program's own picture code. WindowsTo24Bits copies an
// image into a DIB section and has GetDIBits convert it; two tests compare the result with the
// rows and palette of PngRowConverter, once UnfilterSub has undone the row filter. The last test
// takes the other direction: SaveBmp writes a file, LoadImageA reads it, and the section must
// match the image. Windows rows run bottom-up in blue, green, red order and PNG rows top-down in
// red, green, blue, so the comparisons turn both around.
struct BitmapInfo {
    BITMAPINFOHEADER header{};
    DWORD colors[256]{};  // the masks, or the colour table
};

// The picture as Windows converts it to 24 bits per pixel: bottom-up rows of blue, green, red.
std::vector<uint8_t> WindowsTo24Bits(const DibImage& image) {
    BitmapInfo info;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = image.width;
    // A positive height makes the section bottom-up, the order in which DibImage keeps its rows,
    // so the pixels need no reordering.
    info.header.biHeight = image.height;
    info.header.biPlanes = 1;
    info.header.biBitCount = image.bitsPerPixel;
    if (image.bitsPerPixel <= 8) {
        info.header.biCompression = BI_RGB;
        info.header.biClrUsed = static_cast<DWORD>(image.palette.size());
        std::memcpy(info.colors, image.palette.data(), 4 * image.palette.size());
    } else {
        // With BI_BITFIELDS Windows reads three masks directly behind the 40-byte header, where
        // `colors` lies. That is valid for 16 and 32 bits only, so a 24-bit image must not be
        // passed in.
        info.header.biCompression = BI_BITFIELDS;
        info.colors[0] = image.redMask;
        info.colors[1] = image.greenMask;
        info.colors[2] = image.blueMask;
    }
    UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    void* bits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(dc.get(), reinterpret_cast<BITMAPINFO*>(&info),
                                           DIB_RGB_COLORS, &bits, nullptr, 0));
    // ASSERT_TRUE works only in functions returning void, so failure is reported here and the
    // empty result makes the caller's ASSERT_FALSE end the test.
    EXPECT_TRUE(bitmap) << "CreateDIBSection failed";
    if (!bitmap) {
        return {};
    }
    // One copy is enough because both sides pad each row to a multiple of 4 bytes.
    std::memcpy(bits, image.pixels.data(), image.stride() * image.height);

    BITMAPINFOHEADER out{};
    out.biSize = sizeof out;
    out.biWidth = image.width;
    out.biHeight = image.height;
    out.biPlanes = 1;
    out.biBitCount = 24;
    out.biCompression = BI_RGB;
    std::vector<uint8_t> converted(DibImage::StrideFor(image.width, 24) * image.height);
    // GetDIBits requires that the bitmap is not selected into a device context, so it is only
    // passed along with `dc`. The result is the number of rows converted.
    const int lines =
        ::GetDIBits(dc.get(), bitmap.get(), 0, static_cast<UINT>(image.height), converted.data(),
                    reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS);
    EXPECT_EQ(lines, image.height) << "GetDIBits failed";
    return converted;
}

struct ConversionCase {
    const char* name;
    uint16_t bitsPerPixel;
    uint32_t red, green, blue;
};

TEST(DibConversionTest, PngRowsMatchWindowsConversionTo24Bits) {
    // Fields under 8 bits must be widened and the 10-bit ones narrowed. The 4-4-4 and 2-2-2 masks
    // also leave low bits that belong to no colour and must not influence the result.
    const std::vector<ConversionCase> cases = {
        {"16 bits 5-5-5", 16, 0x7C00, 0x03E0, 0x001F},
        {"16 bits 5-6-5", 16, 0xF800, 0x07E0, 0x001F},
        {"16 bits 4-4-4", 16, 0xF000, 0x0F00, 0x00F0},
        {"16 bits 2-2-2", 16, 0xC000, 0x3000, 0x0C00},
        {"32 bits 8-8-8", 32, 0x00FF0000, 0x0000FF00, 0x000000FF},
        {"32 bits blue-green-red", 32, 0x000000FF, 0x0000FF00, 0x00FF0000},
        {"32 bits 10-10-10", 32, 0x3FF00000, 0x000FFC00, 0x000003FF},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every 16-bit value once; 32-bit values spread over all bits.
        DibImage image = DibImage::Create(256, 256, c.bitsPerPixel);
        image.redMask = c.red;
        image.greenMask = c.green;
        image.blueMask = c.blue;
        // 256 by 256 pixels are exactly 65,536, and at 16 or 32 bits such rows have no padding, so
        // `i` numbers the pixels straight through the buffer.
        for (uint32_t i = 0; i < 65536; ++i) {
            if (c.bitsPerPixel == 16) {
                image.pixels[2 * i] = static_cast<uint8_t>(i);
                image.pixels[2 * i + 1] = static_cast<uint8_t>(i >> 8);
            } else {
                // Adds i, i << 14 and i << 20, so low and high bits both vary; 3 gives 0x0030C003.
                // Unsigned overflow for large i just drops the upper bits.
                const uint32_t value = i * 0x4001u + (i << 20);
                std::memcpy(&image.pixels[4 * i], &value, 4);
            }
        }
        const std::vector<uint8_t> windows = WindowsTo24Bits(image);
        ASSERT_FALSE(windows.empty());
        const PngRowConverter rows(image);
        std::vector<uint8_t> filtered(rows.filteredRowBytes());
        const size_t stride24 = DibImage::StrideFor(256, 24);
        int mismatches = 0;
        for (int32_t y = 0; y < 256; ++y) {
            rows.FilterRow(y, filtered.data());
            // The 3 is the size of one RGB pixel, the distance at which PNG's Sub filter looks
            // back.
            const std::vector<uint8_t> rgb =
                testing::UnfilterSub(filtered.data(), rows.rowBytes(), 3);
            // PNG row 0 is the top row, which Windows stores last, at index 255.
            const uint8_t* bgr = windows.data() + stride24 * (255 - y);
            // After five reported pixels the comparison stops for this case, so that one wrong
            // mask does not print thousands of failures.
            for (int32_t x = 0; x < 256 && mismatches < 5; ++x) {
                if (rgb[3 * x] != bgr[3 * x + 2] || rgb[3 * x + 1] != bgr[3 * x + 1] ||
                    rgb[3 * x + 2] != bgr[3 * x]) {
                    ++mismatches;
                    ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(DibConversionTest, PaletteIsAWindowsColourTable) {
    DibImage image = DibImage::Create(16, 16, 8);
    for (uint32_t i = 0; i < 256; ++i) {
        // The channels start apart and step by 1, 2 and 3, so a swapped channel shows: entry 1 is
        // 0x00415263. The final mask keeps the reserved byte zero.
        image.palette[i] = (i * 0x010203u + 0x405060u) & 0x00FFFFFF;
        // The 256 pixels use every palette index once, in falling order, so an index mistaken for
        // its position is noticed.
        image.pixels[i] = static_cast<uint8_t>(255 - i);
    }
    const std::vector<uint8_t> windows = WindowsTo24Bits(image);
    ASSERT_FALSE(windows.empty());
    const PngRowConverter rows(image);
    const std::vector<uint8_t> plte = rows.PaletteRgb();
    std::vector<uint8_t> filtered(rows.filteredRowBytes());
    for (int32_t y = 0; y < 16; ++y) {
        rows.FilterRow(y, filtered.data());
        const std::vector<uint8_t> indices =
            testing::UnfilterSub(filtered.data(), rows.rowBytes(), 1);
        const uint8_t* bgr = windows.data() + DibImage::StrideFor(16, 24) * (15 - y);
        for (int32_t x = 0; x < 16; ++x) {
            // The palette has three bytes an entry, so index 200 starts at byte 600.
            const size_t entry = 3 * size_t{indices[x]};
            EXPECT_EQ(plte[entry], bgr[3 * x + 2]);
            EXPECT_EQ(plte[entry + 1], bgr[3 * x + 1]);
            EXPECT_EQ(plte[entry + 2], bgr[3 * x]);
        }
    }
}

// A random image whose row padding and unused bits are zero, as Windows keeps them.
DibImage CleanRandomImage(int32_t width, int32_t height, uint16_t bitsPerPixel, uint32_t seed,
                          size_t paletteSize = 0) {
    DibImage image = testing::RandomImage(width, height, bitsPerPixel, seed, paletteSize);
    const size_t usedBits = static_cast<size_t>(width) * bitsPerPixel;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.rowFromTop(y);
        if (usedBits % 8 != 0) {
            // Pixels fill a byte from its high bits. For 13 pixels of 1 bit, 5 bits of the last
            // byte are used, and 0xFF00 >> 5 cut to a byte is 0xF8, which keeps just those.
            row[usedBits / 8] &= static_cast<uint8_t>(0xFF00 >> (usedBits % 8));
        }
        std::fill(row + (usedBits + 7) / 8, row + image.stride(), 0);
    }
    return image;
}

TEST(DibConversionTest, WindowsLoadsSavedBitmaps) {
    DibImage masked = CleanRandomImage(13, 7, 16, 3);
    masked.redMask = 0xF800;
    masked.greenMask = 0x07E0;
    const std::vector<DibImage> images = {CleanRandomImage(13, 7, 1, 1),
                                          CleanRandomImage(13, 7, 4, 2),
                                          CleanRandomImage(13, 7, 8, 3, 20),
                                          CleanRandomImage(13, 7, 16, 4),
                                          masked,
                                          CleanRandomImage(13, 7, 24, 5),
                                          CleanRandomImage(13, 7, 32, 6)};
    testing::ScratchDir dir("bmp-win");
    const std::string path = dir.File("temp~bmp.tk");
    for (const DibImage& image : images) {
        SCOPED_TRACE(std::to_string(image.bitsPerPixel) + " bits" +
                     (image.hasCustomMasks() ? ", 5-6-5" : ""));
        SaveBmp(image, path);
        // LR_CREATEDIBSECTION keeps the file's own pixel format and gives access to the bits;
        // without it the bitmap would be made to suit the display.
        UniqueBitmap bitmap(static_cast<HBITMAP>(::LoadImageA(
            nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
        ASSERT_TRUE(bitmap) << "LoadImage failed: " << ::GetLastError();
        DIBSECTION section{};
        // For a bitmap that is not a DIB section GetObjectW fills only the smaller BITMAP part, so
        // the returned size proves that dsBmih is set.
        ASSERT_EQ(::GetObjectW(bitmap.get(), sizeof section, &section), sizeof section);
        EXPECT_EQ(section.dsBmih.biWidth, image.width);
        EXPECT_EQ(section.dsBmih.biHeight, image.height);
        EXPECT_EQ(section.dsBmih.biBitCount, image.bitsPerPixel);
        if (image.hasCustomMasks()) {
            continue;  // Wine's LoadImage turns a 5-6-5 bitmap into a 5-5-5 section
        }
        const auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
        ASSERT_NE(bits, nullptr);
        // Compares padding as well, which is why the images were cleaned beforehand.
        EXPECT_EQ(std::vector<uint8_t>(bits, bits + image.stride() * image.height), image.pixels);
        if (image.bitsPerPixel <= 8) {
            UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
            // GetDIBColorTable reads the table of the section selected into `dc`. The earlier
            // bitmap goes back in afterwards, because a selected bitmap cannot be deleted.
            const HGDIOBJ old = ::SelectObject(dc.get(), bitmap.get());
            std::vector<uint32_t> table(256);
            const UINT entries =
                ::GetDIBColorTable(dc.get(), 0, 256, reinterpret_cast<RGBQUAD*>(table.data()));
            ::SelectObject(dc.get(), old);
            // Windows may report more entries than the file defined, such as 256 for the 20-colour
            // image, so only the leading ones are compared.
            ASSERT_GE(entries, image.palette.size());
            table.resize(image.palette.size());
            EXPECT_EQ(table, image.palette);
        }
    }
}

}  // namespace
}  // namespace tarmikon
