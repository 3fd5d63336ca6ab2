// The PNG files written by PngImage, checked against the file layout: chunk order and sizes,
// CRCs, header values, palette, and image data equal to zlib's own compression of the
// Sub-filtered rows computed here from the bitmap.

#include "capture/png_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/image_test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tarmikon {
namespace {

using testing::ParsePng;
using testing::PngChunk;
using testing::RandomImage;
using testing::ReadFileBytes;
using testing::ScratchDir;

// The name goes into SCOPED_TRACE, so a failure inside the shared checks says which picture it
// belongs to.
struct PngCase {
    const char* name;
    DibImage image;
};

// Changes only the masks, so the same random pixel bytes are read with other channel widths. The
// image is taken by value, which leaves a caller's picture untouched.
DibImage WithMasks(DibImage image, uint32_t red, uint32_t green, uint32_t blue) {
    image.redMask = red;
    image.greenMask = green;
    image.blueMask = blue;
    return image;
}

// Odd widths make rows end inside a byte or before the stride does. At 37 pixels, 1 bit needs 5
// bytes of an 8-byte stride, 4 bits need 19 of 20, and 24 bits need 111 of 112. RandomImage fills
// the padding with noise too, so padding that slips into a PNG row shows up as a mismatch.
std::vector<PngCase> LayoutCases() {
    std::vector<PngCase> cases = {
        {"1 bit, 37x23", RandomImage(37, 23, 1, 1)},
        {"4 bits, 37x23", RandomImage(37, 23, 4, 2)},
        {"8 bits, 37x23", RandomImage(37, 23, 8, 3)},
        {"8 bits, 5-entry palette", RandomImage(19, 7, 8, 4, 5)},
        {"1 bit, 9 wide (a partly used byte)", RandomImage(9, 5, 1, 5)},
        {"4 bits, 3 wide (a partly used byte)", RandomImage(3, 5, 4, 6)},
        {"16 bits 5-5-5, 37x23", RandomImage(37, 23, 16, 7)},
        {"16 bits 5-6-5, 37x23", WithMasks(RandomImage(37, 23, 16, 8), 0xF800, 0x07E0, 0x001F)},
        {"24 bits, 37x23", RandomImage(37, 23, 24, 9)},
        {"32 bits, 37x23", RandomImage(37, 23, 32, 10)},
        {"32 bits 10-10-10 masks",
         WithMasks(RandomImage(17, 11, 32, 11), 0x3FF00000, 0x000FFC00, 0x000003FF)},
        {"24 bits, width 1", RandomImage(1, 40, 24, 12)},
        {"8 bits, width 1", RandomImage(1, 40, 8, 13)},
        {"24 bits, height 1", RandomImage(100, 1, 24, 14)},
        {"24 bits, 300x120 noise (several IDAT chunks)", RandomImage(300, 120, 24, 15)},
    };
    // The smallest picture at each depth: a row is one pixel without a left neighbour, so the Sub
    // filter leaves its bytes as they are.
    for (uint16_t depth : {1, 4, 8, 16, 24, 32}) {
        cases.push_back({"1x1", RandomImage(1, 1, depth, 100 + depth)});
    }
    return cases;
}

// The filter distance is that of the PNG pixel, not of the bitmap's. Depths of 16, 24 and 32 bits
// all become RGB triples, hence 3; packed indices use 1 even when a byte holds several pixels. A
// 24-bit row of 37 pixels gives 1 + 111 bytes.
std::vector<uint8_t> ExpectedImageData(const DibImage& image) {
    return testing::SubFiltered(testing::ReferenceRows(image), image.bitsPerPixel <= 8 ? 1 : 3);
}

// Each call uses a new PngImage, so nothing kept from an earlier save can influence the bytes
// returned.
std::vector<uint8_t> SaveAndRead(const DibImage& image, const std::string& path) {
    PngImage png;
    png.Assign(image);
    png.SaveToFile(path);
    return ReadFileBytes(path);
}

// Checks everything the layout fixes; returns the concatenated IDAT data.
std::vector<uint8_t> CheckLayout(const std::vector<uint8_t>& file, const DibImage& image) {
    const std::vector<PngChunk> chunks = ParsePng(file);
    const bool indexed = image.bitsPerPixel <= 8;
    std::vector<std::string> types;
    for (const auto& chunk : chunks) {
        types.push_back(chunk.type);
        EXPECT_TRUE(chunk.crcMatches) << chunk.type;
    }
    // IHDR is chunk 0, and an indexed picture has PLTE as chunk 1 before the image data.
    const size_t firstIdat = indexed ? 2 : 1;
    EXPECT_GE(chunks.size(), firstIdat + 2);
    // The ASSERT macros need a function returning void, so this one uses EXPECT and leaves by
    // hand. Without the return, the chunk count and the indexing below would run on too few
    // chunks.
    if (chunks.size() < firstIdat + 2) {
        return {};
    }
    std::vector<std::string> expectedTypes = {"IHDR"};
    if (indexed) {
        expectedTypes.push_back("PLTE");
    }
    // Every chunk between the header part and the last one must be IDAT: a 24-bit file of 4 chunks
    // has 4 - 1 - 1 = 2 of them.
    expectedTypes.insert(expectedTypes.end(), chunks.size() - firstIdat - 1, "IDAT");
    expectedTypes.push_back("IEND");
    EXPECT_EQ(types, expectedTypes);

    const std::vector<uint8_t>& ihdr = chunks[0].data;
    EXPECT_EQ(ihdr.size(), 13u);
    if (ihdr.size() == 13) {
        EXPECT_EQ(testing::BigEndian32(&ihdr[0]), static_cast<uint32_t>(image.width));
        EXPECT_EQ(testing::BigEndian32(&ihdr[4]), static_cast<uint32_t>(image.height));
        EXPECT_EQ(ihdr[8], indexed ? image.bitsPerPixel : 8);  // bit depth
        EXPECT_EQ(ihdr[9], indexed ? 3 : 2);                   // colour type
        EXPECT_EQ(ihdr[10], 0);                                // compression
        EXPECT_EQ(ihdr[11], 0);                                // filter method
        EXPECT_EQ(ihdr[12], 0);                                // interlace
    }
    if (indexed) {
        // PLTE must have all 2^depth entries of 3 bytes, whatever the bitmap's palette holds. At 8
        // bits that is 768 bytes; with the 5-entry palette the first 15 are colours and the rest
        // stay zero.
        std::vector<uint8_t> expectedPalette(3u << image.bitsPerPixel, 0);
        for (size_t i = 0; i < image.palette.size(); ++i) {
            expectedPalette[3 * i] = static_cast<uint8_t>(image.palette[i] >> 16);
            expectedPalette[3 * i + 1] = static_cast<uint8_t>(image.palette[i] >> 8);
            expectedPalette[3 * i + 2] = static_cast<uint8_t>(image.palette[i]);
        }
        EXPECT_EQ(chunks[1].data, expectedPalette);
    }
    EXPECT_TRUE(chunks.back().data.empty());

    std::vector<uint8_t> imageData;
    // The bound leaves out IEND. Only the last IDAT may be shorter than kIdatLength, and it may
    // not be empty, so a stream ending exactly at a chunk boundary gets no extra chunk.
    for (size_t i = firstIdat; i + 1 < chunks.size(); ++i) {
        const size_t length = chunks[i].data.size();
        if (i + 2 < chunks.size()) {
            EXPECT_EQ(length, PngImage::kIdatLength) << "IDAT " << i - firstIdat;
        } else {
            EXPECT_GE(length, 1u);
            EXPECT_LE(length, PngImage::kIdatLength);
        }
        imageData.insert(imageData.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    EXPECT_GE(imageData.size(), 2u);
    if (imageData.size() >= 2) {
        // The two-byte zlib header: 0x78 is deflate with a 32 KB window, and 0xDA carries the flag
        // for levels 7 to 9, which agrees with level 7 in ZlibCompress.
        EXPECT_EQ(imageData[0], 0x78);
        EXPECT_EQ(imageData[1], 0xDA);
    }
    return imageData;
}

TEST(PngImageTest, FilesFollowTheLayoutAndCompressTheSubFilteredRows) {
    ScratchDir dir("png");
    for (const PngCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = SaveAndRead(c.image, dir.File("out.png"));
        const std::vector<uint8_t> imageData = CheckLayout(file, c.image);
        const std::vector<uint8_t> expected = ExpectedImageData(c.image);
        // Inflating first separates the causes of a failure: a mismatch here means wrong rows,
        // while a mismatch only in the next line means other compression settings or calls.
        EXPECT_EQ(testing::ZlibInflate(imageData), expected);
        EXPECT_EQ(imageData, testing::ZlibCompress(expected));
    }
}

// The expected bytes are written out by hand, so this test does not depend on ReferenceRows or
// SubFiltered. The bitmap stores blue first, the PNG red first.
TEST(PngImageTest, OnePixelPictureIsFilterByteAndRgb) {
    DibImage image = DibImage::Create(1, 1, 24);
    image.pixels[0] = 0x30;  // blue
    image.pixels[1] = 0x20;  // green
    image.pixels[2] = 0x10;  // red
    ScratchDir dir("png");
    const std::vector<PngChunk> chunks = ParsePng(SaveAndRead(image, dir.File("one.png")));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_EQ(testing::ZlibInflate(chunks[1].data), (std::vector<uint8_t>{1, 0x10, 0x20, 0x30}));
}

TEST(PngImageTest, StreamOfExactlyTwoBuffersGivesTwoFullIdatChunks) {
    // A 24-bit picture whose first `noisy` sample bytes (in row order, top first) are random and
    // the rest black. The compressed length follows the noise almost one to one, so a few steps
    // find the count that makes the zlib stream exactly 2 * 65535 bytes long; where the length
    // jumps over that value, the next noise seed is tried.
    constexpr int32_t kWidth = 256;
    // 172 rows of 1 + 768 bytes make 132268 bytes before compression, and 132096 of them are
    // samples. That is just above the target of 131070, so the noise can reach the needed length
    // with a little black left over.
    constexpr int32_t kHeight = 172;
    constexpr size_t kTarget = 2 * size_t{PngImage::kIdatLength};
    std::vector<uint8_t> noise(static_cast<size_t>(kWidth) * 3 * kHeight);
    auto picture = [&](size_t noisy) {
        DibImage image = DibImage::Create(kWidth, kHeight, 24);
        for (int32_t y = 0; y < kHeight; ++y) {
            const size_t start = static_cast<size_t>(y) * kWidth * 3;
            for (size_t i = 0; i < kWidth * 3u; ++i) {
                image.rowFromTop(y)[i] = start + i < noisy ? noise[start + i] : 0;
            }
        }
        return image;
    };
    // The search measures with the reference compression and never calls PngImage. It therefore
    // finds a picture whose expected stream has the wanted length, and the encoder is tested only
    // afterwards.
    auto compressedLength = [&](size_t noisy) {
        return testing::ZlibCompress(ExpectedImageData(picture(noisy))).size();
    };

    size_t noisy = 0;
    size_t length = 0;
    for (uint32_t seed = 1; seed <= 16 && length != kTarget; ++seed) {
        // The picture lambda reads this buffer by reference, so the picture built after the search
        // uses the noise of the seed that succeeded.
        testing::FillRandom(noise.data(), noise.size(), seed);
        noisy = kTarget;
        length = compressedLength(noisy);
        for (int step = 0; step < 6 && length != kTarget; ++step) {
            // Corrects the count by the size of the miss: a stream 50 bytes too long takes 50
            // noisy bytes away.
            noisy = noisy + kTarget - length;
            length = compressedLength(noisy);
        }
        // The steps above can hop back and forth around the target, so the counts up to 3 on
        // either side are tried one by one. Setting the length to the target on a hit ends this
        // loop and the seed loop.
        for (size_t probe = noisy - 3; length != kTarget && probe <= noisy + 3; ++probe) {
            if (compressedLength(probe) == kTarget) {
                noisy = probe;
                length = kTarget;
            }
        }
    }
    ASSERT_EQ(length, kTarget) << "no picture of this family compresses to 2 * 65535 bytes";

    const DibImage image = picture(noisy);
    ScratchDir dir("png");
    const std::vector<uint8_t> file = SaveAndRead(image, dir.File("two.png"));
    const std::vector<PngChunk> chunks = ParsePng(file);
    // IHDR, two IDAT and IEND: a writer that flushes an empty buffer at the end would give a fifth
    // chunk.
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[1].data.size(), PngImage::kIdatLength);
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_EQ(chunks[2].data.size(), PngImage::kIdatLength);
    EXPECT_EQ(chunks[3].type, "IEND");
    EXPECT_EQ(CheckLayout(file, image), testing::ZlibCompress(ExpectedImageData(image)));
}

TEST(PngImageTest, FourthByteOfA32BitPictureIsDropped) {
    const DibImage source = RandomImage(41, 13, 24, 77);
    DibImage wide = DibImage::Create(41, 13, 32);
    for (int32_t y = 0; y < 13; ++y) {
        for (int32_t x = 0; x < 41; ++x) {
            std::copy_n(source.rowFromTop(y) + 3 * x, 3, wide.rowFromTop(y) + 4 * x);
            // The values run from 0x80 to 0x80 + 40 + 12 = 180, so the byte never overflows and is
            // never zero. If it reached the output, the two files would differ.
            wide.rowFromTop(y)[4 * x + 3] = static_cast<uint8_t>(0x80 + x + y);
        }
    }
    ScratchDir dir("png");
    EXPECT_EQ(SaveAndRead(wide, dir.File("wide.png")), SaveAndRead(source, dir.File("narrow.png")));
}

TEST(PngImageTest, EverySaveWritesTheSameBytes) {
    ScratchDir dir("png");
    // One object does all the saves, and their order matters: each step starts from the files and
    // the object's state left by the one before.
    PngImage png;
    png.Assign(RandomImage(200, 90, 24, 5));
    const std::string first = dir.File("temp~png.tk");
    const std::string copy = dir.File("14_05_09_19_06_2009.png");
    png.SaveToFile(first);
    const std::vector<uint8_t> expected = ReadFileBytes(first);

    png.SaveToFile(copy);  // the dated copy
    EXPECT_EQ(ReadFileBytes(copy), expected);
    png.SaveToFile(copy);  // an existing file is overwritten
    EXPECT_EQ(ReadFileBytes(copy), expected);
    png.SaveToFile(first);  // the file written first, saved over itself
    EXPECT_EQ(ReadFileBytes(first), expected);

    // The first file changed or gone: the picture is encoded again, still the same bytes.
    testing::WriteFileBytes(first, {1, 2, 3});
    // The copy must not pick up the three bytes now in the first file.
    png.SaveToFile(copy);
    EXPECT_EQ(ReadFileBytes(copy), expected);
    std::filesystem::remove(first);
    png.SaveToFile(copy);
    EXPECT_EQ(ReadFileBytes(copy), expected);
}

TEST(PngImageTest, AssignCopiesThePixels) {
    DibImage image = RandomImage(30, 20, 24, 9);
    const DibImage original = image;
    PngImage png;
    png.Assign(image);
    // If Assign had kept a reference to the caller's pixels, b.png would come out black.
    std::fill(image.pixels.begin(), image.pixels.end(), 0);
    ScratchDir dir("png");
    // The comma expression saves and then reads b.png. The two arguments may be evaluated in
    // either order, which does no harm because they use different files.
    EXPECT_EQ(SaveAndRead(original, dir.File("a.png")),
              (png.SaveToFile(dir.File("b.png")), ReadFileBytes(dir.File("b.png"))));

    PngImage moved;
    DibImage movable = original;
    moved.Assign(std::move(movable));
    EXPECT_TRUE(movable.pixels.empty()) << "the moved-in picture was copied";
    moved.SaveToFile(dir.File("c.png"));
    EXPECT_EQ(ReadFileBytes(dir.File("c.png")), ReadFileBytes(dir.File("a.png")));
    EXPECT_EQ(moved.width(), 30u);
    EXPECT_EQ(moved.height(), 20u);
    EXPECT_EQ(moved.bitDepth(), 8);
    EXPECT_EQ(moved.colorType(), 2);
}

TEST(PngImageTest, ErrorsNameTheFile) {
    ScratchDir dir("png");
    PngImage png;
    // Saving before any Assign is a misuse of the object, not a file error, so another exception
    // type is expected.
    EXPECT_THROW(png.SaveToFile(dir.File("empty.png")), std::logic_error);

    png.Assign(RandomImage(10, 10, 24, 1));
    const std::string missingFolder = dir.File("no such folder/shot.png");
    try {
        png.SaveToFile(missingFolder);
        FAIL() << "saving into a missing folder succeeded";
    } catch (const ImageFileError& error) {
        EXPECT_NE(std::string(error.what()).find(missingFolder), std::string::npos) << error.what();
        EXPECT_EQ(error.path(), missingFolder);
    }

    // A row of 10 pixels at 24 bits takes 32 bytes with padding, so the picture needs 320 bytes
    // and has 319.
    DibImage shortPixels = RandomImage(10, 10, 24, 1);
    shortPixels.pixels.resize(shortPixels.pixels.size() - 1);
    EXPECT_THROW(png.Assign(shortPixels), std::invalid_argument);
    DibImage noPalette = RandomImage(10, 10, 8, 1);
    noPalette.palette.clear();
    EXPECT_THROW(png.Assign(noPalette), std::invalid_argument);
    // 0x7C00 and 0x07E0 share bit 0x0400.
    EXPECT_THROW(png.Assign(WithMasks(RandomImage(4, 4, 16, 1), 0x7C00, 0x07E0, 0x001F)),
                 std::invalid_argument);  // red and green overlap
}

#ifndef _WIN32
// A write that fails in the middle of the image data (here: at the process's file size limit)
// gives the file error, leaves no partial file, and a later save still writes the whole file.
TEST(PngImageTest, FailedWriteInTheImageDataRemovesTheFile) {
    ScratchDir dir("png");
    PngImage png;
    png.Assign(RandomImage(300, 120, 24, 15));  // about 100 KB of image data
    const std::string path = dir.File("temp~png.tk");

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit fail with
    // an error that the code can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The signature and IHDR take 33 bytes and the first IDAT 65535 + 12, so the second chunk
    // begins at 65580. Only the soft limit is lowered, which lets the process raise it again.
    limited.rlim_cur = 70000;  // inside the second IDAT chunk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string message;
    try {
        png.SaveToFile(path);
    } catch (const ImageFileError& error) {
        message = error.what();
    }
    // The limit holds for the whole process, so it is lifted before the checks and before the
    // second save.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // If nothing was thrown, the message is empty and this check fails as well.
    EXPECT_NE(message.find("Cannot write file \"" + path + "\""), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(path));
    png.SaveToFile(path);
    // The 300 x 120 x 3 = 108000 random sample bytes hardly compress, so a whole file must be
    // larger than this.
    EXPECT_GT(ReadFileBytes(path).size(), 100000u);
}
#endif

}  // namespace
}  // namespace tarmikon
