/*
 * Scrolls child controls by really moving them, with the scroll bar as the only record of how far.
 * The bar, the wheel and ScrollPanelToShow all work out a wanted position and leave it to ScrollTo
 * to clamp it, shift the children and store it. Bar and children must change together, so code
 * that moves one without the other would put the controls out of step.
 */
#include "win32/scroll_panel.h"

#include <algorithm>

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

SCROLLINFO BarInfo(HWND panel, UINT mask) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = mask;
    ::GetScrollInfo(panel, SB_VERT, &info);
    return info;
}

int PageHeight(HWND panel) {
    RECT client{};
    ::GetClientRect(panel, &client);
    return client.bottom - client.top;
}

// Scrolls to `position` (clamped to the range) and moves the controls with it.
void ScrollTo(HWND panel, int position) {
    SCROLLINFO info = BarInfo(panel, SIF_ALL);
    // The highest position that still fills the page: content of 500 in a page of 200 has nMax
    // 499, so 499 - 200 + 1 = 300. Content that fits gives 0.
    const int last = std::max(0, info.nMax - static_cast<int>(info.nPage) + 1);
    position = std::clamp(position, 0, last);
    // The shift below is old minus new position: going from 40 to 100 moves the children by -60,
    // which is up.
    if (position == info.nPos) {
        return;
    }
    ::ScrollWindowEx(panel, 0, info.nPos - position, nullptr, nullptr, nullptr, nullptr,
                     SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    // Only the position is written back; range and page size stay as SetScrollPanelContent set
    // them.
    info.fMask = SIF_POS;
    info.nPos = position;
    ::SetScrollInfo(panel, SB_VERT, &info, TRUE);
}

int Position(HWND panel) {
    return BarInfo(panel, SIF_POS).nPos;
}

LRESULT CALLBACK PanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            if (HWND parent = ::GetParent(panel)) {
                return ::SendMessageW(parent, message, wParam, lParam);
            }
            break;
        case WM_VSCROLL: {
            const SCROLLINFO info = BarInfo(panel, SIF_ALL);
            const int page = std::max(1, static_cast<int>(info.nPage));
            // A page of 200 gives a line step of 25; the lower bound of 1 keeps the arrows working
            // in a very low panel.
            const int line = std::max(1, page / 8);
            int position = info.nPos;
            switch (LOWORD(wParam)) {
                case SB_LINEUP:
                    position -= line;
                    break;
                case SB_LINEDOWN:
                    position += line;
                    break;
                case SB_PAGEUP:
                    position -= page;
                    break;
                case SB_PAGEDOWN:
                    position += page;
                    break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION:
                    // Taken from the bar because the position packed into wParam has only 16 bits.
                    position = info.nTrackPos;
                    break;
                case SB_TOP:
                    position = 0;
                    break;
                case SB_BOTTOM:
                    // This lies past the last valid position; ScrollTo clamps it.
                    position = info.nMax;
                    break;
                default:
                    break;
            }
            ScrollTo(panel, position);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            // Turning the wheel away from the user gives positive notches and must lower the
            // position, hence the minus. One notch in a panel 200 high scrolls by 50.
            ScrollTo(panel, Position(panel) - notches * std::max(1, PageHeight(panel) / 4));
            return 0;
        }
    }
    return ::DefWindowProcW(panel, message, wParam, lParam);
}

}  // namespace

void RegisterScrollPanelClass() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = &PanelProcedure;
    info.hInstance = ::GetModuleHandleW(nullptr);
    info.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    info.lpszClassName = kScrollPanelClass;
    if (!::RegisterClassExW(&info) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ThrowLastError("Cannot register the window class TarmikonScrollPanel");
    }
}

void SetScrollPanelContent(HWND panel, int contentHeight) {
    // Done while the old range still holds, so that the children move back to their unscrolled
    // places. Resetting just the bar would leave them shifted.
    ScrollTo(panel, 0);
    // Without SIF_DISABLENOSCROLL: no bar at all when everything shows.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The range includes both ends, so a height of 500 is 0 to 499.
    info.nMax = std::max(0, contentHeight - 1);
    info.nPage = static_cast<UINT>(std::max(0, PageHeight(panel)));
    ::SetScrollInfo(panel, SB_VERT, &info, TRUE);
}

// The children really move when scrolled, so the control's place in client coordinates already
// includes the current scroll position, and the distances below are added to it.
void ScrollPanelToShow(HWND panel, HWND control) {
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(HWND_DESKTOP, panel, reinterpret_cast<POINT*>(&place), 2);
    const int height = PageHeight(panel);
    const int position = Position(panel);
    if (place.top < 0) {
        ScrollTo(panel, position + place.top);
    } else if (place.bottom > height) {
        // With a height of 200, a control from 180 to 240 scrolls by min(180, 40) = 40. One from
        // 50 to 300 is too tall to fit and scrolls by min(50, 100) = 50, which puts its top at the
        // panel's upper edge.
        ScrollTo(panel, position + std::min<int>(place.top, place.bottom - height));
    }
}

}  // namespace tarmikon
