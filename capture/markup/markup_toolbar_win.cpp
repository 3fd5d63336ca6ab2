/*
 * Draws the toolbar and turns clicks on it into commands for the parent window. A button's index
 * is at once its ToolbarCommand value, its place in the row and its tooltip's place in the table,
 * so these orders must change together. ButtonRect is the one source of geometry for painting, hit
 * testing and tooltips. ShowState stores what the editor reports and asks for a repaint; the mouse
 * messages change only the pressed button, and a completed click is posted rather than handled
 * here.
 */
#include "capture/markup/markup_toolbar_win.h"

#include <commctrl.h>
#include <windowsx.h>

#include <string>

#include "capture/markup/mark_canvas_win.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr wchar_t kClassName[] = L"TMarkupToolbar";
// Count stands last in the enum, so its value is the number of buttons, 17.
constexpr int kCount = static_cast<int>(ToolbarCommand::Count);

// The tooltips, in button order.
constexpr const char* kTips[kCount] = {
    "Прямоугольник (R)",   "Стрелка (A)",       "Карандаш (P)",
    "Маркер (M)",          "Текст (T)",         "Пикселизация: скрыть часть снимка (X)",
    "Красный (1)",         "Жёлтый (2)",        "Зелёный (3)",
    "Синий (4)",           "Чёрный (5)",        "Отменить (Ctrl+Z)",
    "Повторить (Ctrl+Y)",  "Загрузить (Enter)", "Копировать в буфер (Ctrl+C)",
    "Сохранить… (Ctrl+S)", "Отмена (Escape)",
};

constexpr COLORREF kFace = RGB(243, 243, 243);
constexpr COLORREF kFrame = RGB(120, 120, 130);
constexpr COLORREF kChosen = RGB(204, 224, 255);
constexpr COLORREF kChosenFrame = RGB(40, 100, 200);
constexpr COLORREF kInk = RGB(40, 40, 48);
constexpr COLORREF kDisabledInk = RGB(170, 170, 175);

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    UniqueBrush brush(::CreateSolidBrush(colour));
    ::FillRect(dc, &r, brush.get());
}

// FrameRect draws a border one unit thick inside the rectangle, so frames stay thin at any DPI.
void Frame(HDC dc, const RECT& r, COLORREF colour) {
    UniqueBrush brush(::CreateSolidBrush(colour));
    ::FrameRect(dc, &r, brush.get());
}

void Lines(HDC dc, std::initializer_list<POINT> points) {
    ::Polyline(dc, points.begin(), static_cast<int>(points.size()));
}

}  // namespace

// The window is created without WS_VISIBLE and without a size here; both are left to its user.
TMarkupToolbar::TMarkupToolbar(HWND overlay) {
    WindowClassInfo windowClass{kClassName};
    windowClass.background = nullptr;  // every paint covers the whole toolbar
    Create(windowClass, WS_CHILD | WS_CLIPSIBLINGS, 0, L"", overlay);
    ::SetWindowLongPtrW(handle(), GWLP_ID, kControlId);
    // Comes after Create, because the tooltip needs the toolbar's window handle.
    AddTooltips();
}

TMarkupToolbar::~TMarkupToolbar() = default;

SIZE TMarkupToolbar::Size() const {
    // At 96 DPI this is 2 * 4 + 17 * 28 = 484 by 36.
    return SIZE{Scale(2 * kPadding + kCount * kButton), Scale(2 * kPadding + kButton)};
}

RECT TMarkupToolbar::ButtonRect(int index) const {
    // The whole offset is scaled, not the button width, so rounding does not add up along the row.
    // A button's right edge is the same expression as the next one's left: at 96 DPI button 2
    // spans 60 to 88 and button 3 starts at 88.
    const int left = Scale(kPadding + index * kButton);
    return RECT{left, Scale(kPadding), Scale(kPadding + (index + 1) * kButton),
                Scale(kPadding + kButton)};
}

int TMarkupToolbar::ButtonAt(POINT at) const {
    for (int i = 0; i < kCount; ++i) {
        const RECT r = ButtonRect(i);
        // PtInRect leaves out the right and bottom edges, so a shared edge belongs to one button
        // only.
        if (::PtInRect(&r, at)) {
            return i;
        }
    }
    // The padding belongs to no button; -1 is also how pressed_ says that nothing is pressed.
    return -1;
}

void TMarkupToolbar::AddTooltips() {
    // TTS_ALWAYSTIP shows the tips even while the owner window is inactive.
    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle(), nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    if (tooltip_ == nullptr) {
        return;  // no tooltips: the buttons work all the same
    }
    for (int i = 0; i < kCount; ++i) {
        std::wstring text = Utf8ToWide(kTips[i]);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // The tooltip subclasses the toolbar to watch the mouse itself, so HandleMessage need not
        // relay any messages to it.
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = handle();
        tool.uId = static_cast<UINT_PTR>(i);
        tool.rect = ButtonRect(i);
        // The control copies the text when the tool is added, so the string may go at the end of
        // this pass.
        tool.lpszText = text.data();
        ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TMarkupToolbar::ShowState(std::optional<MarkKind> tool, uint32_t colour, bool canUndo,
                               bool canRedo) {
    // An unchanged state causes no repaint, so this may be called after every editor action.
    if (tool == tool_ && colour == colour_ && canUndo == canUndo_ && canRedo == canRedo_) {
        return;
    }
    tool_ = tool;
    colour_ = colour;
    canUndo_ = canUndo;
    canRedo_ = canRedo;
    ::InvalidateRect(handle(), nullptr, FALSE);
}

void TMarkupToolbar::Paint() {
    const PaintScope paint(handle());
    const HDC dc = paint.dc();
    if (dc == nullptr) {
        return;
    }
    RECT all;
    ::GetClientRect(handle(), &all);
    // The face goes first and covers everything, since neither a class brush nor WM_ERASEBKGND
    // clears the window.
    Fill(dc, all, kFace);
    Frame(dc, all, kFrame);
    for (int i = 0; i < kCount; ++i) {
        DrawButton(dc, i);
    }
}

void TMarkupToolbar::DrawButton(HDC dc, int index) const {
    const auto command = static_cast<ToolbarCommand>(index);
    RECT r = ButtonRect(index);
    const bool isTool = index <= static_cast<int>(ToolbarCommand::Pixelate);
    const bool isColour = command >= ToolbarCommand::Colour1 && command <= ToolbarCommand::Colour5;
    // The tool comparison relies on MarkKind numbering the tools as ToolbarCommand does. Colours
    // are looked up from Colour1: Colour3 is index 8, and 8 - 6 = 2 picks 0x20B030. A button held
    // down looks chosen too.
    const bool chosen =
        (isTool && tool_ && static_cast<int>(*tool_) == index) ||
        (isColour && kMarkColours[index - static_cast<int>(ToolbarCommand::Colour1)] == colour_) ||
        pressed_ == index;
    // This affects only the ink; the mouse handling does not look at it.
    const bool disabled = (command == ToolbarCommand::Undo && !canUndo_) ||
                          (command == ToolbarCommand::Redo && !canRedo_);
    RECT cell = r;
    ::InflateRect(&cell, -Scale(1), -Scale(1));
    if (chosen) {
        Fill(dc, cell, kChosen);
        Frame(dc, cell, kChosenFrame);
    }
    // The glyph box: 28 - 2 * 7 leaves 14 by 14 pixels at 96 DPI. Most shapes below are fractions
    // of it, so they grow with the DPI.
    RECT g = r;
    ::InflateRect(&g, -Scale(7), -Scale(7));
    const COLORREF ink = disabled ? kDisabledInk : kInk;
    // Declared before withPen and so destroyed after it: a GDI pen must not be deleted while it is
    // selected into a DC.
    UniquePen pen(::CreatePen(PS_SOLID, Scale(2), ink));
    SelectedObject withPen(dc, pen.get());
    // With no brush, Rectangle draws outlines only and the button's face shows through.
    SelectedObject noBrush(dc, ::GetStockObject(NULL_BRUSH));
    const int w = g.right - g.left, h = g.bottom - g.top;
    const int cx = (g.left + g.right) / 2, cy = (g.top + g.bottom) / 2;
    switch (command) {
        case ToolbarCommand::Rectangle:
            ::Rectangle(dc, g.left, g.top + h / 6, g.right, g.bottom - h / 6);
            break;
        case ToolbarCommand::Arrow:
            Lines(dc, {{g.left, g.bottom}, {g.right, g.top}});
            // The head is a right angle whose corner is the tip of the shaft.
            Lines(dc, {{g.right - w / 2, g.top}, {g.right, g.top}, {g.right, g.top + h / 2}});
            break;
        case ToolbarCommand::Pen:
            Lines(dc, {{g.left, g.bottom - h / 4},
                       {g.left + w / 3, g.top + h / 4},
                       {g.left + 2 * w / 3, g.bottom - h / 4},
                       {g.right, g.top + h / 4}});
            break;
        case ToolbarCommand::Marker: {
            const RECT band{g.left, cy - h / 4, g.right, cy + h / 4};
            Fill(dc, band, RGB(255, 230, 90));
            break;
        }
        case ToolbarCommand::Text: {
            // A negative height asks for the character height without internal leading, here 14 +
            // 4 = 18 pixels at 96 DPI.
            UniqueFont font(::CreateFontW(-(h + Scale(4)), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                          DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
            SelectedObject withFont(dc, font.get());
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, ink);
            // The letter is taller than the glyph box, so it is centred in the whole button.
            RECT box = r;
            ::DrawTextW(dc, L"A", 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            break;
        }
        case ToolbarCommand::Pixelate:
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 3; ++x) {
                    // Multiplying before dividing spreads the remainder: a width of 14 gives edges
                    // at 0, 4, 9 and 14, with no gap between blocks.
                    const RECT block{g.left + x * w / 3, g.top + y * h / 3,
                                     g.left + (x + 1) * w / 3, g.top + (y + 1) * h / 3};
                    Fill(dc, block, (x + y) % 2 ? RGB(90, 90, 100) : RGB(190, 190, 200));
                }
            }
            break;
        case ToolbarCommand::Colour1:
        case ToolbarCommand::Colour2:
        case ToolbarCommand::Colour3:
        case ToolbarCommand::Colour4:
        case ToolbarCommand::Colour5: {
            const RECT swatch{g.left + Scale(1), g.top + Scale(1), g.right - Scale(1),
                              g.bottom - Scale(1)};
            // A COLORREF has red in its low byte, unlike the 0xRRGGBB table, hence the conversion.
            Fill(dc, swatch,
                 ToColorRef(kMarkColours[index - static_cast<int>(ToolbarCommand::Colour1)]));
            Frame(dc, swatch, kFrame);
            break;
        }
        case ToolbarCommand::Undo:
            Lines(dc, {{g.right, g.bottom}, {g.right, cy}, {g.left, cy}});
            Lines(dc, {{g.left + w / 3, g.top + h / 6},
                       {g.left, cy},
                       {g.left + w / 3, g.bottom - h / 6}});
            break;
        case ToolbarCommand::Redo:
            Lines(dc, {{g.left, g.bottom}, {g.left, cy}, {g.right, cy}});
            Lines(dc, {{g.right - w / 3, g.top + h / 6},
                       {g.right, cy},
                       {g.right - w / 3, g.bottom - h / 6}});
            break;
        case ToolbarCommand::Upload:
            Lines(dc, {{cx, g.bottom - h / 4}, {cx, g.top}});
            Lines(dc,
                  {{g.left + w / 5, g.top + h / 3}, {cx, g.top}, {g.right - w / 5, g.top + h / 3}});
            Lines(dc, {{g.left, g.bottom}, {g.right, g.bottom}});
            break;
        // Two overlapping sheets, each two thirds of the box.
        case ToolbarCommand::Copy:
            ::Rectangle(dc, g.left, g.top, g.left + 2 * w / 3, g.top + 2 * h / 3);
            ::Rectangle(dc, g.left + w / 3, g.top + h / 3, g.right, g.bottom);
            break;
        case ToolbarCommand::Save:
            ::Rectangle(dc, g.left, g.top, g.right, g.bottom);
            ::Rectangle(dc, g.left + w / 4, g.top, g.right - w / 4, g.top + h / 3);
            break;
        case ToolbarCommand::Cancel:
            Lines(dc, {{g.left, g.top}, {g.right, g.bottom}});
            Lines(dc, {{g.right, g.top}, {g.left, g.bottom}});
            break;
        // Paint stops before this value; the case only completes the switch.
        case ToolbarCommand::Count:
            break;
    }
}

LRESULT TMarkupToolbar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            // Claims the erasing as done, which avoids a flash of background before Paint.
            return 1;
        case WM_MOUSEACTIVATE:
            // The click still arrives, but the toolbar does not activate, so typing stays with the
            // editor.
            return MA_NOACTIVATE;
        case WM_LBUTTONDOWN: {
            // A press on the padding stores -1 and still takes the capture, so its release comes
            // here and does nothing.
            pressed_ = ButtonAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            ::SetCapture(handle());
            ::InvalidateRect(handle(), nullptr, FALSE);
            return 0;
        }
        case WM_LBUTTONUP: {
            // Taken and cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that
            // handler then finds nothing pressed.
            const int pressed = pressed_;
            pressed_ = -1;
            if (::GetCapture() == handle()) {
                ::ReleaseCapture();
            }
            ::InvalidateRect(handle(), nullptr, FALSE);
            // Only a release over the same button counts, so sliding off before letting go
            // abandons the click. The captured pointer may be left of or above the toolbar, hence
            // the signed coordinate macros.
            if (pressed >= 0 &&
                ButtonAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) == pressed) {
                ::PostMessageW(::GetParent(handle()), WM_COMMAND, MAKEWPARAM(kControlId, pressed),
                               reinterpret_cast<LPARAM>(handle()));
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            // The capture went elsewhere during a press: forgetting the button keeps a later
            // release from posting a command.
            if (pressed_ >= 0) {
                pressed_ = -1;
                ::InvalidateRect(handle(), nullptr, FALSE);
            }
            return 0;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return 0;  // the right button on the toolbar neither cancels nor draws
    }
    return DefaultHandling(message, wParam, lParam);
}

}  // namespace tarmikon
