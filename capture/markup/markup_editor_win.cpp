/*
 * Turns the overlay's mouse, keyboard and toolbar input into changes of the region and of the
 * marks on the frozen picture. A mark lives in `current_` while it is drawn or typed; Commit draws
 * it into `marked_` and adds it to the history, and undo and redo rebuild `marked_` from the
 * capture. `drag_` says what the pressed mouse is doing, and text is typed with `drag_` at None.
 * Changes invalidate parts of the overlay, and Paint puts those together from the veiled picture,
 * `marked_`, the unfinished mark and the frame. Image copies are cut from `marked_`, so pending
 * text is committed first.
 */
#include "capture/markup/markup_editor_win.h"

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <utility>

#include "capture/markup/marked_picture_out_win.h"
#include "capture/markup/markup_tool.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr COLORREF kFrameColour = RGB(0, 120, 215);
// Handles are numbered clockwise from the top left. The tables in HandlePoint and CursorAt and the
// side tests in MouseMove rely on this numbering and have to change together.
constexpr int kHandleCount = 8;

RECT ToRect(const PixelRect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

PixelRect ToPixelRect(const RECT& r) {
    return PixelRect{r.left, r.top, r.right, r.bottom};
}

// The right and bottom edges lie outside: a rectangle from 0 to 10 contains 9 but not 10.
bool Contains(const PixelRect& r, POINT at) {
    return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
}

// Puts two opposite corners in order, whichever way the mouse went: (300, 50) and (100, 150) give
// left 100, top 50, right 300, bottom 150. Equal x or y values give an empty rectangle.
PixelRect Normalised(int x1, int y1, int x2, int y2) {
    return PixelRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Unites the rectangles, so overlaps count once; an empty list gives an empty region.
UniqueRegion RegionOf(const std::vector<PixelRect>& rects) {
    UniqueRegion all(::CreateRectRgn(0, 0, 0, 0));
    for (const PixelRect& r : rects) {
        UniqueRegion one(::CreateRectRgn(r.left, r.top, r.right, r.bottom));
        ::CombineRgn(all.get(), all.get(), one.get(), RGN_OR);
    }
    return all;
}

// Copies `area` from a bitmap laid over the whole picture into `dc`.
void CopyFrom(HDC dc, HBITMAP bitmap, const PixelRect& area) {
    // Paint passes strips that can be empty when the region touches the edge of the painted area.
    if (area.Empty()) {
        return;
    }
    const RECT r = ToRect(area);
    if (bitmap == nullptr) {
        ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    UniqueMemoryDc source(::CreateCompatibleDC(dc));
    // Declared after `source` and so destroyed before it, while the device context still exists.
    SelectedObject from(source.get(), bitmap);
    ::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, source.get(), r.left, r.top,
             SRCCOPY);
}

// Where the handle of `index` sits on a region's frame: 0 top left, then clockwise.
POINT HandlePoint(const PixelRect& r, int index) {
    // Left and top are moved out by one pixel because right and bottom already lie just outside
    // the region. For a region 100, 50, 300, 150, handle 0 is at (99, 49), handle 3 at (300, 100)
    // and handle 6 at (99, 150).
    const int xs[3] = {r.left - 1, (r.left + r.right) / 2, r.right};
    const int ys[3] = {r.top - 1, (r.top + r.bottom) / 2, r.bottom};
    constexpr int kColumn[kHandleCount] = {0, 1, 2, 2, 2, 1, 0, 0};
    constexpr int kRow[kHandleCount] = {0, 0, 0, 1, 2, 2, 2, 1};
    return POINT{xs[kColumn[index]], ys[kRow[index]]};
}

}  // namespace

MarkupEditor::MarkupEditor(HWND overlay, const ScreenBitmap& screen, HBITMAP veiled,
                           const RECT& region, unsigned dpi)
    : overlay_(overlay),
      screen_(screen),
      veiled_(veiled),
      dpi_(dpi),
      width_(screen.width()),
      height_(screen.height()),
      region_(ToPixelRect(region)),
      colour_(kMarkColours[0]) {
    // The canvas spans the whole picture, not the region, so the region can move without any mark
    // being drawn again. It has to exist before RedrawMarked, as the toolbar has to before the two
    // calls that follow it.
    marked_ = std::make_unique<MarkCanvas>(PixelRect{0, 0, width_, height_});
    RedrawMarked();
    toolbar_ = std::make_unique<TMarkupToolbar>(overlay_);
    ShowToolbarState();
    PlaceToolbar();
    Invalidate(RegionWithFrame(region_));
}

MarkupEditor::~MarkupEditor() {
    // Capture is given back only when a drag of this editor is still under way.
    if (::GetCapture() == overlay_ && drag_ != Drag::None) {
        ::ReleaseCapture();
    }
}

// --- the region, its handles and the toolbar ---

PixelRect MarkupEditor::HandleBox(int handle) const {
    const POINT p = HandlePoint(region_, handle);
    // The extra pixel on the right and bottom centres the box on its point: at 96 dpi it is 4 + 1
    // + 4 = 9 pixels wide, at 144 dpi 13.
    const int half = Scale(4);
    return PixelRect{p.x - half, p.y - half, p.x + half + 1, p.y + half + 1};
}

int MarkupEditor::HandleAt(POINT at) const {
    // The area that reacts is larger than the painted box, 15 pixels instead of 9 at 96 dpi. Where
    // the boxes of a small region overlap, the lowest handle number wins.
    for (int i = 0; i < kHandleCount; ++i) {
        PixelRect box = HandleBox(i);
        const int grip = Scale(3);
        box = PixelRect{box.left - grip, box.top - grip, box.right + grip, box.bottom + grip};
        if (Contains(box, at)) {
            return i;
        }
    }
    return -1;
}

PixelRect MarkupEditor::RegionWithFrame(const PixelRect& region) const {
    // The margin has to exceed the outward reach of a handle: at 96 dpi a box ends 5 pixels
    // outside the region, and the margin is 6.
    const int margin = Scale(6);
    return PixelRect{region.left - margin, region.top - margin, region.right + margin,
                     region.bottom + margin};
}

void MarkupEditor::SetRegion(const PixelRect& region) {
    if (region == region_) {
        return;
    }
    // Inside both the old and the new region the picture stays as it is (the marks belong to the
    // picture, not to the region): what changes is the one region less the other, and the frames.
    UniqueRegion before = RegionOf({region_});
    UniqueRegion after = RegionOf({region});
    UniqueRegion changed(::CreateRectRgn(0, 0, 0, 0));
    ::CombineRgn(changed.get(), before.get(), after.get(), RGN_XOR);
    for (const PixelRect& r : {region_, region}) {
        UniqueRegion ring = RegionOf({RegionWithFrame(r)});
        UniqueRegion inside = RegionOf({r});
        ::CombineRgn(ring.get(), ring.get(), inside.get(), RGN_DIFF);
        ::CombineRgn(changed.get(), changed.get(), ring.get(), RGN_OR);
    }
    // Set after the old outline has been used and before Repaint, which may paint at once through
    // UpdateWindow and so needs Paint to see the new region.
    region_ = region;
    Repaint(changed.get());
    PlaceToolbar();
}

void MarkupEditor::PlaceToolbar() {
    const SIZE extent = toolbar_->Size();
    const int w = static_cast<int>(extent.cx), h = static_cast<int>(extent.cy);
    const int gap = Scale(8);
    int y;
    // With a picture 1080 high, a toolbar 40 high and a gap of 8, a region ending at 1000 puts the
    // toolbar at 1008. One from 200 to 1060 has no room below and puts it at 152; one filling the
    // screen puts it at 1032, inside the region.
    if (region_.bottom + gap + h <= height_) {
        y = region_.bottom + gap;  // below the region
    } else if (region_.top - gap - h >= 0) {
        y = region_.top - gap - h;  // above it
    } else {
        y = std::max(0, region_.bottom - gap - h);  // no room outside: inside its bottom
    }
    // The inner max keeps the upper bound from going below 0 when the toolbar is wider than the
    // picture; std::clamp requires ordered bounds. SWP_NOACTIVATE leaves the keyboard focus where
    // it is.
    const int x = std::clamp(region_.left, 0, std::max(0, width_ - w));
    ::SetWindowPos(toolbar_->handle(), HWND_TOP, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void MarkupEditor::ShowToolbarState() {
    // Undo is offered during typing even with an empty history, because it then discards the
    // pending text.
    toolbar_->ShowState(tool_, colour_, !history_.Empty() || current_.has_value(),
                        history_.CanRedo());
}

// --- painting ---

void MarkupEditor::Invalidate(const PixelRect& r) const {
    // The background is not erased (FALSE): Paint covers the full area it is given, and erasing
    // first would flicker.
    if (!r.Empty()) {
        const RECT rect = ToRect(r);
        ::InvalidateRect(overlay_, &rect, FALSE);
    }
}

void MarkupEditor::InvalidateRegionArea() const {
    Invalidate(region_);
}

// Needs `current_` to be set: compares its coverage with that of `before` and repaints the
// difference within the region.
void MarkupEditor::InvalidateChange(const Mark& before) const {
    const std::vector<PixelRect> now = MarkCoverage(*current_, width_, height_);
    if (current_->kind == MarkKind::Pen || current_->kind == MarkKind::Marker) {
        // A stroke only grows at its end.
        const size_t from = before.points.empty() ? 0 : before.points.size() - 1;
        // Pieces are taken in the order of the points. If `before` had three points, the start is
        // piece 2, the one from the third point to the new one; earlier pieces keep their pixels.
        for (size_t i = from; i < now.size(); ++i) {
            Invalidate(Intersection(now[i], region_));
        }
        return;
    }
    const std::vector<PixelRect> was = MarkCoverage(before, width_, height_);
    // With exact coverage, pixels in both shapes look the same and XOR leaves them out, such as
    // the shared sides of a growing rectangle. Otherwise shared pixels may differ too, and OR
    // repaints both shapes whole.
    UniqueRegion changed = RegionOf(was);
    UniqueRegion fresh = RegionOf(now);
    ::CombineRgn(changed.get(), changed.get(), fresh.get(),
                 CoverageIsExact(current_->kind) ? RGN_XOR : RGN_OR);
    UniqueRegion inside = RegionOf({region_});
    ::CombineRgn(changed.get(), changed.get(), inside.get(), RGN_AND);
    Repaint(changed.get());
}

void MarkupEditor::Repaint(HRGN changed) const {
    // The system moves a window's new pixels to the screen in the box around them, once its
    // thread finds no message waiting: thin strips far apart (the sides of a growing rectangle,
    // the pieces of a long slanted arrow) go one by one, or the box around them all would go.
    const std::vector<RECT> parts = RegionRects(changed);
    // Added up in 64 bits, as is the box, so that the comparison below does not overflow.
    long long inParts = 0;
    RECT box{};
    for (const RECT& r : parts) {
        inParts += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
        ::UnionRect(&box, &box, &r);
    }
    const long long inBox = static_cast<long long>(box.right - box.left) * (box.bottom - box.top);
    constexpr size_t kMostParts = 48;
    // Splitting pays when the box is more than four times the area of the parts. Strips of 400 by
    // 2 and 2 by 300 hold 1400 pixels in a box of about 120000, so they go singly. Beyond 48 parts
    // the separate paints would cost too much.
    if (parts.size() <= 1 || parts.size() > kMostParts || inBox <= 4 * inParts) {
        ::InvalidateRgn(overlay_, changed, FALSE);
        return;
    }
    for (const RECT& r : parts) {
        ::InvalidateRect(overlay_, &r, FALSE);
        ::UpdateWindow(overlay_);
        // Looking into the queue, without taking anything out, is what lets the system bring this
        // part to the screen before the next one is painted.
        MSG waiting;
        ::PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE);
    }
}

void MarkupEditor::Paint(HDC dc, const RECT& area) const {
    const PixelRect a = ToPixelRect(area);
    const PixelRect inside = Intersection(a, region_);
    if (inside.Empty()) {
        CopyFrom(dc, veiled_, a);
    } else {
        // The area round the region is cut into four strips that do not overlap: full width above
        // and below, then left and right at the height of the region's part. No pixel is painted
        // twice, which would show as flicker.
        CopyFrom(dc, veiled_, PixelRect{a.left, a.top, a.right, inside.top});
        CopyFrom(dc, veiled_, PixelRect{a.left, inside.bottom, a.right, a.bottom});
        CopyFrom(dc, veiled_, PixelRect{a.left, inside.top, inside.left, inside.bottom});
        CopyFrom(dc, veiled_, PixelRect{inside.right, inside.top, a.right, inside.bottom});
        ::BitBlt(dc, inside.left, inside.top, inside.right - inside.left,
                 inside.bottom - inside.top, marked_->dc(), inside.left, inside.top, SRCCOPY);
    }
    if (current_ && !inside.Empty()) {
        // The unfinished mark is drawn on a scratch copy and `marked_` stays untouched, so a
        // cancelled mark disappears by a repaint alone. The box limits the copy to the visible
        // part.
        const PixelRect box = Intersection(MarkBounds(*current_, width_, height_), inside);
        if (!box.Empty()) {
            // The mark being drawn, over the marked picture of its place.
            MarkCanvas scratch(box);
            const int w = box.right - box.left, h = box.bottom - box.top;
            ::BitBlt(scratch.dc(), box.left, box.top, w, h, marked_->dc(), box.left, box.top,
                     SRCCOPY);
            DrawMark(scratch, *current_, marked_->view(), box);
            if (current_->kind == MarkKind::Text && drag_ == Drag::None) {
                // The caret goes on the scratch copy and so stays out of the marked picture.
                DrawTextCaret(scratch, *current_);
            }
            ::BitBlt(dc, box.left, box.top, w, h, scratch.dc(), box.left, box.top, SRCCOPY);
        }
    }
    // The frame just outside the region, and its handles.
    const int line = std::max(1, Scale(1));
    UniqueBrush frame(::CreateSolidBrush(kFrameColour));
    const PixelRect& r = region_;
    // The top and bottom edges are longer by the line width at both ends and so fill the corners.
    // The frame and handles come last because they lie over the pictures copied above.
    for (const PixelRect& edge :
         {PixelRect{r.left - line, r.top - line, r.right + line, r.top},
          PixelRect{r.left - line, r.bottom, r.right + line, r.bottom + line},
          PixelRect{r.left - line, r.top, r.left, r.bottom},
          PixelRect{r.right, r.top, r.right + line, r.bottom}}) {
        const RECT e = ToRect(edge);
        ::FillRect(dc, &e, frame.get());
    }
    for (int i = 0; i < kHandleCount; ++i) {
        const RECT box = ToRect(HandleBox(i));
        ::FillRect(dc, &box, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        ::FrameRect(dc, &box, frame.get());
    }
}

// --- the mouse ---

EditorOutcome MarkupEditor::MouseDown(POINT at, bool rightButton) {
    if (drag_ != Drag::None) {
        return EditorOutcome::Stay;  // a second button during a drag changes nothing
    }
    if (rightButton) {
        // The right button cancels while nothing is drawn.
        const bool drawn = !history_.Empty() || (current_ && !current_->text.empty());
        return drawn ? EditorOutcome::Stay : EditorOutcome::Close;
    }
    if (current_) {
        Commit();  // a text being typed ends with a click elsewhere
    }
    dragFrom_ = at;
    // Move and Resize work from the region at the press, not from the last step, so stopping at an
    // edge does not add up to a drift. A click outside also gets its region back from here.
    regionAtPress_ = region_;
    // Handles are tested before the inside because they reach into the region: a press on one
    // resizes even with a tool chosen.
    handle_ = HandleAt(at);
    if (handle_ >= 0) {
        drag_ = Drag::Resize;
    } else if (Contains(region_, at)) {
        if (!tool_) {
            drag_ = Drag::Move;
        } else {
            current_ = ToolFor(*tool_).Begin(MarkPoint{at.x, at.y}, MarkStyle{colour_, dpi_});
            // Text leaves before SetCapture with `drag_` at None, the state that Char and KeyDown
            // take for typing.
            if (*tool_ == MarkKind::Text) {
                Invalidate(Intersection(MarkBounds(*current_, width_, height_), region_));
                ShowToolbarState();
                return EditorOutcome::Stay;  // typed, not dragged
            }
            drag_ = Drag::Draw;
            // The blank mark stands for the state before the press, when nothing of this mark was
            // on the screen.
            InvalidateChange(Mark{});
        }
    } else {
        drag_ = Drag::Select;
    }
    ::SetCapture(overlay_);
    return EditorOutcome::Stay;
}

void MarkupEditor::MouseMove(POINT at) {
    switch (drag_) {
        case Drag::None:
            return;
        case Drag::Draw: {
            // Kept to compare: a move that leaves the mark as it was causes no repaint.
            const Mark before = *current_;
            ToolFor(current_->kind).Extend(*current_, MarkPoint{at.x, at.y});
            if (!(before == *current_)) {
                InvalidateChange(before);
            }
            return;
        }
        case Drag::Move: {
            const PixelRect& r = regionAtPress_;
            // The shift is limited, not the edges, so the region keeps its size at a border. With
            // left 100 and right 300 in a width of 1920, dx lies between -100 and 1620.
            const int dx =
                std::clamp(static_cast<int>(at.x - dragFrom_.x), -r.left, width_ - r.right);
            const int dy =
                std::clamp(static_cast<int>(at.y - dragFrom_.y), -r.top, height_ - r.bottom);
            SetRegion(PixelRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
            return;
        }
        case Drag::Resize: {
            // A corner handle sets two sides, a middle one a single side: handle 1 sets just the
            // top, handle 2 the top and the right.
            PixelRect r = regionAtPress_;
            const int x = std::clamp(static_cast<int>(at.x), 0, width_);
            const int y = std::clamp(static_cast<int>(at.y), 0, height_);
            if (handle_ == 0 || handle_ == 6 || handle_ == 7)
                r.left = x;
            if (handle_ >= 2 && handle_ <= 4)
                r.right = x;
            if (handle_ <= 2)
                r.top = y;
            if (handle_ >= 4 && handle_ <= 6)
                r.bottom = y;
            // A side may be dragged past the opposite one: a right side of 300 pulled to 40 with
            // left at 100 gives 40 to 100. `handle_` can stay, as the next move starts again from
            // the region at the press.
            const PixelRect n = Normalised(r.left, r.top, r.right, r.bottom);
            // An empty result is ignored and the last region with an area stays.
            if (!n.Empty()) {
                SetRegion(n);
            }
            return;
        }
        case Drag::Select: {
            const PixelRect n = Normalised(dragFrom_.x, dragFrom_.y, at.x, at.y);
            if (!n.Empty()) {
                SetRegion(n);
            }
            return;
        }
    }
}

void MarkupEditor::MouseUp(POINT at) {
    if (drag_ == Drag::None) {
        return;
    }
    // The release point counts as a last move, since it may differ from the last one reported.
    MouseMove(at);
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once: CaptureLost would drop
    // the finished mark if it still found a Draw in progress.
    const Drag ended = std::exchange(drag_, Drag::None);
    if (::GetCapture() == overlay_) {
        ::ReleaseCapture();
    }
    if (ended == Drag::Draw && current_) {
        if (ToolFor(current_->kind).Keeps(*current_)) {
            Commit();
        } else {
            Invalidate(Intersection(MarkBounds(*current_, width_, height_), region_));
            current_.reset();
        }
    } else if (ended == Drag::Select && Normalised(dragFrom_.x, dragFrom_.y, at.x, at.y).Empty()) {
        SetRegion(regionAtPress_);  // a click outside leaves the region as it was
    }
    ShowToolbarState();
}

void MarkupEditor::CaptureLost() {
    // An interrupted stroke or shape is dropped, while text being typed stays because its `drag_`
    // is None. A region being moved or resized keeps the place it has reached.
    if (drag_ == Drag::Draw && current_) {
        Invalidate(Intersection(MarkBounds(*current_, width_, height_), region_));
        current_.reset();
    }
    drag_ = Drag::None;
}

HCURSOR MarkupEditor::CursorAt(POINT at, HCURSOR cross) const {
    static const LPCWSTR kSizes[kHandleCount] = {IDC_SIZENWSE, IDC_SIZENS,   IDC_SIZENESW,
                                                 IDC_SIZEWE,   IDC_SIZENWSE, IDC_SIZENS,
                                                 IDC_SIZENESW, IDC_SIZEWE};
    // During a resize the cursor stays with the grabbed handle even when the pointer runs ahead of
    // it; during other drags the handles do not count.
    const int handle = drag_ == Drag::Resize ? handle_ : (drag_ == Drag::None ? HandleAt(at) : -1);
    if (handle >= 0) {
        return ::LoadCursorW(nullptr, kSizes[handle]);
    }
    if (drag_ == Drag::Move || (drag_ == Drag::None && !tool_ && Contains(region_, at))) {
        return ::LoadCursorW(nullptr, IDC_SIZEALL);
    }
    if (tool_ == MarkKind::Text && Contains(region_, at)) {
        return ::LoadCursorW(nullptr, IDC_IBEAM);
    }
    return cross;
}

// --- the keyboard ---

EditorOutcome MarkupEditor::KeyDown(UINT key) {
    const bool control = ::GetKeyState(VK_CONTROL) < 0;
    // Typing is tested first, so Enter and Escape then end the text and leave the editor open.
    const bool typing = current_ && current_->kind == MarkKind::Text && drag_ == Drag::None;
    if (typing) {
        if (key == VK_RETURN) {
            Commit();
            return EditorOutcome::Stay;
        }
        if (key == VK_ESCAPE) {
            Invalidate(Intersection(MarkBounds(*current_, width_, height_), region_));
            current_.reset();
            ShowToolbarState();
            return EditorOutcome::Stay;
        }
        if (key == VK_BACK) {
            const Mark before = *current_;
            if (!current_->text.empty()) {
                current_->text.pop_back();
                InvalidateChange(before);
            }
            return EditorOutcome::Stay;
        }
        // Without this return, an R in a text would also choose the rectangle.
        if (!control) {
            return EditorOutcome::Stay;  // the characters come as WM_CHAR
        }
        Commit();
    }
    if (drag_ != Drag::None) {
        // Other keys wait until the drag is over, as they could change the tool, marks or region
        // under it.
        return key == VK_ESCAPE ? EditorOutcome::Close : EditorOutcome::Stay;
    }
    if (control) {
        switch (key) {
            case 'Z':
                return Command(ToolbarCommand::Undo);
            case 'Y':
                return Command(ToolbarCommand::Redo);
            case 'C':
                return Command(ToolbarCommand::Copy);
            case 'S':
                return Command(ToolbarCommand::Save);
        }
        return EditorOutcome::Stay;
    }
    // Key codes of letters equal their capitals, so these cases match with or without Shift.
    switch (key) {
        case VK_ESCAPE:
            return EditorOutcome::Close;
        case VK_RETURN:
            return EditorOutcome::Upload;
        case 'R':
            return Command(ToolbarCommand::Rectangle);
        case 'A':
            return Command(ToolbarCommand::Arrow);
        case 'P':
            return Command(ToolbarCommand::Pen);
        case 'M':
            return Command(ToolbarCommand::Marker);
        case 'T':
            return Command(ToolbarCommand::Text);
        case 'X':
            return Command(ToolbarCommand::Pixelate);
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN: {
            // The region moves by a pixel, with Shift by ten.
            const int step = ::GetKeyState(VK_SHIFT) < 0 ? 10 : 1;
            const PixelRect& r = region_;
            int dx = key == VK_LEFT ? -step : key == VK_RIGHT ? step : 0;
            int dy = key == VK_UP ? -step : key == VK_DOWN ? step : 0;
            // Stops at the border: a step of 10 to the left with the region at 4 moves it by 4.
            dx = std::clamp(dx, -r.left, width_ - r.right);
            dy = std::clamp(dy, -r.top, height_ - r.bottom);
            SetRegion(PixelRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
            return EditorOutcome::Stay;
        }
    }
    // The digit gives the distance from Colour1: '3' gives Colour1 + 2, which Command turns into
    // kMarkColours[2].
    if (key >= '1' && key < '1' + std::size(kMarkColours)) {
        return Command(static_cast<ToolbarCommand>(static_cast<int>(ToolbarCommand::Colour1) +
                                                   static_cast<int>(key - '1')));
    }
    return EditorOutcome::Stay;
}

void MarkupEditor::Char(wchar_t c) {
    // Enter, Escape and Backspace also arrive as characters below 32, and Ctrl+Backspace as 127.
    // KeyDown deals with such keys, and they must not end up in the text.
    if (!current_ || current_->kind != MarkKind::Text || drag_ != Drag::None || c < 32 ||
        c == 127) {
        return;
    }
    const Mark before = *current_;
    current_->text.push_back(c);
    InvalidateChange(before);
    ShowToolbarState();
}

// --- commands ---

EditorOutcome MarkupEditor::Command(ToolbarCommand command) {
    if (drag_ != Drag::None) {
        return EditorOutcome::Stay;
    }
    const int index = static_cast<int>(command);
    if (command <= ToolbarCommand::Pixelate) {
        // The cast requires the commands up to Pixelate to have the same numbers as the mark
        // kinds. Choosing the active tool again puts it away, and a drag inside the region then
        // moves it.
        const auto kind = static_cast<MarkKind>(index);
        ChooseTool(tool_ == kind ? std::nullopt : std::optional<MarkKind>(kind));
        return EditorOutcome::Stay;
    }
    if (command >= ToolbarCommand::Colour1 && command <= ToolbarCommand::Colour5) {
        ChooseColour(kMarkColours[index - static_cast<int>(ToolbarCommand::Colour1)]);
        return EditorOutcome::Stay;
    }
    switch (command) {
        case ToolbarCommand::Undo:
            Undo();
            return EditorOutcome::Stay;
        case ToolbarCommand::Redo:
            Redo();
            return EditorOutcome::Stay;
        case ToolbarCommand::Upload:
            return EditorOutcome::Upload;
        case ToolbarCommand::Copy:
            return CopyToClipboard();
        case ToolbarCommand::Save:
            return SaveAs();
        case ToolbarCommand::Cancel:
            return EditorOutcome::Close;
        default:
            return EditorOutcome::Stay;
    }
}

void MarkupEditor::ChooseTool(std::optional<MarkKind> tool) {
    if (current_) {
        Commit();
    }
    tool_ = tool;
    ShowToolbarState();
}

void MarkupEditor::ChooseColour(uint32_t colour) {
    // Marks take their colour when they are begun, so those already committed keep theirs.
    colour_ = colour;
    if (current_ && current_->kind == MarkKind::Text) {
        const Mark before = *current_;
        current_->colour = colour;  // the text being typed takes the colour too
        InvalidateChange(before);
    }
    ShowToolbarState();
}

void MarkupEditor::Commit() {
    if (!current_) {
        return;
    }
    Mark mark = std::move(*current_);
    // Moving the mark out leaves the optional set, so it is reset explicitly; otherwise Paint
    // would still find an unfinished mark.
    current_.reset();
    // Taken before the mark moves into the history, and used even if it is not kept, to clear its
    // trace from the screen.
    const PixelRect bounds = MarkBounds(mark, width_, height_);
    if (ToolFor(mark.kind).Keeps(mark)) {
        // Drawing this one mark on top is enough because it comes last in the history, the same
        // order in which RedrawMarked draws.
        DrawMark(*marked_, mark, marked_->view(), PixelRect{0, 0, width_, height_});
        history_.Add(std::move(mark));
    }
    Invalidate(Intersection(bounds, region_));
    ShowToolbarState();
}

void MarkupEditor::RedrawMarked() {
    {
        // The block ends the selection of the capture's bitmap before the marks are drawn; GDI
        // lets a bitmap be selected into one device context at a time.
        UniqueMemoryDc source(::CreateCompatibleDC(marked_->dc()));
        SelectedObject from(source.get(), screen_.handle());
        if (!::BitBlt(marked_->dc(), 0, 0, width_, height_, source.get(), 0, 0, SRCCOPY)) {
            ThrowLastError("Cannot copy the screenshot for the marks");
        }
    }
    // Drawn from the oldest on, since later marks cover earlier ones and DrawMark is given the
    // picture as it stands so far.
    for (const Mark& mark : history_.Marks()) {
        DrawMark(*marked_, mark, marked_->view(), PixelRect{0, 0, width_, height_});
    }
    ::GdiFlush();
}

void MarkupEditor::Undo() {
    if (current_) {
        Invalidate(Intersection(MarkBounds(*current_, width_, height_), region_));
        current_.reset();  // a text being typed goes first
    } else if (history_.Undo()) {
        // The pixels under a mark are not stored, so removing one means building the picture again
        // from the capture.
        RedrawMarked();
        InvalidateRegionArea();
    }
    ShowToolbarState();
}

void MarkupEditor::Redo() {
    // If the pending text is kept, adding it empties the stack of undone marks and the Redo below
    // finds nothing.
    if (current_) {
        Commit();
    }
    if (history_.Redo()) {
        RedrawMarked();
        InvalidateRegionArea();
    }
    ShowToolbarState();
}

DibImage MarkupEditor::MarkedRegion() {
    // Pending text has to be committed first, as the copy comes from `marked_`, which lacks it.
    // GdiFlush then finishes queued drawing before the pixels are read from memory.
    if (current_ && drag_ == Drag::None) {
        Commit();
    }
    ::GdiFlush();
    return CopyRegion(marked_->view(), region_);
}

EditorOutcome MarkupEditor::CopyToClipboard() {
    CopyPictureToClipboard(overlay_, MarkedRegion());
    return EditorOutcome::Close;
}

EditorOutcome MarkupEditor::SaveAs() {
    // Taken before the dialog opens, so a text being typed has become a mark even if the user
    // cancels.
    DibImage picture = MarkedRegion();
    const std::optional<std::wstring> path = AskPngPath(overlay_);
    if (!path) {
        return EditorOutcome::Stay;  // the user changed his mind: back to the editor
    }
    SavePicturePng(std::move(picture), *path);
    return EditorOutcome::Close;
}

}  // namespace tarmikon
