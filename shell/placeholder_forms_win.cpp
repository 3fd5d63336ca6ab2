#include "shell/placeholder_forms_win.h"

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr int kDialogWidth = 368;  // both dialogs' client area at 96 DPI
constexpr int kDialogHeight = 254;

}  // namespace

PlaceholderDialog::PlaceholderDialog(const wchar_t* className, const char* caption, bool topmost) {
    Create({className}, WS_POPUP | WS_CAPTION | WS_SYSMENU,
           WS_EX_DLGMODALFRAME | (topmost ? WS_EX_TOPMOST : 0), Utf8ToWide(caption));
    SetClientSizeCentred(kDialogWidth, kDialogHeight);
}

void PlaceholderDialog::Show() {
    ::ShowWindow(handle(), SW_SHOW);
    ::SetForegroundWindow(handle());
}

LRESULT PlaceholderDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        ::ShowWindow(handle(), SW_HIDE);
        return 0;
    }
    return DefaultHandling(message, wParam, lParam);
}

PickOutFormPlaceholder::PickOutFormPlaceholder() {
    Create({L"TPickOutForm"}, WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"");
}

void PickOutFormPlaceholder::Show(std::unique_ptr<ScreenBitmap> capture) {
    capture_ = std::move(capture);
    ::SetWindowPos(handle(), HWND_TOPMOST, 0, 0, capture_->width(), capture_->height(),
                   SWP_SHOWWINDOW);
    ::SetForegroundWindow(handle());
    ::SetFocus(handle());
}

LRESULT PickOutFormPlaceholder::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            CloseWithoutShot();
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) {
                CloseWithoutShot();
            }
            return 0;
        case WM_CLOSE:
            CloseWithoutShot();
            return 0;
        default:
            return DefaultHandling(message, wParam, lParam);
    }
}

void PickOutFormPlaceholder::Paint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(handle(), &paint);
    if (capture_) {
        UniqueMemoryDc source(::CreateCompatibleDC(dc));
        SelectedObject selected(source.get(), capture_->handle());
        ::BitBlt(dc, 0, 0, capture_->width(), capture_->height(), source.get(), 0, 0, SRCCOPY);
    }
    ::EndPaint(handle(), &paint);
}

void PickOutFormPlaceholder::CloseWithoutShot() {
    ::ShowWindow(handle(), SW_HIDE);
    capture_.reset();
}

}  // namespace tarmikon
