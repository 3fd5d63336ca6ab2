// BMP files: every supported kind loads to the right pixels, SaveBmp round-trips, and every
// malformed file of a table of small hand-made fixtures gives its error naming the file.

#include "capture/bmp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "capture/image_test_support.h"

namespace tarmikon {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;

// Builds BMP files byte by byte from stated field values, runs them through LoadBmp and
// LoadBmpFromMemory, and compares what comes out with what was put in. BmpFixture::Bytes lays out
// headers, masks, colour table and padded rows. LoadCases supplies well-formed fixtures, whose
// bytes pass through FixtureBytes to place the pixels at a stated offset, while MalformedCases
// starts from Valid24 or Valid8 and changes a field, cuts the bytes or patches them. The
// round-trip test instead starts from images in memory and goes through SaveBmp first. Random
// content comes from fixed seeds, and each test works in a scratch directory of its own.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Little-endian, as BMP fields are, whatever the host's byte order. The four bytes must already
// exist in `out`, since nothing is grown or checked here. The colour 0x00FF8000 becomes the bytes
// 00 80 FF 00: blue, green, red and the reserved zero.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A BMP file assembled field by field, so that a test can state every byte that matters.
struct BmpFixture {
    // Counted from byte 14, behind the file header, and also stored there as the header's first
    // field. Below 40, Bytes() writes no other info field.
    uint32_t headerSize = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: top-down
    uint16_t planes = 1;
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    // Independent of palette.size(), so a test can state a count that the table does not bear out.
    // In the format, 0 at 8 bits or fewer means a full table of 2 to the power of bitsPerPixel.
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;    // written after a 40-byte header, or inside a larger one
    std::vector<uint32_t> palette;  // RGBQUAD values 0x00RRGGBB
    std::vector<std::vector<uint8_t>> rows;  // in file order, each padded here to 4 bytes
    // Bytes() only writes this number into the file header and still puts the rows right after the
    // table; FixtureBytes brings the pixels to the stated place.
    int64_t pixelOffset = -1;                // -1: right after the colour table

    std::vector<uint8_t> Bytes() const {
        // Behind a 40-byte header three masks take bytes 54 to 65 and push the colour table back
        // by 12. In a header of 52 bytes or more the same positions lie inside the header, so
        // nothing is added.
        const bool masksAfterHeader = headerSize == 40 && !masks.empty();
        const size_t tableStart = 14 + headerSize + (masksAfterHeader ? 4 * masks.size() : 0);
        const size_t dataStart = tableStart + 4 * palette.size();
        // Covers headers, masks and table in advance, so that the Put calls below write into
        // existing bytes and every field they leave alone is zero.
        std::vector<uint8_t> file(dataStart, 0);
        file[0] = 'B';
        file[1] = 'M';
        // Byte 10 holds the distance from the start of the file to the pixels. For Valid8 with its
        // two colours that is 14 + 40 + 8 = 62.
        Put32(file, 10,
              static_cast<uint32_t>(pixelOffset >= 0 ? pixelOffset
                                                     : static_cast<int64_t>(dataStart)));
        Put32(file, 14, headerSize);
        // With a 12-byte header and no table the vector has only 26 bytes here, so writing these
        // fields would run past its end.
        if (headerSize >= 40) {
            // The casts keep the two's complement bits: a height of -4 is stored as 0xFFFFFFFC,
            // which a reader takes back as -4.
            Put32(file, 18, static_cast<uint32_t>(width));
            Put32(file, 22, static_cast<uint32_t>(height));
            Put16(file, 26, planes);
            Put16(file, 28, bitsPerPixel);
            Put32(file, 30, compression);
            Put32(file, 46, colorsUsed);
        }
        // The position is the same for every header size. A fourth mask, for alpha, ends at byte
        // 70 and so needs a header of at least 56 bytes.
        for (size_t i = 0; i < masks.size(); ++i) {
            Put32(file, 14 + 40 + 4 * i, masks[i]);
        }
        for (size_t i = 0; i < palette.size(); ++i) {
            Put32(file, tableStart + 4 * i, palette[i]);
        }
        for (const auto& row : rows) {
            file.insert(file.end(), row.begin(), row.end());
            // The outer remainder turns the 4 of an already aligned row into 0: a 9-byte row gains
            // 3 bytes, a 6-byte row 2, an 8-byte row none.
            file.insert(file.end(), (4 - row.size() % 4) % 4, 0);
        }
        // The total size is known only once the rows are in, so this field is written last.
        Put32(file, 2, static_cast<uint32_t>(file.size()));
        return file;
    }
};

// Rows of `count` random bytes each.
std::vector<std::vector<uint8_t>> RandomRows(int rows, size_t bytes, uint32_t seed) {
    std::vector<std::vector<uint8_t>> result(static_cast<size_t>(rows),
                                             std::vector<uint8_t>(bytes));
    for (auto& row : result) {
        // The seed moves on with each row, so the rows are not copies of one another and a wrong
        // row order shows up in the comparison.
        testing::FillRandom(row.data(), row.size(), seed++);
    }
    return result;
}

struct LoadCase {
    const char* name;
    BmpFixture fixture;
    // What the loaded image must hold besides the rows.
    std::vector<uint32_t> palette;
    // Compared only at 16 and 32 bits per pixel; the zeros given for other depths are not checked.
    uint32_t redMask, greenMask, blueMask;
};

std::vector<LoadCase> LoadCases() {
    const std::vector<uint32_t> twoColours = {0x00FF8000, 0x000080FF};
    std::vector<uint32_t> sixteen(16), threeOf256 = {0x00112233, 0x00445566, 0x00778899};
    for (uint32_t i = 0; i < 16; ++i) {
        // Evenly spaced greys from 0x00000000 to 0x00F0F0F0; entry 5, for example, is 0x00505050.
        sixteen[i] = i * 0x00101010;
    }
    // `rowBytes` is the row length without padding and has to agree with width and depth: 9 pixels
    // of 1 bit need 2 bytes, 5 pixels of 4 bits need 3, and 5 pixels of 24 bits need 15.
    auto fixture = [](uint32_t headerSize, int32_t width, int32_t height, uint16_t bits,
                      uint32_t compression, size_t rowBytes, uint32_t seed) {
        BmpFixture f;
        f.headerSize = headerSize;
        f.width = width;
        f.height = height;
        f.bitsPerPixel = bits;
        f.compression = compression;
        f.rows = RandomRows(height < 0 ? -height : height, rowBytes, seed);
        return f;
    };
    std::vector<LoadCase> cases;
    {
        BmpFixture f = fixture(40, 9, 3, 1, 0, 2, 1);  // 9 pixels: two bytes, one partly used
        // colorsUsed stays 0, so the loader has to derive the table's length from the depth: two
        // entries here, sixteen in the 4-bit case below.
        f.palette = twoColours;
        cases.push_back({"1 bit", f, twoColours, 0, 0, 0});
    }
    {
        BmpFixture f = fixture(40, 5, -4, 4, 0, 3, 2);  // top-down
        f.palette = sixteen;
        cases.push_back({"4 bits, top-down", f, sixteen, 0, 0, 0});
    }
    {
        BmpFixture f = fixture(40, 7, 2, 8, 0, 7, 3);
        // A table shorter than 256 entries must come back with exactly these three. The random
        // pixel bytes may index beyond it, and the rows are still expected unchanged.
        f.colorsUsed = 3;
        f.palette = threeOf256;
        cases.push_back({"8 bits, 3 colours used", f, threeOf256, 0, 0, 0});
    }
    // The file holds no masks; uncompressed 16-bit pixels are 5-5-5 by definition, so the loader
    // must supply these values itself.
    cases.push_back({"16 bits 5-5-5", fixture(40, 3, 2, 16, 0, 6, 4), {}, 0x7C00, 0x03E0, 0x1F});
    {
        BmpFixture f = fixture(40, 3, -2, 16, 3, 6, 5);
        f.masks = {0xF800, 0x07E0, 0x001F};
        cases.push_back({"16 bits 5-6-5 bit fields, top-down", f, {}, 0xF800, 0x07E0, 0x1F});
    }
    {
        BmpFixture f = fixture(40, 3, 2, 16, 3, 6, 6);
        f.masks = {0x7C00, 0x03E0, 0x001F};
        cases.push_back({"16 bits 5-5-5 bit fields", f, {}, 0x7C00, 0x03E0, 0x1F});
    }
    cases.push_back({"24 bits", fixture(40, 5, 3, 24, 0, 15, 7), {}, 0, 0, 0});
    cases.push_back({"24 bits, top-down", fixture(40, 5, -3, 24, 0, 15, 8), {}, 0, 0, 0});
    cases.push_back(
        {"32 bits", fixture(40, 2, 2, 32, 0, 8, 9), {}, 0x00FF0000, 0x0000FF00, 0x000000FF});
    {
        BmpFixture f = fixture(40, 2, 2, 32, 3, 8, 10);
        // Red and blue are swapped against the usual 32-bit layout, so a loader that ignored the
        // stored masks would fail here.
        f.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        cases.push_back({"32 bits, bit fields", f, {}, 0x000000FF, 0x0000FF00, 0x00FF0000});
    }
    {
        BmpFixture f = fixture(52, 2, 3, 16, 3, 4, 11);
        // The third mask ends at byte 66, which is exactly where the 52-byte header ends, and the
        // pixels follow at once.
        f.masks = {0xF800, 0x07E0, 0x001F};
        cases.push_back({"52-byte header with masks", f, {}, 0xF800, 0x07E0, 0x1F});
    }
    {
        BmpFixture f = fixture(56, 2, 3, 32, 3, 8, 12);
        // Ten bits for each colour and two for alpha. The expected values have no place for the
        // alpha mask, but its presence must not get the file rejected.
        f.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
        cases.push_back({"56-byte header, alpha mask", f, {}, 0x3FF00000, 0x000FFC00, 0x3FF});
    }
    {
        BmpFixture f = fixture(108, 4, -2, 32, 3, 16, 13);
        f.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        cases.push_back({"V4 header, top-down", f, {}, 0x00FF0000, 0x0000FF00, 0x000000FF});
    }
    {
        BmpFixture f = fixture(124, 3, 2, 8, 0, 3, 14);
        f.palette = threeOf256;
        f.colorsUsed = 3;
        // The table ends at 14 + 124 + 12 = 150, so the pixels are announced at byte 250.
        f.pixelOffset = 14 + 124 + 12 + 100;  // a gap before the pixels
        cases.push_back({"V5 header, 8 bits, pixels after a gap", f, threeOf256, 0, 0, 0});
    }
    {
        BmpFixture f = fixture(124, 3, 2, 32, 0, 12, 15);
        f.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // ignored without bit-field compression
        cases.push_back(
            {"V5 header, 32 bits without bit fields", f, {}, 0x00FF0000, 0x0000FF00, 0x000000FF});
    }
    return cases;
}

// The file's bytes with the pixels at the fixture's pixel offset when it names one.
std::vector<uint8_t> FixtureBytes(const BmpFixture& fixture) {
    std::vector<uint8_t> bytes = fixture.Bytes();
    if (fixture.pixelOffset >= 0) {
        // Bytes() wrote the rows right after the table; move them to the stated offset.
        const bool masksAfterHeader = fixture.headerSize == 40 && !fixture.masks.empty();
        // Has to repeat the layout sum of Bytes(), or the pixels would be split off at the wrong
        // byte. A change to the layout there must be made here too.
        const size_t dataStart = 14 + fixture.headerSize +
                                 (masksAfterHeader ? 4 * fixture.masks.size() : 0) +
                                 4 * fixture.palette.size();
        std::vector<uint8_t> pixels(bytes.begin() + static_cast<std::ptrdiff_t>(dataStart),
                                    bytes.end());
        bytes.resize(static_cast<size_t>(fixture.pixelOffset), 0xEE);
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        // Bytes() filled in the size of the shorter file, so the field is written again: 250 + 2
        // rows of 4 bytes = 258 in the V5 case.
        Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    }
    return bytes;
}

TEST(BmpFileTest, EverySupportedKindLoadsBottomUpWithItsPixels) {
    ScratchDir dir("bmp");
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = FixtureBytes(c.fixture);
        const std::string path = dir.File("load.bmp");
        WriteFileBytes(path, bytes);
        // The braced list holds both images until the loop ends, so the file and the memory loader
        // have to pass the same checks.
        for (const DibImage& image : {LoadBmp(path), LoadBmpFromMemory(bytes, "fixture")}) {
            const int32_t height = c.fixture.height < 0 ? -c.fixture.height : c.fixture.height;
            EXPECT_EQ(image.width, c.fixture.width);
            EXPECT_EQ(image.height, height);
            EXPECT_EQ(image.bitsPerPixel, c.fixture.bitsPerPixel);
            EXPECT_EQ(image.palette, c.palette);
            if (c.fixture.bitsPerPixel == 16 || c.fixture.bitsPerPixel == 32) {
                EXPECT_EQ(image.redMask, c.redMask);
                EXPECT_EQ(image.greenMask, c.greenMask);
                EXPECT_EQ(image.blueMask, c.blueMask);
            }
            // The fixture's rows are unpadded, so the length is rounded up to a multiple of 4
            // here: 15 becomes 16 and 6 becomes 8.
            const size_t stride = (c.fixture.rows[0].size() + 3) / 4 * 4;
            // Fatal, because the loop below computes pointers from the stride and would read
            // beyond a shorter buffer.
            ASSERT_EQ(image.pixels.size(), stride * static_cast<size_t>(height));
            for (int32_t i = 0; i < height; ++i) {
                // File row i is the bottom row counted up, or the top row counted down.
                const int32_t storedIndex = c.fixture.height < 0 ? height - 1 - i : i;
                // With four top-down rows, file row 0 is looked up at stored index 3 and file row
                // 3 at index 0.
                const std::vector<uint8_t>& expected = c.fixture.rows[static_cast<size_t>(i)];
                const uint8_t* stored = image.pixels.data() + stride * storedIndex;
                // Only the bytes that carry pixels are compared; the padding behind them is left
                // out.
                EXPECT_EQ(std::vector<uint8_t>(stored, stored + expected.size()), expected)
                    << "file row " << i;
            }
        }
    }
}

TEST(BmpFileTest, SavedFilesLoadBackUnchanged) {
    // Blue is 0x001F in both 5-5-5 and 5-6-5, so setting red and green is enough to get from one
    // to the other.
    DibImage masked565 = testing::RandomImage(13, 6, 16, 5);
    masked565.redMask = 0xF800;
    masked565.greenMask = 0x07E0;
    DibImage maskedBgr = testing::RandomImage(6, 5, 32, 6);
    maskedBgr.redMask = 0x000000FF;
    maskedBgr.blueMask = 0x00FF0000;
    // At width 13 every depth below 32 bits leaves row padding: 2 + 2 bytes at 1 bit, 7 + 1 at 4
    // bits, 39 + 1 at 24 bits. The trailing 7 of the second 8-bit image asks for a palette of
    // seven colours.
    const std::vector<DibImage> images = {
        testing::RandomImage(13, 6, 1, 1),  testing::RandomImage(13, 6, 4, 2),
        testing::RandomImage(13, 6, 8, 3),  testing::RandomImage(13, 6, 8, 4, 7),
        testing::RandomImage(13, 6, 16, 4), masked565,
        testing::RandomImage(13, 6, 24, 7), testing::RandomImage(1, 1, 24, 8),
        testing::RandomImage(13, 6, 32, 9), maskedBgr,
    };
    ScratchDir dir("bmp");
    const std::string path = dir.File("temp~bmp.tk");
    // All images go to one path, so saving must replace the earlier file completely. The 1 by 1
    // image, 58 bytes, follows one of 294 bytes, and leftover bytes would break the size check.
    for (const DibImage& image : images) {
        SCOPED_TRACE(std::to_string(image.bitsPerPixel) + " bits, " +
                     std::to_string(image.palette.size()) + " colours");
        SaveBmp(image, path);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        ASSERT_GE(bytes.size(), 54u);
        // A uint8_t is promoted to signed int before a shift, so the top byte is cast first to
        // keep bit 31 from becoming a sign.
        const uint32_t sizeField =
            bytes[2] | bytes[3] << 8 | bytes[4] << 16 | static_cast<uint32_t>(bytes[5]) << 24;
        EXPECT_EQ(sizeField, bytes.size());
        EXPECT_EQ(bytes[14], 40);                              // BITMAPINFOHEADER
        // Height takes bytes 22 to 25, so bit 7 of byte 25 is its sign; clear means that the rows
        // are stored bottom-up.
        EXPECT_EQ(bytes[25] & 0x80, 0);                        // height positive
        EXPECT_EQ(bytes[30], image.hasCustomMasks() ? 3 : 0);  // compression

        const DibImage loaded = LoadBmp(path);
        EXPECT_EQ(loaded.width, image.width);
        EXPECT_EQ(loaded.height, image.height);
        EXPECT_EQ(loaded.bitsPerPixel, image.bitsPerPixel);
        EXPECT_EQ(loaded.palette, image.palette);
        // Compares the whole buffer, so the row padding must also survive saving and loading as it
        // was.
        EXPECT_EQ(loaded.pixels, image.pixels);
        EXPECT_EQ(loaded.redMask, image.redMask);
        EXPECT_EQ(loaded.greenMask, image.greenMask);
        EXPECT_EQ(loaded.blueMask, image.blueMask);
    }
}

struct MalformedCase {
    const char* name;
    // A function rather than finished bytes, so that each file is built when its case runs, inside
    // that case's trace.
    std::function<std::vector<uint8_t>()> bytes;
    // Searched as a substring, so a text such as "width -3" also pins the number that the message
    // reports.
    const char* fault;  // part of the message
};

// Three pixels make 9 bytes, padded to 12, so the whole file has 54 + 24 = 78 bytes. It must be
// valid in every respect, since each case relies on its own change being the fault that is found.
BmpFixture Valid24() {
    BmpFixture f;
    f.width = 3;
    f.height = 2;
    f.rows = RandomRows(2, 9, 1);
    return f;
}

// Uses 2 of 256 possible colours; the table ends and the pixels start at byte 62.
BmpFixture Valid8() {
    BmpFixture f = Valid24();
    f.bitsPerPixel = 8;
    f.palette = {0x00FF0000, 0x0000FF00};
    f.colorsUsed = 2;
    f.rows = RandomRows(2, 3, 1);
    return f;
}

// The fixture is taken by value, so a change touches only this copy. It calls Bytes() directly, so
// altering pixelOffset changes the header field and leaves the rows where they are.
std::vector<uint8_t> With(BmpFixture f, const std::function<void(BmpFixture&)>& change) {
    change(f);
    return f.Bytes();
}

// `length` must not exceed the current size, or resize would append zeros instead of cutting. The
// size field at byte 2 keeps the old length.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

// Overwrites four bytes at a time: 0x00004142 at position 0 gives "BA" in place of "BM" and also
// clears the low half of the size field.
std::vector<uint8_t> Patched32(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    Put32(bytes, at, value);
    return bytes;
}

std::vector<MalformedCase> MalformedCases() {
    // The functions in the table run after this one has returned, so those that need this vector
    // capture a copy of it.
    const std::vector<uint8_t> valid = Valid24().Bytes();
    auto masks16 = [](std::vector<uint32_t> masks) {
        // The masks are captured by copy because the outer lambda's parameter is gone by the time
        // With() applies the change.
        return [masks](BmpFixture& f) {
            f.bitsPerPixel = 16;
            f.compression = 3;
            f.masks = masks;
            f.rows = RandomRows(2, 6, 1);
        };
    };
    // The cuts each aim at one check: 14 bytes leave no info header, 30 bytes hold the header size
    // but not the 40 bytes it promises, and 54 bytes end where the pixels should begin.
    return {
        {"empty file", [] { return std::vector<uint8_t>{}; }, "too short"},
        {"only the file header", [=] { return Cut(valid, 14); }, "too short"},
        {"no BM signature", [=] { return Patched32(valid, 0, 0x00004142); }, "signature"},
        {"OS/2 1.x header",
         [] { return With(Valid24(), [](BmpFixture& f) { f.headerSize = 12; }); }, "OS/2"},
        {"OS/2 2.x header",
         [] { return With(Valid24(), [](BmpFixture& f) { f.headerSize = 64; }); }, "OS/2"},
        {"unknown header size",
         [] { return With(Valid24(), [](BmpFixture& f) { f.headerSize = 41; }); },
         "header size 41"},
        {"header cut short", [=] { return Cut(valid, 30); }, "header is truncated"},
        {"zero width", [] { return With(Valid24(), [](BmpFixture& f) { f.width = 0; }); },
         "width 0"},
        {"negative width", [] { return With(Valid24(), [](BmpFixture& f) { f.width = -3; }); },
         "width -3"},
        {"zero height", [] { return With(Valid24(), [](BmpFixture& f) { f.height = 0; }); },
         "height 0"},
        {"lowest height",
         [] {
             // The lowest int32_t has no positive counterpart, so it cannot be negated like other
             // top-down heights and must be reported as a bad height.
             return With(Valid24(),
                         [](BmpFixture& f) { f.height = std::numeric_limits<int32_t>::min(); });
         },
         "height -2147483648"},
        {"two planes", [] { return With(Valid24(), [](BmpFixture& f) { f.planes = 2; }); },
         "planes"},
        {"2 bits per pixel",
         [] { return With(Valid24(), [](BmpFixture& f) { f.bitsPerPixel = 2; }); },
         "2 bits per pixel"},
        {"0 bits per pixel",
         [] { return With(Valid24(), [](BmpFixture& f) { f.bitsPerPixel = 0; }); },
         "0 bits per pixel"},
        {"RLE8", [] { return With(Valid8(), [](BmpFixture& f) { f.compression = 1; }); },
         "RLE8 compression is not supported"},
        {"RLE4", [] { return With(Valid8(), [](BmpFixture& f) { f.compression = 2; }); },
         "RLE4 compression is not supported"},
        {"JPEG", [] { return With(Valid24(), [](BmpFixture& f) { f.compression = 4; }); },
         "JPEG compression is not supported"},
        {"PNG", [] { return With(Valid24(), [](BmpFixture& f) { f.compression = 5; }); },
         "PNG compression is not supported"},
        {"unknown compression",
         [] { return With(Valid24(), [](BmpFixture& f) { f.compression = 77; }); },
         "unknown compression 77"},
        {"bit fields at 24 bits",
         [] {
             return With(Valid24(), [](BmpFixture& f) {
                 f.compression = 3;
                 f.masks = {0xFF0000, 0xFF00, 0xFF};
             });
         },
         "colour masks with 24 bits"},
        {"masks cut short",
         [=] {
             // The masks take bytes 54 to 65, so a cut at 60 falls in the middle of the second
             // one.
             return Cut(With(Valid24(), masks16({0x7C00, 0x3E0, 0x1F})), 60);
         },
         "masks are truncated"},
        {"zero mask",
         [=] {
             return With(Valid24(), masks16({0x7C00, 0, 0x1F}));
         },
         "colour masks are not"},
        {"overlapping masks",
         [=] {
             // 0xFC00 reaches down to bit 10 and 0x07E0 reaches up to it, so both claim 0x0400.
             return With(Valid24(), masks16({0xFC00, 0x07E0, 0x1F}));
         },
         "colour masks are not"},
        {"mask with a hole",
         [=] {
             // 0x03A0 is 0x03E0 without bit 6, so its bits are not one unbroken run.
             return With(Valid24(), masks16({0x7C00, 0x03A0, 0x1F}));
         },
         "colour masks are not"},
        {"mask beyond 16 bits",
         [=] {
             // The red mask is unbroken and overlaps nothing, but its bits 16 to 20 do not exist
             // in a 16-bit pixel.
             return With(Valid24(), masks16({0x1F0000, 0x3E0, 0x1F}));
         },
         "colour masks are not"},
        {"257 colours at 8 bits",
         [] { return With(Valid8(), [](BmpFixture& f) { f.colorsUsed = 257; }); },
         "colour table of 257 entries is too large"},
        {"3 colours at 1 bit",
         [] {
             // One bit can select only two colours, so a count of 3 is one too many.
             return With(Valid8(), [](BmpFixture& f) {
                 f.bitsPerPixel = 1;
                 f.colorsUsed = 3;
             });
         },
         "too large for 1 bits per pixel"},
        {"huge colour count",
         [] { return With(Valid8(), [](BmpFixture& f) { f.colorsUsed = 0xFFFFFFFF; }); },
         "too large"},
        {"colour table cut short", [] { return Cut(Valid8().Bytes(), 14 + 40 + 6); },
         "colour table is truncated"},
        {"pixel offset inside the headers",
         [] { return With(Valid8(), [](BmpFixture& f) { f.pixelOffset = 14 + 40 + 4; }); },
         "lies inside the headers"},
        {"pixel offset past the end",
         [] { return With(Valid24(), [](BmpFixture& f) { f.pixelOffset = 0x7FFFFFFF; }); },
         "outside the file"},
        {"last row one byte short", [=] { return Cut(valid, valid.size() - 1); },
         "pixel data are truncated"},
        {"pixels missing", [=] { return Cut(valid, 54); }, "pixel data are truncated"},
        {"huge picture in a small file",
         [] {
             // The pixels would need 2^64 - 2^34 + 4 bytes, which is beyond a signed 64-bit
             // number. The answer must still be the truncation error, not a failed allocation.
             return With(Valid24(), [](BmpFixture& f) {
                 f.bitsPerPixel = 32;
                 f.width = std::numeric_limits<int32_t>::max();
                 f.height = std::numeric_limits<int32_t>::max();
             });
         },
         "pixel data are truncated"},
        {"huge top-down picture",
         [] {
             // 65,536 rows of 196,608 bytes make exactly 3 * 2^32 bytes, which 32-bit arithmetic
             // would wrap to 0 and so take for a picture that needs no data.
             return With(Valid24(), [](BmpFixture& f) {
                 f.width = 0x10000;
                 f.height = -0x10000;
             });
         },
         "pixel data are truncated"},
    };
}

TEST(BmpFileTest, MalformedFilesGiveAnErrorNamingTheFileAndTheFault) {
    ScratchDir dir("bmp");
    const std::string path = dir.File("temp~bmp.tk");
    for (const MalformedCase& c : MalformedCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.bytes();
        WriteFileBytes(path, bytes);
        // ADD_FAILURE, unlike FAIL, lets the loop go on to the memory loader and the remaining
        // cases. An exception of another type leaves the test body and fails the test.
        try {
            LoadBmp(path);
            ADD_FAILURE() << "loaded";
        } catch (const BmpFormatError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
            EXPECT_EQ(error.path(), path);
        }
        try {
            // The given name must appear in the message where the path does for a file.
            LoadBmpFromMemory(bytes, "fixture.bmp");
            ADD_FAILURE() << "loaded from memory";
        } catch (const BmpFormatError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("\"fixture.bmp\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
    }
}

TEST(BmpFileTest, FileErrorsNameTheFile) {
    ScratchDir dir("bmp");
    const std::string missing = dir.File("missing.bmp");
    try {
        LoadBmp(missing);
        FAIL() << "loaded a missing file";
    } catch (const BmpFormatError&) {
        // Handlers are tried in order, so this one stands before ImageFileError's; a format error
        // that is also an ImageFileError would otherwise pass unnoticed.
        FAIL() << "a missing file is not a format error";
    } catch (const ImageFileError& error) {
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
    }
    const std::string intoMissingFolder = dir.File("no such folder/temp~bmp.tk");
    try {
        SaveBmp(testing::RandomImage(2, 2, 24, 1), intoMissingFolder);
        FAIL() << "saved into a missing folder";
    } catch (const ImageFileError& error) {
        EXPECT_NE(std::string(error.what()).find(intoMissingFolder), std::string::npos)
            << error.what();
    }
    DibImage inconsistent = testing::RandomImage(2, 2, 24, 1);
    // Two pixels of 24 bits take 8 bytes a row with padding, so 16 bytes are right and 15 remain.
    // That is a caller's mistake, hence std::invalid_argument and not a file error.
    inconsistent.pixels.pop_back();
    EXPECT_THROW(SaveBmp(inconsistent, dir.File("x.bmp")), std::invalid_argument);
}

}  // namespace
}  // namespace tarmikon
