#pragma once
// A mark drawn on the frozen picture in the editor: plain data (what kind, where, in which
// colour), drawn onto a picture only when it is shown or the marked picture is made.

#include <cstdint>
#include <string>
#include <vector>

namespace tarmikon {

enum class MarkKind {
    Rectangle,  // an outline between two corners
    Arrow,      // a line from the first point with a head at the second
    Pen,        // a free line through every point
    Marker,     // a broad translucent line through every point
    Text,       // a line of text whose top left is the first point
    Pixelate,   // the blocks between two corners replaced by their averages
};

struct MarkPoint {
    int x = 0;
    int y = 0;
    bool operator==(const MarkPoint&) const = default;
};

// Places are picture (= screen) pixels; sizes are pixels at the DPI the mark was drawn at.
struct Mark {
    MarkKind kind = MarkKind::Rectangle;
    uint32_t colour = 0xFF0000;  // 0xRRGGBB
    int width = 3;               // the line's width; the text's height; the pixel block's side
    std::vector<MarkPoint> points;
    std::wstring text;

    bool operator==(const Mark&) const = default;
};

// The block side of a pixelation at `dpi`: 10 pixels at 96 DPI, scaled, never below 8.
int PixelBlockFor(unsigned dpi);

}  // namespace tarmikon
