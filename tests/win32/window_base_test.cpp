// The window base under Wine: an error raised in a handler is reported in a message box owned by
// the window and the program goes on; a layout table places its controls inside their parent
// entries and scales them by the window's DPI, again when the DPI changes.

#include "win32/window_base.h"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shell/window_driving.h"
#include "win32/win32_util.h"

namespace tarmikon {
namespace {

constexpr UINT kThrowMessage = WM_APP + 7;
constexpr int kGroupId = 10;
constexpr int kPageId = 11;

// A window whose layout nests: a group box with a check box in it, and a page that holds
// controls of its own with an edit box on it.
constexpr ControlLayout kLayout[] = {
    {WC_BUTTONW, WS_VISIBLE | BS_GROUPBOX, 0, 10, 20, 200, 60, "Group", kGroupId},
    {WC_BUTTONW, WS_VISIBLE | BS_AUTOCHECKBOX, 0, 8, 19, 100, 17, "Check", 12, 0},
    {WC_STATICW, WS_VISIBLE, WS_EX_CONTROLPARENT, 4, 90, 220, 50, nullptr, kPageId},
    {WC_EDITW, WS_VISIBLE, 0, 6, 7, 120, 21, "Edit", 13, 2},
};

class TestWindow : public WindowBase {
  public:
    TestWindow() : WindowBase(kLayout) {
        Create({L"TarmikonWindowBaseTest"}, WS_OVERLAPPED | WS_CAPTION, 0, L"base");
        SetClientSizeCentred(240, 150);
        CreateAllControls();
    }
    std::string toThrow;
    int dpiChanges = 0;

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kThrowMessage) {
            throw std::runtime_error(toThrow);
        }
        return WindowBase::HandleMessage(message, wParam, lParam);
    }
    void OnDpiChanged() override { ++dpiChanges; }
};

// A control's place in its window parent's client area.
RECT PlaceOf(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void ExpectPlace(HWND control, int left, int top, int width, int height, int dpi) {
    const RECT rect = PlaceOf(control);
    EXPECT_EQ(rect.left, ::MulDiv(left, dpi, 96));
    EXPECT_EQ(rect.top, ::MulDiv(top, dpi, 96));
    EXPECT_EQ(rect.right, ::MulDiv(left + width, dpi, 96));
    EXPECT_EQ(rect.bottom, ::MulDiv(top + height, dpi, 96));
}

TEST(WindowBaseTest, AnErrorInAHandlerIsReportedInABoxOfTheWindowAndTheProgramGoesOn) {
    TestWindow window;
    struct Case {
        const char* name;
        std::string what;
        std::wstring shown;
    };
    const Case cases[] = {
        {"UTF-8 text", "Нет доступа к файлу", Utf8ToWide("Нет доступа к файлу")},
        {"ANSI text (a file name from the system)", "Cannot open C:\\x.ini",
         L"Cannot open C:\\x.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.toThrow = c.what;
        // The box runs its own modal loop on this thread: another thread reads and answers it.
        testing::MessageBoxAnswerer answerer(L"Tarmikon");
        const LRESULT result = ::SendMessageW(window.handle(), kThrowMessage, 0, 0);
        const std::vector<testing::AnsweredBox> boxes = answerer.Stop();
        ASSERT_EQ(boxes.size(), 1u) << "no error box was shown";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(boxes[0].owner, window.handle());
        EXPECT_EQ(boxes[0].text, WideToUtf8(c.shown));
    }
    // Still a working window.
    EXPECT_TRUE(::IsWindow(window.handle()));
    EXPECT_EQ(::SendMessageW(window.handle(), WM_GETTEXTLENGTH, 0, 0), 4);
}

TEST(WindowBaseTest, TheLayoutNestsAndFollowsTheDpi) {
    TestWindow window;
    ASSERT_EQ(window.Dpi(), 96u) << "run at 96 DPI";
    const HWND check = window.Control(1);
    const HWND page = window.Control(2);
    const HWND edit = window.Control(3);
    // The check box lies in the group box but belongs to the window; the edit box belongs to
    // the page.
    EXPECT_EQ(::GetParent(check), window.handle());
    EXPECT_EQ(::GetParent(edit), page);
    for (const int dpi : {96, 144, 192}) {
        SCOPED_TRACE(dpi);
        RECT suggested{100, 100, 600, 600};
        ::SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                       reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(window.Dpi(), static_cast<unsigned>(dpi));
        ExpectPlace(window.Control(0), 10, 20, 200, 60, dpi);
        ExpectPlace(check, 18, 39, 100, 17, dpi);  // its place inside the group, in the window
        ExpectPlace(page, 4, 90, 220, 50, dpi);
        ExpectPlace(edit, 6, 7, 120, 21, dpi);
        RECT client{};
        ::GetClientRect(window.handle(), &client);
        EXPECT_EQ(client.right, ::MulDiv(240, dpi, 96));
        EXPECT_EQ(client.bottom, ::MulDiv(150, dpi, 96));
        // The controls' font follows: 11 pixels at 96 DPI.
        LOGFONTW font{};
        ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0)), sizeof font,
                     &font);
        EXPECT_EQ(font.lfHeight, -::MulDiv(11, dpi, 96));
    }
    EXPECT_EQ(window.dpiChanges, 3);
}

}  // namespace
}  // namespace tarmikon
