// The region overlay under a real X server, driven as a person drives it: a window painted with
// a known picture covers the screen, the overlay shows over its capture, and xdotool presses,
// drags and releases the real pointer (tests/screen/with-x-hands.sh). The picture handed on must
// be exactly the dragged block of the screen, written as the hand-off bitmap at 24 bits; a click,
// a drag along one line and Escape hand nothing on; a failed write leaves the overlay open; a
// picture of the X screen in mid-drag shows the veil and the dotted red rectangle.
// Also the overlay's cursor, read back from the program's resources.

#include "capture/pick_out_form_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture/bmp_file.h"
#include "capture/png_image.h"
#include "resources/resource_ids.h"
#include "screen/asked_screen.h"
#include "screen/pattern_window.h"
#include "screen/x_hands.h"
#include "screen/xwd_image.h"
#include "shell/window_driving.h"
#include "storage/app_data_sandbox.h"

namespace tarmikon {
namespace {

using testing::AppDataSandbox;
using testing::FileExists;
using testing::MessageBoxAnswerer;
using testing::PatternColor;
using testing::PatternWindow;
using testing::PumpUntil;
using testing::XHands;

std::string Text(int number) {
    return std::to_string(number);
}

// The colour of pixel (x, y) of a 24-bit DIB as 0x00RRGGBB.
uint32_t PixelAt(const DibImage& image, int x, int y) {
    const uint8_t* p = image.rowFromTop(y) + static_cast<size_t>(x) * 3;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

int Channel(uint32_t colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
}

// Whether `got` is `colour` under the veil: every channel c about 120 + 135/255 c.
bool IsVeiled(uint32_t got, uint32_t colour, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int want = (120 * 255 + 135 * Channel(colour, shift) + 127) / 255;
        if (std::abs(Channel(got, shift) - want) > tolerance) {
            return false;
        }
    }
    return true;
}

bool IsNear(uint32_t got, uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(Channel(got, shift) - Channel(want, shift)) > tolerance) {
            return false;
        }
    }
    return true;
}

// The colour of the X screen at (x, y), read through the screen's device context.
uint32_t ScreenPixel(int x, int y) {
    WindowDc screen(nullptr);
    const COLORREF c = ::GetPixel(screen.get(), x, y);
    return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

// The display's depth, read once: it stays for the run.
int DisplayDepth() {
    static const int depth = [] {
        WindowDc screen(nullptr);
        return ::GetDeviceCaps(screen.get(), BITSPIXEL);
    }();
    return depth;
}

// `rgb` as the display can hold it: on a 16-bit display only the top 5, 6 and 5 bits of red,
// green and blue are kept, however a reader widens them again.
uint32_t AtDisplayDepth(uint32_t rgb) {
    return DisplayDepth() >= 24 ? rgb : rgb & 0xF8FCF8;
}

bool SameOnDisplay(uint32_t got, uint32_t want) {
    return AtDisplayDepth(got) == AtDisplayDepth(want);
}

// How far a veiled channel may stray: a 16-bit display rounds the blend to its own steps.
int VeilTolerance() {
    return DisplayDepth() >= 24 ? 3 : 12;
}

class PickOutFormTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // As the program's manifest declares: the overlay works in the display's own pixels.
        ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        pattern_ = new PatternWindow();
        reference_ = ScreenBitmap::Capture().release();
        form_ = new TPickOutForm([](DibImage shot) { shots_.push_back(std::move(shot)); });
    }
    static void TearDownTestSuite() {
        delete form_;
        delete reference_;
        delete pattern_;
    }

    void SetUp() override {
        ASSERT_TRUE(XHands::Available()) << "run through tests/screen/with-x-hands.sh";
        ASSERT_NO_FATAL_FAILURE(testing::AssertTheScreenAskedFor());
        shots_.clear();
    }
    void TearDown() override {
        form_->Close();
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    // Shows the overlay over a fresh capture and waits until its veil is on the X screen.
    static void Open() {
        // The pattern is back on the X screen where an earlier overlay was.
        ASSERT_TRUE(PumpUntil(
            [] {
                for (POINT at : {POINT{70, 130}, POINT{400, 300}, POINT{250, 120}, POINT{7, 5},
                                 POINT{901, 633}, POINT{600, 420}}) {
                    const DibImage want = reference_->Crop(at.x, at.y, 1, 1);
                    if (!IsNear(ScreenPixel(at.x, at.y), PixelAt(want, 0, 0),
                                DisplayDepth() >= 24 ? 0 : 8)) {
                        return false;
                    }
                }
                return true;
            },
            std::chrono::seconds(10)))
            << "the screen does not show the pattern";
        ASSERT_TRUE(form_->Show(ScreenBitmap::Capture()));
        const int tolerance = VeilTolerance();
        ASSERT_TRUE(PumpUntil(
            [&] {
                return IsVeiled(ScreenPixel(7, 5), PatternColor(7, 5), tolerance) &&
                       IsVeiled(ScreenPixel(901, 633), PatternColor(901, 633), tolerance);
            },
            std::chrono::seconds(10)))
            << "the veil did not show";
    }

    // Presses `button` at `from`, moves through the middle to `to` and releases there.
    static bool Drag(POINT from, POINT to, int button = 1) {
        return XHands::Xdotool({"mousemove", Text(from.x), Text(from.y), "mousedown", Text(button),
                                "mousemove", Text((from.x + to.x) / 2), Text((from.y + to.y) / 2),
                                "mousemove", Text(to.x), Text(to.y), "mouseup", Text(button)});
    }

    static bool WaitClosed() {
        return PumpUntil([] { return !form_->IsOpen(); }, std::chrono::seconds(10));
    }

    // Checks that the one shot handed on is the block at (left, top) of the screen, pixel for
    // pixel, at 24 bits, and that the hand-off bitmap holds the same picture.
    void ExpectShotOfBlock(int left, int top, int width, int height) {
        ASSERT_EQ(shots_.size(), 1u);
        const DibImage& shot = shots_[0];
        EXPECT_EQ(shot.bitsPerPixel, 24);
        ASSERT_EQ(shot.width, width);
        ASSERT_EQ(shot.height, height);
        const DibImage screen = reference_->Crop(left, top, width, height);
        EXPECT_TRUE(shot.pixels == screen.pixels) << "not the block of the screen";
        if (DisplayDepth() >= 24) {
            int mismatches = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    mismatches += PixelAt(shot, x, y) != PatternColor(left + x, top + y);
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
        const DibImage written = LoadBmp(BitmapHandOffPath());
        EXPECT_EQ(written.bitsPerPixel, 24);
        EXPECT_EQ(written.width, width);
        EXPECT_EQ(written.height, height);
        EXPECT_TRUE(written.pixels == shot.pixels) << "the hand-off bitmap differs";
    }

    void ExpectClosedWithoutShot() {
        EXPECT_FALSE(form_->IsOpen());
        EXPECT_FALSE(::IsWindowVisible(form_->handle()));
        EXPECT_NE(::GetCapture(), form_->handle());
        EXPECT_TRUE(shots_.empty());
        EXPECT_FALSE(FileExists(BitmapHandOffPath()));
    }

    AppDataSandbox sandbox_;

    static inline PatternWindow* pattern_ = nullptr;
    static inline ScreenBitmap* reference_ = nullptr;  // the screen as the pattern shows it
    static inline TPickOutForm* form_ = nullptr;
    static inline std::vector<DibImage> shots_;
};

struct DragCase {
    const char* name;
    POINT from, to;
    int button;
    RECT block;  // the picture expected: left, top, right and bottom (excluded)
};

TEST_F(PickOutFormTest, EveryDirectionAndButtonHandsOnTheUprightBlock) {
    const DragCase cases[] = {
        {"down and right", {40, 100}, {100, 160}, 1, {40, 100, 100, 160}},
        {"up and left", {100, 160}, {40, 100}, 1, {40, 100, 100, 160}},
        {"down and left", {100, 100}, {40, 160}, 1, {40, 100, 100, 160}},
        {"up and right", {40, 160}, {100, 100}, 1, {40, 100, 100, 160}},
        {"right button", {300, 200}, {517, 411}, 3, {300, 200, 517, 411}},
        {"middle button", {517, 411}, {300, 200}, 2, {300, 200, 517, 411}},
        {"one pixel", {10, 10}, {11, 11}, 1, {10, 10, 11, 11}},
    };
    for (const DragCase& drag : cases) {
        SCOPED_TRACE(drag.name);
        shots_.clear();
        ::DeleteFileW(BitmapHandOffPath().c_str());
        Open();
        ASSERT_TRUE(Drag(drag.from, drag.to, drag.button));
        ASSERT_TRUE(WaitClosed());
        EXPECT_FALSE(::IsWindowVisible(form_->handle()));
        EXPECT_NE(::GetCapture(), form_->handle());
        ExpectShotOfBlock(drag.block.left, drag.block.top, drag.block.right - drag.block.left,
                          drag.block.bottom - drag.block.top);
    }
}

TEST_F(PickOutFormTest, ClickLineDragAndEscapeCloseWithoutShot) {
    struct Leave {
        const char* name;
        std::vector<std::string> input;
    };
    const Leave cases[] = {
        {"click", {"mousemove", "200", "200", "click", "1"}},
        {"one column",
         {"mousemove", "200", "200", "mousedown", "1", "mousemove", "200", "300", "mouseup", "1"}},
        {"one row",
         {"mousemove", "200", "200", "mousedown", "3", "mousemove", "350", "200", "mouseup", "3"}},
        {"escape", {"mousemove", "200", "200", "key", "Escape"}},
        // Escape in mid-drag ends the drag and gives the mouse back; the release comes later.
        {"escape while dragging",
         {"mousemove", "200", "200", "mousedown", "1", "mousemove", "300", "300", "key", "Escape"}},
    };
    for (const Leave& leave : cases) {
        SCOPED_TRACE(leave.name);
        Open();
        ASSERT_TRUE(XHands::Xdotool(leave.input));
        ASSERT_TRUE(WaitClosed());
        ExpectClosedWithoutShot();
        ASSERT_TRUE(XHands::Xdotool({"mouseup", "1"}));
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_TRUE(shots_.empty());
    }
}

TEST_F(PickOutFormTest, FailedWriteIsShownAndTheOverlayStaysForAnotherDrag) {
    // A folder where the hand-off bitmap should go: the write cannot put the file in its place.
    const std::filesystem::path path = BitmapHandOffPath();
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
    MessageBoxAnswerer watch(L"Tarmikon");
    Open();

    ASSERT_TRUE(Drag({60, 70}, {260, 170}));
    ASSERT_TRUE(PumpUntil([&] { return watch.answered() > 0; }, std::chrono::seconds(10)))
        << "no error was shown";
    ASSERT_EQ(watch.answered(), 1u);
    EXPECT_NE(watch.boxes()[0].text.find("temp~bmp.tk"), std::string::npos)
        << watch.boxes()[0].text;
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(form_->IsOpen());
    EXPECT_TRUE(::IsWindowVisible(form_->handle()));
    EXPECT_NE(::GetCapture(), form_->handle());
    EXPECT_TRUE(shots_.empty());
    EXPECT_FALSE(FileExists(path.native() + L".new")) << "a half-done write was left behind";

    // The way is free again: the next drag over the same capture hands its block on.
    ASSERT_TRUE(::RemoveDirectoryW(path.c_str()));
    ASSERT_TRUE(Drag({260, 170}, {60, 70}));
    ASSERT_TRUE(WaitClosed());
    ExpectShotOfBlock(60, 70, 200, 100);
    EXPECT_EQ(watch.answered(), 1u);
}

// A picture of the X screen in mid-drag, saved under build/ for people to look at. Colours are
// compared as the display holds them (16 or 24 bits).
TEST_F(PickOutFormTest, MidDragScreenShowsVeilAndDottedRedRectangleUnveiledInside) {
    const POINT from{200, 150};
    const POINT to{520, 390};
    Open();
    // On the way, the rectangle grows, crosses the start point both ways and shrinks: what it
    // leaves behind must be veiled again. Each step is seen by the overlay before the next.
    ASSERT_TRUE(XHands::Xdotool({"mousemove", Text(from.x), Text(from.y), "mousedown", "1"}));
    const POINT path[] = {{640, 470}, {90, 60},   {150, 400}, {700, 100},
                          {360, 300}, {380, 330}, {520, 390}};
    for (const POINT& at : path) {
        ASSERT_TRUE(XHands::Xdotool({"mousemove", Text(at.x), Text(at.y)}));
        ASSERT_TRUE(PumpUntil(
            [&] {
                const POINT current = form_->State().current;
                return current.x == at.x && current.y == at.y &&
                       !::GetUpdateRect(form_->handle(), nullptr, FALSE);
            },
            std::chrono::seconds(10)))
            << "the overlay did not follow to " << at.x << "," << at.y;
    }
    // Until the last rectangle is on the X screen.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return SameOnDisplay(ScreenPixel(to.x - 5, to.y - 5), PatternColor(to.x - 5, to.y - 5));
        },
        std::chrono::seconds(10)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));

    const char* binary = std::getenv("TARMIKON_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const std::string name =
        "overlay-mid-drag-" + Text(static_cast<int>(::GetDpiForSystem())) + "dpi";
    const std::string xwdPath = std::string(binary) + "/screenshots/" + name + ".xwd";
    ::CreateDirectoryA(testing::WinePath(std::string(binary) + "/screenshots").c_str(), nullptr);
    ASSERT_TRUE(XHands::Xwd(xwdPath));
    ASSERT_TRUE(XHands::Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(WaitClosed());

    const testing::XwdImage picture =
        testing::ParseXwd(testing::ReadFileBytes(testing::WinePath(xwdPath)));
    ASSERT_EQ(picture.width, pattern_->width());
    ASSERT_EQ(picture.height, pattern_->height());

    // Outside the rectangle: the veil, everywhere.
    int unveiledOutside = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const bool inRectangle = x >= from.x && x < to.x && y >= from.y && y < to.y;
            if (!inRectangle && !IsVeiled(picture.at(x, y), PatternColor(x, y), VeilTolerance())) {
                ++unveiledOutside;
            }
        }
    }
    EXPECT_EQ(unveiledOutside, 0);
    // Inside: the capture itself.
    int wrongInside = 0;
    for (int y = from.y + 1; y < to.y - 1; ++y) {
        for (int x = from.x + 1; x < to.x - 1; ++x) {
            wrongInside += !SameOnDisplay(picture.at(x, y), PatternColor(x, y));
        }
    }
    EXPECT_EQ(wrongInside, 0);
    // The outline: red dots with the capture between them, on all four sides.
    const uint32_t red = 0xFF0000;
    struct Side {
        const char* name;
        int x, y, dx, dy, length;
        int outX, outY;  // the step from the side to the pixels just outside it
    };
    const Side sides[] = {
        {"top", from.x, from.y, 1, 0, to.x - from.x, 0, -1},
        {"bottom", from.x, to.y - 1, 1, 0, to.x - from.x, 0, 1},
        {"left", from.x, from.y, 0, 1, to.y - from.y, -1, 0},
        {"right", to.x - 1, from.y, 0, 1, to.y - from.y, 1, 0},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        int dots = 0;
        int gaps = 0;
        int other = 0;
        int redOutside = 0;
        for (int i = 0; i < side.length; ++i) {
            const int x = side.x + side.dx * i;
            const int y = side.y + side.dy * i;
            const uint32_t got = picture.at(x, y);
            const bool isRed = SameOnDisplay(got, red);
            const bool isCapture = SameOnDisplay(got, PatternColor(x, y));
            dots += isRed;
            gaps += !isRed && isCapture;
            other += !isRed && !isCapture;
            redOutside += SameOnDisplay(picture.at(x + side.outX, y + side.outY), red);
        }
        EXPECT_GT(dots, side.length / 3);
        EXPECT_GT(gaps, side.length / 3);
        EXPECT_EQ(other, 0);
        EXPECT_EQ(redOutside, 0) << "the outline is wider than one pixel";
    }

    // For people to look at.
    DibImage png = DibImage::Create(picture.width, picture.height, 24);
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = png.rowFromTop(y);
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.at(x, y);
            row[x * 3] = static_cast<uint8_t>(c);
            row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
        }
    }
    PngImage file;
    file.Assign(std::move(png));
    file.SaveToFile(testing::WinePath(std::string(binary) + "/screenshots/" + name + ".png"));
    ::DeleteFileA(testing::WinePath(xwdPath).c_str());
}

// The cursor as compiled into the program: its image bits, pixel (x, y) from the top, as
// blue, green, red, alpha.
struct CursorBits {
    const uint8_t* image = nullptr;
    int xHot = -1, yHot = -1, width = 0, height = 0, bits = 0;
    const uint8_t* at(int x, int y) const {
        return image + 40 + (static_cast<size_t>(height / 2 - 1 - y) * width + x) * 4;
    }
};

CursorBits ReadCursorResource() {
    CursorBits cursor;
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC group =
        ::FindResourceW(module, MAKEINTRESOURCEW(IDC_PICK_OUT_CROSS), RT_GROUP_CURSOR);
    if (group == nullptr) {
        return cursor;
    }
    auto* directory = static_cast<BYTE*>(::LockResource(::LoadResource(module, group)));
    const int id = ::LookupIconIdFromDirectoryEx(directory, FALSE, 32, 32, LR_DEFAULTCOLOR);
    const HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_CURSOR);
    if (image == nullptr) {
        return cursor;
    }
    auto* data = static_cast<const uint8_t*>(::LockResource(::LoadResource(module, image)));
    // Each cursor image starts with its hot spot, then the bitmap.
    cursor.xHot = data[0] | data[1] << 8;
    cursor.yHot = data[2] | data[3] << 8;
    cursor.image = data + 4;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(cursor.image);
    cursor.width = header->biWidth;
    cursor.height = header->biHeight;  // colour and mask
    cursor.bits = header->biBitCount;
    return cursor;
}

TEST(PickOutCursor, CrossHairOfWhiteLinesWithOutlineAndShadowAtItsHotSpot) {
    // As the system loads it.
    const HCURSOR loaded = static_cast<HCURSOR>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                             MAKEINTRESOURCEW(IDC_PICK_OUT_CROSS),
                                                             IMAGE_CURSOR, 32, 32, 0));
    ASSERT_NE(loaded, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(loaded, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 15u);
    EXPECT_EQ(info.yHotspot, 14u);
    ASSERT_NE(info.hbmColor, nullptr);
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyCursor(loaded);

    // Its bits.
    const CursorBits cursor = ReadCursorResource();
    ASSERT_NE(cursor.image, nullptr);
    EXPECT_EQ(cursor.xHot, 15);
    EXPECT_EQ(cursor.yHot, 14);
    ASSERT_EQ(cursor.width, 32);
    ASSERT_EQ(cursor.height, 64);
    ASSERT_EQ(cursor.bits, 32);
    auto white = [&](int x, int y) {
        const uint8_t* p = cursor.at(x, y);
        return p[3] == 255 && p[0] == p[1] && p[1] == p[2] && p[0] >= 239;
    };
    auto outline = [&](int x, int y) {
        const uint8_t* p = cursor.at(x, y);
        return p[3] == 255 && p[2] == 31 && p[1] == 34 && p[0] == 51;
    };
    auto alpha = [&](int x, int y) { return static_cast<int>(cursor.at(x, y)[3]); };
    for (int y = 4; y <= 24; ++y) {
        EXPECT_TRUE(white(15, y)) << "vertical line, row " << y;
        if (y != 14) {
            EXPECT_TRUE(outline(14, y) && outline(16, y)) << "vertical edges, row " << y;
        }
    }
    for (int x = 5; x <= 25; ++x) {
        EXPECT_TRUE(white(x, 14)) << "horizontal line, column " << x;
        if (x != 15) {
            EXPECT_TRUE(outline(x, 13) && outline(x, 15)) << "horizontal edges, column " << x;
        }
    }
    // Shaded from the top and left ends to the bottom and right ends.
    EXPECT_EQ(cursor.at(15, 4)[0], 255);
    EXPECT_EQ(cursor.at(15, 24)[0], 239);
    EXPECT_EQ(cursor.at(5, 14)[0], 255);
    EXPECT_EQ(cursor.at(25, 14)[0], 239);
    // Caps, and half-transparent cap corners.
    for (POINT cap : {POINT{15, 3}, POINT{15, 25}, POINT{4, 14}, POINT{26, 14}}) {
        EXPECT_TRUE(outline(cap.x, cap.y)) << cap.x << "," << cap.y;
    }
    for (POINT corner : {POINT{14, 3}, POINT{16, 3}, POINT{4, 13}, POINT{4, 15}}) {
        EXPECT_GT(alpha(corner.x, corner.y), 0);
        EXPECT_LT(alpha(corner.x, corner.y), 255);
    }
    // The white runs through the crossing.
    EXPECT_TRUE(white(14, 14) && white(16, 14) && white(15, 13) && white(15, 15));
    // The shadow: black, at most 73, right of and below the cross only, up to four pixels.
    int shadowPixels = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = cursor.at(x, y);
            const bool onCross = (x >= 14 && x <= 16 && y >= 3 && y <= 25) ||
                                 (y >= 13 && y <= 15 && x >= 4 && x <= 26);
            if (onCross || p[3] == 0) {
                continue;
            }
            ++shadowPixels;
            EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] <= 73) << x << "," << y;
            const bool besideVertical = x > 16 && x <= 20 && y >= 3 && y <= 29;
            const bool belowHorizontal = y > 15 && y <= 19 && x >= 4 && x <= 30;
            const bool besideCaps = (x > 26 && x <= 30 && y >= 13 && y <= 19) ||
                                    (y > 25 && y <= 29 && x >= 14 && x <= 20);
            EXPECT_TRUE(besideVertical || belowHorizontal || besideCaps) << x << "," << y;
        }
    }
    EXPECT_GT(shadowPixels, 50);
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(10, 10), 0);  // above and left of the cross: nothing
    EXPECT_EQ(alpha(31, 14), 0);  // beyond the shadow's reach
}

}  // namespace
}  // namespace tarmikon
