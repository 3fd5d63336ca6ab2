// Capture of the primary display under a real X server: a window painted with a known picture
// covers the screen, and the capture must hold that picture pixel for pixel.

#include "capture/screen_capture_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <cstdlib>
#include <regex>

#include "capture/bmp_file.h"
#include "screen/asked_screen.h"
#include "screen/pattern_window.h"
#include "storage/app_data_sandbox.h"
#include "storage/settings_store.h"

namespace tarmikon {
namespace {

using testing::AppDataSandbox;
using testing::FileExists;
using testing::PatternColor;
using testing::PatternWindow;
using testing::ReadFileBytes;

// The colour of pixel (x, y) of a 16-, 24- or 32-bit DIB as 0x00RRGGBB; the channels of a 16-bit
// pixel are put in the top bits of their byte.
uint32_t PixelAt(const DibImage& image, int x, int y) {
    const uint8_t* row = image.rowFromTop(y);
    if (image.bitsPerPixel == 16) {
        const uint32_t value = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
        uint32_t color = 0;
        for (const uint32_t mask : {image.redMask, image.greenMask, image.blueMask}) {
            const uint32_t channel = (value & mask) >> std::countr_zero(mask);
            color = (color << 8) | (channel << (8 - std::popcount(mask)));
        }
        return color;
    }
    const size_t bytes = image.bitsPerPixel / 8;
    const uint8_t* p = row + static_cast<size_t>(x) * bytes;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// The colour bits that a picture in `format` keeps: all of them at 24 and 32 bits, the top bits
// of each channel that the masks hold at 16 bits.
uint32_t KeptBits(const DibImage& format) {
    if (format.bitsPerPixel != 16) {
        return 0xFFFFFF;
    }
    uint32_t kept = 0;
    for (const uint32_t mask : {format.redMask, format.greenMask, format.blueMask}) {
        kept = (kept << 8) | ((0xFFu << (8 - std::popcount(mask))) & 0xFF);
    }
    return kept;
}

// Counts the pixels of `image` that differ from the pattern block at (left, top) in the bits
// `kept`, and reports the first of them.
int CountMismatches(const DibImage& image, int left, int top, uint32_t kept) {
    int mismatches = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t want = PatternColor(left + x, top + y) & kept;
            const uint32_t got = PixelAt(image, x, y) & kept;
            if (got != want && mismatches++ == 0) {
                ADD_FAILURE() << "first mismatch at (" << x << ", " << y << "): got " << std::hex
                              << got << ", want " << want;
            }
        }
    }
    return mismatches;
}

int DisplayDepth() {
    HDC screen = ::GetDC(nullptr);
    const int depth = ::GetDeviceCaps(screen, BITSPIXEL);
    ::ReleaseDC(nullptr, screen);
    return depth;
}

// These run on the X server of the whole test run (24 bits deep: 32-bit pixels) and again on one
// 16 bits deep (CMake), which each of them checks first.
TEST(CaptureScreen, FullScreenShotWritesTheDisplayPixelForPixel) {
    ASSERT_NO_FATAL_FAILURE(testing::AssertTheScreenAskedFor());
    AppDataSandbox sandbox;
    PatternWindow window;

    EXPECT_EQ(CaptureScreen(true), nullptr);  // written and released

    const std::string path = sandbox.dataDir() + "temp~bmp.tk";
    ASSERT_TRUE(FileExists(path));
    const DibImage written = LoadBmp(path);
    ASSERT_EQ(written.width, window.width());
    ASSERT_EQ(written.height, window.height());
    EXPECT_EQ(written.bitsPerPixel, DisplayDepth());  // the display's own pixel format
    ASSERT_TRUE(written.bitsPerPixel == 16 || written.bitsPerPixel == 24 ||
                written.bitsPerPixel == 32);
    EXPECT_EQ(CountMismatches(written, 0, 0, KeptBits(written)), 0);
}

TEST(CaptureScreen, RegionShotKeepsTheCaptureInMemoryAndCropsUpright) {
    ASSERT_NO_FATAL_FAILURE(testing::AssertTheScreenAskedFor());
    AppDataSandbox sandbox;
    PatternWindow window;

    const std::unique_ptr<ScreenBitmap> capture = CaptureScreen(false);
    ASSERT_NE(capture, nullptr);
    EXPECT_FALSE(FileExists(sandbox.dataDir() + "temp~bmp.tk"));  // nothing on disk yet
    EXPECT_EQ(capture->width(), window.width());
    EXPECT_EQ(capture->height(), window.height());
    // Every bit that the display shows: a 16-bit display (the X server's 5-6-5) is held at 32.
    const int depth = DisplayDepth();
    const uint32_t shown = depth == 16 ? 0xF8FCF8 : 0xFFFFFF;
    const DibImage whole = capture->ToDib();
    EXPECT_EQ(whole.bitsPerPixel, depth == 16 ? 32 : depth);
    EXPECT_EQ(CountMismatches(whole, 0, 0, shown), 0);

    const DibImage block = capture->Crop(40, 100, 60, 60);
    EXPECT_EQ(block.bitsPerPixel, 24);
    EXPECT_EQ(block.width, 60);
    EXPECT_EQ(block.height, 60);
    EXPECT_EQ(CountMismatches(block, 40, 100, shown), 0);

    const DibImage pixel = capture->Crop(10, 10, 1, 1);
    EXPECT_EQ(PixelAt(pixel, 0, 0) & shown, PatternColor(10, 10) & shown);
}

// The full-screen shot reads the screen a band of rows at a time: every band, the last and
// shorter one included, lands where the region capture (one section) has it.
TEST(CaptureScreen, BandsMakeTheSamePictureAsOneCapture) {
    ASSERT_NO_FATAL_FAILURE(testing::AssertTheScreenAskedFor());
    PatternWindow window;
    const DibImage banded = CaptureScreenImage();
    const DibImage whole = ScreenBitmap::Capture()->ToDib();
    if (banded.bitsPerPixel == whole.bitsPerPixel) {
        EXPECT_EQ(banded.redMask, whole.redMask);
        EXPECT_EQ(banded.greenMask, whole.greenMask);
        EXPECT_EQ(banded.blueMask, whole.blueMask);
        EXPECT_TRUE(banded.pixels == whole.pixels);
    } else {
        // A 16-bit display: the region capture holds it at 32 bits.
        EXPECT_EQ(banded.bitsPerPixel, 16);
        EXPECT_EQ(whole.bitsPerPixel, 32);
        const uint32_t kept = KeptBits(banded);
        int differing = 0;
        for (int y = 0; y < banded.height; ++y) {
            for (int x = 0; x < banded.width; ++x) {
                differing += (PixelAt(banded, x, y) & kept) != (PixelAt(whole, x, y) & kept);
            }
        }
        EXPECT_EQ(differing, 0);
    }
    EXPECT_EQ(CountMismatches(banded, 0, 0, KeptBits(banded)), 0);
}

// Settings for ConvertToPng: Main.Save and Main.Directory, the rest first-run values.
void SaveCopiesTo(const std::string& folder, int save) {
    AllSettings settings = FirstRunSettings();
    settings.mainSave = save;
    settings.mainDirectory = folder;
    WriteAllSettings(settings);
}

DibImage SmallPicture() {
    DibImage image = DibImage::Create(5, 3, 24);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<uint8_t>(i * 37);
    }
    return image;
}

// The dated-copy tests run twice: under the machine's locale and under a Russian one (CMake).
TEST(DatedCopy, HoldsTheSameBytesAsTheHandOffFile) {
    AppDataSandbox sandbox;
    const std::string folder = sandbox.root() + "\\copies";  // missing, its parent exists
    SaveCopiesTo(folder, 1);

    ConvertToPng(SmallPicture());

    const std::string handOff = ReadFileBytes(sandbox.dataDir() + "temp~png.tk");
    ASSERT_GT(handOff.size(), 8u);
    EXPECT_EQ(handOff.substr(1, 3), "PNG");
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA((folder + "\\*.png").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "no dated copy in " << folder;
    ::FindClose(search);
    EXPECT_EQ(ReadFileBytes(folder + "\\" + found.cFileName), handOff);
}

TEST(ConvertToPng, KeepsNoCopyUnlessSaveIsExactlyOne) {
    AppDataSandbox sandbox;
    const std::string folder = sandbox.root() + "\\copies";
    SaveCopiesTo(folder, 2);

    ConvertToPng(SmallPicture());

    EXPECT_TRUE(FileExists(sandbox.dataDir() + "temp~png.tk"));
    EXPECT_EQ(::GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ConvertToPng, AFolderThatCannotBeMadeFailsAfterTheHandOffFile) {
    AppDataSandbox sandbox;
    SaveCopiesTo(sandbox.root() + "\\missing\\copies", 1);  // the parent is missing too

    EXPECT_THROW(ConvertToPng(SmallPicture()), ImageFileError);
    EXPECT_TRUE(FileExists(sandbox.dataDir() + "temp~png.tk"));
}

TEST(DatedCopy, NameIsTimeThenDateWithSeparatorsReplaced) {
    SYSTEMTIME before;
    ::GetLocalTime(&before);
    const std::string name = DatedCopyName();
    SYSTEMTIME after;
    ::GetLocalTime(&after);

    // Whatever the formats (a "/" in a short date too), nothing that a file name cannot hold
    // and no "." of them is left, and the name ends in ".png".
    ASSERT_GE(name.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 4), ".png");
    EXPECT_EQ(name.substr(0, name.size() - 4).find_first_of(":./\\*?\"<>|"), std::string::npos)
        << name;

    if (std::getenv("TARMIKON_EXPECT_RUSSIAN_LOCALE")) {
        // Russian formats: H:mm:ss (or HH:mm:ss) and dd.MM.yyyy, e.g. 14_05_09_19_06_2009.png.
        auto expected = [](const SYSTEMTIME& t, const char* hour) {
            char text[64];
            std::snprintf(text, sizeof text, hour, t.wHour);
            std::string name = text;
            std::snprintf(text, sizeof text, "_%02d_%02d_%02d_%02d_%04d.png", t.wMinute, t.wSecond,
                          t.wDay, t.wMonth, t.wYear);
            return name + text;
        };
        bool matched = false;
        for (const SYSTEMTIME& t : {before, after}) {
            matched = matched || name == expected(t, "%d") || name == expected(t, "%02d");
        }
        EXPECT_TRUE(matched) << name;
    }
}

}  // namespace
}  // namespace tarmikon
