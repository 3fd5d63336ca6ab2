/*
 * Draws marks into a 32-bit DIB section and works out which rectangles of the picture they
 * concern. DrawMark cuts the clip to the canvas and then takes one of two paths: rectangles,
 * pixelations and markers are limited to that part by their own arithmetic, while arrows, pen
 * lines and text are drawn by GDI under a clip region. Pixels are also read and written directly,
 * so GDI's queued drawing must be flushed before such access. MarkCoverage needs no canvas, and
 * MarkBounds merges its rectangles into one.
 */
#include "capture/markup/mark_canvas_win.h"

#include <algorithm>
#include <cmath>

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

// The marker's colour over the picture: 110/255 of it.
constexpr uint32_t kMarkerAlpha = 110;

// The box around the points, widened by `margin`; `points` must not be empty. Right and bottom are
// excluded, hence the + 1: (10, 10) and (20, 15) with margin 2 give left 8, top 8, right 23,
// bottom 18.
PixelRect Around(const std::vector<MarkPoint>& points, int margin) {
    PixelRect box{points.front().x, points.front().y, points.front().x + 1, points.front().y + 1};
    for (const MarkPoint& p : points) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x + 1);
        box.bottom = std::max(box.bottom, p.y + 1);
    }
    return {box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
}

// The corners of a two-point mark as a rectangle, right and bottom excluded.
PixelRect Corners(const Mark& mark) {
    // Taking the minimum and maximum lets the mark be dragged in any direction. Two corners on the
    // same row or column give an empty rectangle.
    const MarkPoint a = mark.points.front();
    const MarkPoint b = mark.points.back();
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The four edges of a rectangle mark, `width` pixels thick inside its corners.
std::vector<PixelRect> RectangleEdges(const Mark& mark) {
    const PixelRect r = Corners(mark);
    if (r.Empty()) {
        return {};
    }
    // The thickness stops at half the shorter side, rounded up, so a small rectangle becomes
    // solid. With width 8 in a 10 x 5 rectangle, w is 3: top and bottom overlap by one row, and
    // the side edges come out empty, which DrawMark skips.
    const int w =
        std::max(1, std::min({mark.width, (r.right - r.left + 1) / 2, (r.bottom - r.top + 1) / 2}));
    return {{r.left, r.top, r.right, r.top + w},
            {r.left, r.bottom - w, r.right, r.bottom},
            {r.left, r.top + w, r.left + w, r.bottom - w},
            {r.right - w, r.top + w, r.right, r.bottom - w}};
}

// The arrow's head: length and half width for a line of `width`.
int HeadLength(int width) {
    return 4 * width + 8;
}

void DrawArrow(HDC dc, const Mark& mark) {
    const MarkPoint from = mark.points.front();
    const MarkPoint to = mark.points.back();
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    // Equal points have no direction, and the divisions below would divide by zero.
    if (length < 1) {
        return;
    }
    const double ux = dx / length, uy = dy / length;
    // A line shorter than its head shrinks the head to fit, leaving only the triangle.
    const double head = std::min<double>(HeadLength(mark.width), length);
    const double half = head * 0.5;
    // The shaft ends at the base of the head, so that the end of a thick line does not stick out
    // past the tip.
    const POINT base{static_cast<LONG>(std::lround(to.x - ux * head)),
                     static_cast<LONG>(std::lround(to.y - uy * head))};
    UniquePen pen(::CreatePen(PS_SOLID, mark.width, ToColorRef(mark.colour)));
    UniqueBrush brush(::CreateSolidBrush(ToColorRef(mark.colour)));
    if (!pen || !brush) {
        ThrowLastError("Cannot draw an arrow");
    }
    // Declared after the pen and brush, so these selections are destroyed before the objects they
    // refer to.
    SelectedObject withPen(dc, pen.get());
    SelectedObject withBrush(dc, brush.get());
    ::MoveToEx(dc, from.x, from.y, nullptr);
    ::LineTo(dc, base.x, base.y);
    // (-uy, ux) is the direction turned by a right angle. An arrow of width 3 from (0, 0) to (100,
    // 0) has a head of 20, so its base is (80, 0) and its other corners are (80, 10) and (80,
    // -10).
    const POINT triangle[3] = {{to.x, to.y},
                               {static_cast<LONG>(std::lround(base.x - uy * half)),
                                static_cast<LONG>(std::lround(base.y + ux * half))},
                               {static_cast<LONG>(std::lround(base.x + uy * half)),
                                static_cast<LONG>(std::lround(base.y - ux * half))}};
    // Polygon also outlines with the selected pen; one pixel keeps the head from growing by the
    // shaft's thickness.
    UniquePen thin(::CreatePen(PS_SOLID, 1, ToColorRef(mark.colour)));
    SelectedObject withThin(dc, thin.get());
    ::Polygon(dc, triangle, 3);
}

void DrawStroke(HDC dc, const Mark& mark) {
    UniquePen pen(::CreatePen(PS_SOLID, mark.width, ToColorRef(mark.colour)));  // round ends
    if (!pen) {
        ThrowLastError("Cannot draw a line");
    }
    SelectedObject withPen(dc, pen.get());
    std::vector<POINT> points;
    for (const MarkPoint& p : mark.points) {
        points.push_back(POINT{p.x, p.y});
    }
    if (points.size() == 1) {
        points.push_back(points.front());  // a click leaves a dot
    }
    ::Polyline(dc, points.data(), static_cast<int>(points.size()));
}

// The marker: the stroke drawn white on black in a mask of the part to paint, then the colour
// laid over the canvas at constant alpha wherever the mask is white, so that the overlaps of
// the line are no darker than the rest of it.
void DrawMarker(const MarkCanvas& canvas, const Mark& mark, const PixelRect& part) {
    // The mask covers exactly `part` and uses the same picture points, so the stroke is drawn with
    // its coordinates unchanged.
    MarkCanvas mask(part);
    const RECT all{part.left, part.top, part.right, part.bottom};
    ::FillRect(mask.dc(), &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    Mark white = mark;
    white.colour = 0xFFFFFF;
    DrawStroke(mask.dc(), white);
    ::GdiFlush();
    const uint32_t c = mark.colour;
    const uint32_t red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
    auto blend = [](uint32_t under, uint32_t over) {
        // Adding 127 rounds to the nearest value. Yellow over white keeps red and green at 255 and
        // takes blue to (255 * 145 + 127) / 255 = 145.
        return (under * (255 - kMarkerAlpha) + over * kMarkerAlpha + 127) / 255;
    };
    const PixelView& target = canvas.view();
    // The loop writes without a bounds check of its own: `part` must lie inside the canvas, as the
    // intersection in DrawMark ensures.
    for (int y = part.top; y < part.bottom; ++y) {
        const uint32_t* m = mask.view().At(part.left, y);
        uint32_t* p = target.At(part.left, y);
        for (int x = 0; x < part.right - part.left; ++x) {
            // The mask holds only black and white, so one channel tells whether the stroke covers
            // the pixel.
            if (m[x] & 0xFF) {
                const uint32_t v = p[x];
                p[x] = (blend((v >> 16) & 0xFF, red) << 16) | (blend((v >> 8) & 0xFF, green) << 8) |
                       blend(v & 0xFF, blue);
            }
        }
    }
}

void DrawText(HDC dc, const Mark& mark) {
    if (mark.text.empty()) {
        return;
    }
    UniqueFont font = MarkFont(mark.width);
    SelectedObject withFont(dc, font.get());
    // Without this, GDI would fill the cells behind the letters with the background colour.
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = ::SetTextColor(dc, ToColorRef(mark.colour));
    ::TextOutW(dc, mark.points.front().x, mark.points.front().y, mark.text.c_str(),
               static_cast<int>(mark.text.size()));
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
}

PixelRect TextBox(const Mark& mark) {
    const MarkPoint at = mark.points.front();
    // The mark's height serves as the fallback when there is no screen context or font to measure
    // with.
    SIZE size{0, mark.width};
    WindowDc screen(nullptr);
    UniqueFont font = MarkFont(mark.width);
    if (screen.get() && font) {
        SelectedObject withFont(screen.get(), font.get());
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(screen.get(), &metrics);
        // The font's cell height can exceed the requested height, and it also gives an empty text
        // a full line.
        size.cy = metrics.tmHeight;
        if (!mark.text.empty()) {
            ::GetTextExtentPoint32W(screen.get(), mark.text.c_str(),
                                    static_cast<int>(mark.text.size()), &size);
        }
        size.cx += metrics.tmMaxCharWidth;  // italic overhang and the caret
    }
    return {at.x - 2, at.y - 2, at.x + static_cast<int>(size.cx) + 2,
            at.y + static_cast<int>(size.cy) + 2};
}

}  // namespace

// The viewport origin is the negated corner of `extent`, so for a part starting at (100, 50) that
// picture point lands on the first pixel. The view gets the same corner, which keeps GDI and
// direct pixel access in one coordinate system. An empty extent still gets a 1 x 1 bitmap, because
// a DIB section cannot have a zero side.
MarkCanvas::MarkCanvas(const PixelRect& extent) {
    const int width = std::max(1, extent.right - extent.left);
    const int height = std::max(1, extent.bottom - extent.top);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    dc_.reset(::CreateCompatibleDC(nullptr));
    if (!bitmap_ || !bits || !dc_ || !::SelectObject(dc_.get(), bitmap_.get())) {
        ThrowLastError("Cannot create a picture for the marks");
    }
    ::SetViewportOrgEx(dc_.get(), -extent.left, -extent.top, nullptr);
    // Rows of 32-bit pixels need no padding, so the distance between rows is exactly the width in
    // pixels.
    view_ = PixelView{static_cast<uint32_t*>(bits), width,       height,
                      static_cast<size_t>(width),   extent.left, extent.top};
}

void DrawMark(const MarkCanvas& canvas, const Mark& mark, const PixelView& source,
              const PixelRect& clip) {
    if (mark.points.empty()) {
        return;
    }
    const PixelRect part = Intersection(clip, canvas.extent());
    if (part.Empty()) {
        return;
    }
    const HDC dc = canvas.dc();
    switch (mark.kind) {
        case MarkKind::Rectangle: {
            UniqueBrush brush(::CreateSolidBrush(ToColorRef(mark.colour)));
            for (const PixelRect& edge : RectangleEdges(mark)) {
                const PixelRect drawn = Intersection(edge, part);
                if (!drawn.Empty()) {
                    const RECT r{drawn.left, drawn.top, drawn.right, drawn.bottom};
                    ::FillRect(dc, &r, brush.get());
                }
            }
            return;
        }
        case MarkKind::Pixelate: {
            ::GdiFlush();
            const PixelRect r = Corners(mark);
            // The limits passed are the right and bottom edges of the source in picture points,
            // not its plain width and height.
            Pixelate(source, canvas.view(),
                     PixelatedArea(r, mark.width, source.originX + source.width,
                                   source.originY + source.height),
                     part, mark.width);
            return;
        }
        case MarkKind::Marker: {
            // The margin of a full line width exceeds the half width the stroke reaches, and a
            // small box keeps the mask small.
            const PixelRect stroke = Intersection(Around(mark.points, mark.width), part);
            if (!stroke.Empty()) {
                ::GdiFlush();
                DrawMarker(canvas, mark, stroke);
            }
            return;
        }
        default:
            break;
    }
    // Restoring the saved state removes the clip region, which would otherwise also limit the next
    // mark drawn on this canvas.
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
    switch (mark.kind) {
        case MarkKind::Arrow:
            DrawArrow(dc, mark);
            break;
        case MarkKind::Pen:
            DrawStroke(dc, mark);
            break;
        case MarkKind::Text:
            DrawText(dc, mark);
            break;
        default:
            break;
    }
    ::RestoreDC(dc, saved);
}

bool CoverageIsExact(MarkKind kind) {
    return kind == MarkKind::Rectangle || kind == MarkKind::Pixelate;
}

std::vector<PixelRect> MarkCoverage(const Mark& mark, int pictureWidth, int pictureHeight) {
    if (mark.points.empty()) {
        return {};
    }
    switch (mark.kind) {
        case MarkKind::Rectangle:
            // DrawMark fills these same edges, which is what makes this coverage exact; a change
            // to the shape must stay in RectangleEdges.
            return RectangleEdges(mark);
        case MarkKind::Pixelate:
            return {PixelatedArea(Corners(mark), mark.width, pictureWidth, pictureHeight)};
        case MarkKind::Text:
            return {TextBox(mark)};
        case MarkKind::Arrow: {
            // Pieces along the line, each a box around its stretch: far less than the box
            // around a long slanted line.
            const MarkPoint a = mark.points.front();
            const MarkPoint b = mark.points.back();
            const int margin = mark.width + 1;
            const int length = static_cast<int>(std::hypot(b.x - a.x, b.y - a.y));
            // A line of 500 pixels gets 500 / 160 = 3 pieces; below 320 there is one, and from
            // 1280 on the count stays at 8.
            const int pieces = std::clamp(length / 160, 1, 8);
            std::vector<PixelRect> boxes;
            for (int i = 0; i < pieces; ++i) {
                // Each piece starts at the point where the one before it ended, with the same
                // rounding, so no gap opens between them.
                const MarkPoint p{a.x + (b.x - a.x) * i / pieces, a.y + (b.y - a.y) * i / pieces};
                const MarkPoint q{a.x + (b.x - a.x) * (i + 1) / pieces,
                                  a.y + (b.y - a.y) * (i + 1) / pieces};
                boxes.push_back(Around({p, q}, margin));
            }
            boxes.push_back(Around({b}, HeadLength(mark.width) + 2));
            return boxes;
        }
        case MarkKind::Pen:
        case MarkKind::Marker: {
            std::vector<PixelRect> boxes;
            const int margin = mark.width / 2 + 2;
            for (size_t i = 0; i < mark.points.size(); ++i) {
                // The first point is paired with itself, so a single click also gets a box.
                boxes.push_back(Around({mark.points[i], mark.points[i == 0 ? 0 : i - 1]}, margin));
            }
            return boxes;
        }
    }
    return {};
}

PixelRect MarkBounds(const Mark& mark, int pictureWidth, int pictureHeight) {
    PixelRect box{};
    for (const PixelRect& r : MarkCoverage(mark, pictureWidth, pictureHeight)) {
        // An empty rectangle has no pixels, but its coordinates would still stretch the box. If
        // all are empty, the result is the empty box.
        if (r.Empty()) {
            continue;
        }
        box = box.Empty() ? r
                          : PixelRect{std::min(box.left, r.left), std::min(box.top, r.top),
                                      std::max(box.right, r.right), std::max(box.bottom, r.bottom)};
    }
    return box;
}

// The mark must have a point, as this is not tested here. The caret's height comes from the font
// rather than the text, so it shows before anything is typed. With height 24 at x 100 and text 40
// pixels wide, it spans 141 to 143.
void DrawTextCaret(const MarkCanvas& canvas, const Mark& mark) {
    const HDC dc = canvas.dc();
    UniqueFont font = MarkFont(mark.width);
    SelectedObject withFont(dc, font.get());
    SIZE size{0, 0};
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    if (!mark.text.empty()) {
        ::GetTextExtentPoint32W(dc, mark.text.c_str(), static_cast<int>(mark.text.size()), &size);
    }
    const MarkPoint at = mark.points.front();
    const RECT caret{at.x + size.cx + 1, at.y, at.x + size.cx + 1 + std::max(1, mark.width / 12),
                     at.y + metrics.tmHeight};
    UniqueBrush brush(::CreateSolidBrush(ToColorRef(mark.colour)));
    ::FillRect(dc, &caret, brush.get());
}

UniqueFont MarkFont(int height) {
    // A negative height asks for the character height without internal leading, so the line cell
    // may be taller than `height`.
    return UniqueFont(::CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                                    DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
}

}  // namespace tarmikon
