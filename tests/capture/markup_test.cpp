// The editor's portable parts: pixelation (every block one colour, its average, nothing of the
// picture left; the grid anchored at the picture's corner, so a part painted alone matches the
// whole), the undo and redo of marks, and what each tool makes of a press, moves and a release.

#include <gtest/gtest.h>

#include <vector>

#include "capture/markup/mark_history.h"
#include "capture/markup/markup_tool.h"
#include "capture/markup/pixelate.h"

namespace tarmikon {
namespace {

struct Picture {
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels[static_cast<size_t>(y) * w + x] = (uint32_t((x * 37 + y * 11) & 255) << 16) |
                                                         (uint32_t((x * y) & 255) << 8) |
                                                         uint32_t((x ^ (y * 3)) & 255);
            }
        }
    }
    PixelView View() { return PixelView{pixels.data(), width, height, size_t(width), 0, 0}; }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    int width, height;
    std::vector<uint32_t> pixels;
};

TEST(PixelatedArea, GrowsToWholeBlocksWithinThePicture) {
    struct Case {
        PixelRect dragged;
        PixelRect area;
    };
    const Case cases[] = {
        {{13, 7, 31, 20}, {10, 0, 40, 20}},  // grown outwards to the grid of 10
        {{0, 0, 10, 10}, {0, 0, 10, 10}},    // one whole block stays as it is
        {{95, 45, 100, 50}, {90, 40, 100, 50}},
        {{95, 45, 99, 49}, {90, 40, 100, 50}},  // the picture's edge cuts the grid (100 x 50)
        {{5, 5, 5, 9}, {}},                     // nothing dragged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelatedArea(c.dragged, 10, 100, 50), c.area)
            << c.dragged.left << "," << c.dragged.top << " " << c.dragged.right << ","
            << c.dragged.bottom;
    }
}

TEST(Pixelate, EveryBlockIsTheAverageOfItsPixelsAndNothingElseChanges) {
    Picture original(64, 48);
    Picture picture = original;
    const PixelRect area = PixelatedArea({9, 3, 41, 29}, 8, 64, 48);
    ASSERT_EQ(area, (PixelRect{8, 0, 48, 32}));
    Pixelate(picture.View(), picture.View(), area, {0, 0, 64, 48}, 8);
    for (int by = 0; by < 48; by += 8) {
        for (int bx = 0; bx < 64; bx += 8) {
            const bool inside = bx >= 8 && bx < 48 && by < 32;
            uint64_t sum[3] = {};
            for (int y = by; y < by + 8; ++y) {
                for (int x = bx; x < bx + 8; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += (original.At(x, y) >> (8 * c)) & 255;
                    }
                    if (!inside) {
                        ASSERT_EQ(picture.At(x, y), original.At(x, y)) << x << "," << y;
                    } else {
                        ASSERT_EQ(picture.At(x, y), picture.At(bx, by)) << x << "," << y;
                    }
                }
            }
            if (inside) {
                uint32_t mean = 0;
                for (int c = 0; c < 3; ++c) {
                    mean |= uint32_t((sum[c] + 32) / 64) << (8 * c);
                }
                EXPECT_EQ(picture.At(bx, by), mean) << bx << "," << by;
            }
        }
    }
}

TEST(Pixelate, APartPaintedAloneIsThatPartOfTheWhole) {
    // The overlay paints what changes, a strip at a time, into a small picture of its own.
    Picture source(60, 40);
    Picture whole = source;
    const PixelRect area = PixelatedArea({3, 3, 57, 37}, 10, 60, 40);
    Pixelate(source.View(), whole.View(), area, {0, 0, 60, 40}, 10);
    const PixelRect part{17, 6, 44, 23};
    std::vector<uint32_t> strip(27 * 17, 0);
    const PixelView partView{strip.data(), 27, 17, 27, part.left, part.top};
    Pixelate(source.View(), partView, area, {0, 0, 60, 40}, 10);
    for (int y = part.top; y < part.bottom; ++y) {
        for (int x = part.left; x < part.right; ++x) {
            ASSERT_EQ(*partView.At(x, y), whole.At(x, y)) << x << "," << y;
        }
    }
}

TEST(PixelBlockFor, IsAtLeastEightAndScalesWithTheDpi) {
    EXPECT_EQ(PixelBlockFor(96), 10);
    EXPECT_EQ(PixelBlockFor(144), 15);
    EXPECT_EQ(PixelBlockFor(192), 20);
    EXPECT_EQ(PixelBlockFor(72), 8);
}

Mark MarkAt(int x) {
    Mark mark;
    mark.points = {{x, x}, {x + 5, x + 5}};
    return mark;
}

TEST(MarkHistory, UndoAndRedoWalkTheStackAndANewMarkEndsTheRedo) {
    MarkHistory history;
    EXPECT_FALSE(history.Undo());
    history.Add(MarkAt(1));
    history.Add(MarkAt(2));
    history.Add(MarkAt(3));
    EXPECT_TRUE(history.Undo());
    EXPECT_TRUE(history.Undo());
    EXPECT_EQ(history.Marks(), (std::vector<Mark>{MarkAt(1)}));
    EXPECT_TRUE(history.Redo());
    EXPECT_EQ(history.Marks(), (std::vector<Mark>{MarkAt(1), MarkAt(2)}));
    history.Add(MarkAt(4));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_FALSE(history.Redo());
    EXPECT_EQ(history.Marks(), (std::vector<Mark>{MarkAt(1), MarkAt(2), MarkAt(4)}));
}

TEST(MarkupTool, EachToolMakesItsMarkFromPressMovesAndRelease) {
    struct Case {
        MarkKind kind;
        std::vector<MarkPoint> moves;
        size_t points;  // of the mark after the moves
        int width;      // at 144 DPI: 3, 18, 24 and 10 (the pixel block) at 96, scaled
        bool kept;      // by the release
    };
    const Case cases[] = {
        {MarkKind::Rectangle, {{20, 30}, {40, 50}}, 2, 5, true},
        {MarkKind::Rectangle, {{40, 10}}, 2, 5, false},  // along one row: no rectangle
        {MarkKind::Arrow, {{30, 30}, {60, 12}}, 2, 5, true},
        {MarkKind::Arrow, {{11, 11}}, 2, 5, false},  // too short for a head
        {MarkKind::Pixelate, {{50, 50}}, 2, 15, true},
        {MarkKind::Pen, {{12, 10}, {12, 10}, {20, 14}}, 3, 5, true},
        {MarkKind::Pen, {}, 1, 5, true},  // a click leaves a dot
        {MarkKind::Marker, {{30, 10}, {50, 10}}, 3, 27, true},
        {MarkKind::Text, {{50, 50}}, 1, 36, false},  // no text typed yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const MarkupTool& tool = ToolFor(c.kind);
        Mark mark = tool.Begin({10, 10}, MarkStyle{0x123456, 144});
        for (const MarkPoint& to : c.moves) {
            tool.Extend(mark, to);
        }
        EXPECT_EQ(mark.points.size(), c.points);
        EXPECT_EQ(mark.points.front(), (MarkPoint{10, 10}));
        EXPECT_EQ(mark.colour, 0x123456u);
        EXPECT_EQ(mark.kind, c.kind);
        EXPECT_EQ(mark.width, c.width);
        EXPECT_EQ(tool.Keeps(mark), c.kept);
    }
}

}  // namespace
}  // namespace tarmikon
