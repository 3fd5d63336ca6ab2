/*
 * Turns pointer input into marks through three kinds of tool: two-point shapes, freehand strokes
 * and text. ToolFor picks a shared tool, whose Begin makes the mark with its points already in
 * place; Extend and Keeps then work on that mark. The tools hold nothing but their kind, so the
 * caller carries the mark between calls. Begin has to come first, because the later steps read the
 * first or last point without checking that there is one.
 */
#include "capture/markup/markup_tool.h"

#include <cstdlib>

namespace tarmikon {

namespace {

// Adding 48, half of 96, rounds to the nearest pixel: 3 at 120 DPI gives (360 + 48) / 96 = 4.
int Scaled(int pixels, unsigned dpi) {
    return static_cast<int>((static_cast<unsigned>(pixels) * dpi + 48) / 96);
}

// Every point starts at the press, so a two-point mark has no extent until Extend moves its end.
Mark NewMark(MarkKind kind, MarkPoint at, const MarkStyle& style, int pointCount) {
    Mark mark;
    mark.kind = kind;
    mark.colour = style.colour;
    mark.width = MarkWidthFor(kind, style.dpi);
    mark.points.assign(static_cast<size_t>(pointCount), at);
    return mark;
}

// Rectangle, arrow and pixelation: from the press to where the pointer is.
class TwoPointTool : public MarkupTool {
  public:
    explicit TwoPointTool(MarkKind kind) : kind_(kind) {}
    MarkKind Kind() const override { return kind_; }
    Mark Begin(MarkPoint at, const MarkStyle& style) const override {
        return NewMark(kind_, at, style, 2);
    }
    void Extend(Mark& mark, MarkPoint to) const override { mark.points.back() = to; }
    bool Keeps(const Mark& mark) const override {
        const MarkPoint a = mark.points.front(), b = mark.points.back();
        // An arrow may be level or upright, so its two distances are added: (2, 2) is kept, (3, 0)
        // is dropped.
        if (kind_ == MarkKind::Arrow) {
            return std::abs(a.x - b.x) + std::abs(a.y - b.y) >= 4;
        }
        // These shapes need both a width and a height.
        return a.x != b.x && a.y != b.y;
    }

  private:
    MarkKind kind_;
};

// Pen and marker: every point the pointer passes; a click leaves a dot.
class StrokeTool : public MarkupTool {
  public:
    explicit StrokeTool(MarkKind kind) : kind_(kind) {}
    MarkKind Kind() const override { return kind_; }
    Mark Begin(MarkPoint at, const MarkStyle& style) const override {
        return NewMark(kind_, at, style, 1);
    }
    void Extend(Mark& mark, MarkPoint to) const override {
        // Only the last point is compared, so a stroke may still cross or retrace itself.
        if (!(mark.points.back() == to)) {
            mark.points.push_back(to);
        }
    }
    bool Keeps(const Mark&) const override { return true; }

  private:
    MarkKind kind_;
};

// Text: the press places the text's top left; the keys type it (the editor adds them).
class TextTool : public MarkupTool {
  public:
    MarkKind Kind() const override { return MarkKind::Text; }
    Mark Begin(MarkPoint at, const MarkStyle& style) const override {
        return NewMark(MarkKind::Text, at, style, 1);
    }
    void Extend(Mark&, MarkPoint) const override {}
    bool Keeps(const Mark& mark) const override { return !mark.text.empty(); }
};

}  // namespace

int MarkWidthFor(MarkKind kind, unsigned dpi) {
    switch (kind) {
        case MarkKind::Marker:
            return Scaled(18, dpi);
        case MarkKind::Text:
            return Scaled(24, dpi);
        case MarkKind::Pixelate:
            return PixelBlockFor(dpi);
        // Rectangle, arrow and pen share this line width.
        default:
            return Scaled(3, dpi);
    }
}

const MarkupTool& ToolFor(MarkKind kind) {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const TwoPointTool rectangle(MarkKind::Rectangle);
    static const TwoPointTool arrow(MarkKind::Arrow);
    static const TwoPointTool pixelate(MarkKind::Pixelate);
    static const StrokeTool pen(MarkKind::Pen);
    static const StrokeTool marker(MarkKind::Marker);
    static const TextTool text;
    switch (kind) {
        case MarkKind::Rectangle:
            return rectangle;
        case MarkKind::Arrow:
            return arrow;
        case MarkKind::Pen:
            return pen;
        case MarkKind::Marker:
            return marker;
        case MarkKind::Text:
            return text;
        case MarkKind::Pixelate:
            return pixelate;
    }
    // Reached only by a value outside the cases above, since a reference must be returned.
    return rectangle;
}

}  // namespace tarmikon
