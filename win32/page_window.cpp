/*
 * Implements the page container of a tabbed dialog and the cut-out that keeps the tab control off
 * the pages. The window procedure passes control messages to the parent and turns a left press on
 * the page into a captured press and release pair; the rest gets default handling. The class must
 * be registered before a page is created.
 */
#include "win32/page_window.h"

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

LRESULT CALLBACK PageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORSCROLLBAR:
            // The parent's result is returned as it is, since for the colour messages it is the
            // brush to paint with and for some notifications it steers the control.
            if (HWND parent = ::GetParent(page)) {
                return ::SendMessageW(parent, message, wParam, lParam);
            }
            break;
        case WM_LBUTTONDOWN:
            if (HWND parent = ::GetParent(page)) {
                ::SetCapture(page);
                ::SendMessageW(parent, kPagePressMessage, reinterpret_cast<WPARAM>(page), lParam);
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            // Only a page that still holds the capture reports a release, so a button that went
            // down elsewhere and comes up here is not reported.
            if (::GetCapture() == page) {
                ::ReleaseCapture();
                if (HWND parent = ::GetParent(page)) {
                    ::SendMessageW(parent, kPageReleaseMessage, reinterpret_cast<WPARAM>(page),
                                   lParam);
                }
                return 0;
            }
            break;
    }
    return ::DefWindowProcW(page, message, wParam, lParam);
}

}  // namespace

void RegisterPageWindowClass() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = &PageProcedure;
    info.hInstance = ::GetModuleHandleW(nullptr);
    info.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A system colour used as a class brush is given as its index plus one, which keeps index 0
    // apart from a null brush.
    info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    info.lpszClassName = kPageWindowClass;
    if (!::RegisterClassExW(&info) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ThrowLastError("Cannot register the window class TarmikonPage");
    }
}

void LetPagesShowThrough(HWND tabControl, const RECT& pageArea) {
    RECT whole{};
    ::GetWindowRect(tabControl, &whole);
    // A window region is measured from the window's own top-left corner, so only the width and
    // height of the screen rectangle are used.
    UniqueRegion frame(::CreateRectRgn(0, 0, whole.right - whole.left, whole.bottom - whole.top));
    UniqueRegion hole(
        ::CreateRectRgn(pageArea.left, pageArea.top, pageArea.right, pageArea.bottom));
    // A 400 by 300 control with the page area (4, 24, 396, 296) keeps a strip of 24 pixels at the
    // top and 4 on each other side.
    if (!frame || !hole || ::CombineRgn(frame.get(), frame.get(), hole.get(), RGN_DIFF) == ERROR) {
        ThrowLastError("Cannot shape the tab control");
    }
    // The window owns the region from here on.
    if (::SetWindowRgn(tabControl, frame.get(), TRUE)) {
        frame.release();
    }
}

}  // namespace tarmikon
