// The main window with fakes for the other windows: the hot keys registered by HotKey.Key1 and
// HotKey.Key2 (and held against other windows), the shot that each hot key, the tray click and
// the menu start, a double click as one shot, no shot while the overlay is open, the tray menu's
// items, the tray icon's size at a new DPI and a new taskbar, the balloon of a refused hot key.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/bmp_file.h"
#include "shell/main_form_win.h"
#include "shell/tray_menu_win.h"
#include "storage/app_data_sandbox.h"
#include "storage/settings_store.h"
#include "win32/win32_util.h"

namespace tarmikon {
namespace {

using testing::AppDataSandbox;
using testing::FileExists;

// Records what the main window asks of the other windows.
class FakeWindows : public ShellWindows {
  public:
    void ShowSettings() override { shown.push_back("settings"); }
    void ShowHistory() override { shown.push_back("history"); }
    bool OverlayOpen() const override { return overlayOpen; }
    void ShowOverlay(std::unique_ptr<ScreenBitmap> capture, OverlayMode mode) override {
        shown.push_back(mode == OverlayMode::Select           ? "overlay"
                        : mode == OverlayMode::SelectThenEdit ? "overlay, then editor"
                                                              : "editor over the whole screen");
        overlayCapture = std::move(capture);
        overlayOpen = true;
    }
    void ShowUpload(DibImage shot) override {
        shown.push_back("upload");
        lastShot = std::move(shot);
    }
    void RunHandedOver(const HandOver& handOver) override { handedOver.push_back(handOver); }

    std::vector<std::string> shown;
    bool overlayOpen = false;
    std::unique_ptr<ScreenBitmap> overlayCapture;
    DibImage lastShot;
    std::vector<HandOver> handedOver;
};

// A window of the test's own that tries the PrintScreen combinations.
class OtherProgram {
  public:
    OtherProgram() {
        window_ = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    nullptr, nullptr);
    }
    ~OtherProgram() { ::DestroyWindow(window_); }
    // Whether this window can register PrintScreen with `modifier`, i.e. nobody holds it.
    bool CanRegister(UINT modifier) {
        if (!::RegisterHotKey(window_, 77, modifier, VK_SNAPSHOT)) {
            return false;
        }
        ::UnregisterHotKey(window_, 77);
        return true;
    }

  private:
    HWND window_;
};

constexpr UINT kModifiers[] = {0, MOD_CONTROL, MOD_ALT, MOD_SHIFT};

class MainFormTest : public ::testing::Test {
  protected:
    void Write(int mode, int hotKeyEnable, int key1, int key2, int edit = 0) {
        AllSettings settings = FirstRunSettings();
        settings.mainMode = mode;
        settings.otherEdit = edit;
        settings.hotKeyEnable = hotKeyEnable;
        settings.hotKeyKey1 = key1;
        settings.hotKeyKey2 = key2;
        WriteAllSettings(settings);
    }
    // The combinations (by setting value) that another window cannot register now.
    std::vector<int> HeldCombinations() {
        std::vector<int> held;
        for (int value = 0; value <= 3; ++value) {
            if (!other_.CanRegister(kModifiers[value])) {
                held.push_back(value);
            }
        }
        return held;
    }
    LRESULT TrayEvent(TMainForm& form, UINT event) {
        return ::SendMessageW(form.handle(), TrayIcon::kCallbackMessage, 0, MAKELPARAM(event, 1));
    }

    AppDataSandbox sandbox_;
    FakeWindows windows_;
    OtherProgram other_;
};

TEST_F(MainFormTest, FirstRunWritesTheSettingsAndRegistersCtrlPrintScreenAndPrintScreen) {
    ASSERT_FALSE(FileExists(sandbox_.dataDir() + "setting.ini"));
    {
        TMainForm form(windows_);
        EXPECT_TRUE(FileExists(sandbox_.dataDir() + "setting.ini"));
        EXPECT_TRUE(form.CoolTrayIcon1().Shown());
        EXPECT_EQ(HeldCombinations(), (std::vector<int>{0, 1}));
        const HotKeyRegistration& registration = form.LastHotKeyRegistration();
        ASSERT_TRUE(registration.key1 && registration.key2);
        EXPECT_EQ(registration.key1->value, 1);
        EXPECT_TRUE(registration.key1->registered);
        EXPECT_EQ(registration.key2->value, 0);
        EXPECT_TRUE(registration.key2->registered);
    }
    // Gone with the window: the keys are free again.
    EXPECT_TRUE(HeldCombinations().empty());
}

TEST_F(MainFormTest, RegistrationFollowsTheTwoKeySettings) {
    struct Case {
        int enable, key1, key2;
        std::vector<int> held;
        bool hasKey1, hasKey2;
    };
    const Case cases[] = {
        {1, 3, 2, {2, 3}, true, true},  // Shift for the region, Alt for the whole screen
        {1, 5, 0, {0}, false, true},    // a value that selects no combination
        {1, 2, 2, {2}, true, true},     // equal keys: one registration
        {1, -1, 9, {}, false, false},  {0, 1, 0, {}, false, false},  // hot keys switched off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.enable) + "/" + std::to_string(c.key1) + "/" +
                     std::to_string(c.key2));
        Write(1, c.enable, c.key1, c.key2);
        TMainForm form(windows_);
        EXPECT_EQ(HeldCombinations(), c.held);
        const HotKeyRegistration& registration = form.LastHotKeyRegistration();
        EXPECT_EQ(registration.key1.has_value(), c.hasKey1);
        EXPECT_EQ(registration.key2.has_value(), c.hasKey2);
        if (registration.key2) {
            EXPECT_EQ(registration.key2->value, c.key2);
            EXPECT_TRUE(registration.key2->registered);
        }
    }
}

TEST_F(MainFormTest, AKeyHeldByAnotherProgramStaysUnregisteredAndIsSaid) {
    Write(1, 0, 1, 0);
    TMainForm form(windows_);
    HWND holder = ::CreateWindowExW(0, L"STATIC", L"holder", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_TRUE(::RegisterHotKey(holder, 5, 0, VK_SNAPSHOT));
    form.RegisterHotKeys();
    const HotKeyRegistration& registration = form.LastHotKeyRegistration();
    ASSERT_TRUE(registration.key1 && registration.key2);
    EXPECT_TRUE(registration.key1->registered);
    EXPECT_FALSE(registration.key2->registered);
    ::UnregisterHotKey(holder, 5);
    ::DestroyWindow(holder);

    form.UnregisterHotKeys();
    EXPECT_FALSE(form.LastHotKeyRegistration().key1.has_value());
    EXPECT_TRUE(HeldCombinations().empty());
}

TEST_F(MainFormTest, EachHotKeyStartsItsShotByTheSettingsReadAtThePress) {
    Write(1, 1, 1, 0);
    TMainForm form(windows_);
    ::SendMessageW(form.handle(), WM_HOTKEY, 1, 0);
    EXPECT_EQ(windows_.shown, (std::vector<std::string>{"overlay"}));
    EXPECT_FALSE(FileExists(sandbox_.dataDir() + "temp~bmp.tk"));  // nothing until the choice
    windows_.overlayOpen = false;

    ::SendMessageW(form.handle(), WM_HOTKEY, 0, 0);
    ASSERT_EQ(windows_.shown.back(), "upload");
    EXPECT_EQ(windows_.lastShot.width, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(windows_.lastShot.height, ::GetSystemMetrics(SM_CYSCREEN));
    // The same picture is in the hand-off file.
    const DibImage written = LoadBmp(sandbox_.dataDir() + "temp~bmp.tk");
    EXPECT_TRUE(written.pixels == windows_.lastShot.pixels);

    // Read anew: after a change in the file, identifier 0 is the region key.
    Write(1, 1, 0, 2);
    windows_.shown.clear();
    ::SendMessageW(form.handle(), WM_HOTKEY, 0, 0);
    ::SendMessageW(form.handle(), WM_HOTKEY, 3, 0);  // no key of ours
    EXPECT_EQ(windows_.shown, (std::vector<std::string>{"overlay"}));
}

TEST_F(MainFormTest, EqualKeysGiveOneShotTheRegionShot) {
    Write(1, 1, 2, 2);
    TMainForm form(windows_);
    ::SendMessageW(form.handle(), WM_HOTKEY, 2, 0);
    EXPECT_EQ(windows_.shown, (std::vector<std::string>{"overlay"}));
}

TEST_F(MainFormTest, TheTrayClickAndTheMenuShootByMainModeAndOtherEdit) {
    struct Case {
        int mode;
        int edit;  // Other.Edit: only 1 opens the editor
        const char* shot;
    };
    for (const Case c :
         {Case{0, 0, "overlay"}, Case{1, 0, "upload"}, Case{7, 0, "upload"},
          Case{0, 1, "overlay, then editor"}, Case{1, 1, "editor over the whole screen"},
          Case{0, 2, "overlay"}, Case{1, 2, "upload"}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.edit));
        Write(c.mode, 0, 1, 0, c.edit);
        TMainForm form(windows_);
        windows_.shown.clear();
        windows_.overlayOpen = false;
        TrayEvent(form, WM_LBUTTONUP);
        windows_.overlayOpen = false;
        ::SendMessageW(form.handle(), WM_COMMAND, TrayPopupMenu::DoScreenShot, 0);
        EXPECT_EQ(windows_.shown, (std::vector<std::string>{c.shot, c.shot}));
    }
}

TEST_F(MainFormTest, ADoubleClickIsOneShot) {
    Write(1, 0, 1, 0);
    TMainForm form(windows_);
    TrayEvent(form, WM_LBUTTONDOWN);
    TrayEvent(form, WM_LBUTTONUP);
    TrayEvent(form, WM_LBUTTONDBLCLK);
    TrayEvent(form, WM_LBUTTONUP);
    EXPECT_EQ(windows_.shown.size(), 1u);
    // A click after the double-click time is a shot of its own.
    ::Sleep(::GetDoubleClickTime() + 50);
    TrayEvent(form, WM_LBUTTONUP);
    EXPECT_EQ(windows_.shown.size(), 2u);
}

TEST_F(MainFormTest, NoShotWhileTheOverlayIsOpen) {
    Write(0, 1, 1, 0);
    TMainForm form(windows_);
    TrayEvent(form, WM_LBUTTONUP);
    ASSERT_TRUE(windows_.overlayOpen);
    ASSERT_NE(windows_.overlayCapture, nullptr);
    const ScreenBitmap* capture = windows_.overlayCapture.get();
    ::SendMessageW(form.handle(), WM_HOTKEY, 1, 0);
    ::SendMessageW(form.handle(), WM_HOTKEY, 0, 0);
    ::SendMessageW(form.handle(), WM_COMMAND, TrayPopupMenu::DoScreenShot, 0);
    EXPECT_EQ(windows_.shown, (std::vector<std::string>{"overlay"}));
    EXPECT_EQ(windows_.overlayCapture.get(), capture);  // the overlay's capture untouched
    EXPECT_FALSE(FileExists(sandbox_.dataDir() + "temp~bmp.tk"));
}

TEST_F(MainFormTest, AFailedHandOffWriteRaisesAndShowsNoUploadWindow) {
    Write(1, 0, 1, 0);
    TMainForm form(windows_);
    // A folder where the file should be: the write fails.
    ASSERT_TRUE(::CreateDirectoryA((sandbox_.dataDir() + "temp~bmp.tk").c_str(), nullptr));
    EXPECT_THROW(form.TakeScreenshot(), std::exception);
    EXPECT_TRUE(windows_.shown.empty());
    ::RemoveDirectoryA((sandbox_.dataDir() + "temp~bmp.tk").c_str());
}

TEST_F(MainFormTest, MenuItemsShowTheirWindowsAndTheExitEndsTheLoop) {
    Write(1, 0, 1, 0);
    TMainForm form(windows_);
    ::SendMessageW(form.handle(), WM_COMMAND, TrayPopupMenu::MainSetting, 0);
    ::SendMessageW(form.handle(), WM_COMMAND, TrayPopupMenu::ViewHistory, 0);
    EXPECT_EQ(windows_.shown, (std::vector<std::string>{"settings", "history"}));

    ::SendMessageW(form.handle(), WM_COMMAND, TrayPopupMenu::ProgrammClose, 0);
    MSG message;
    EXPECT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The window itself stays until its owner destroys it after the loop.
    EXPECT_TRUE(::IsWindow(form.handle()));
    form.FormDestroy();
    EXPECT_FALSE(form.CoolTrayIcon1().Shown());
}

// A shell without a taskbar yet: every add is refused until `taskbarUp` is set.
struct ShellWithoutTaskbar {
    static BOOL WINAPI Notify(DWORD action, PNOTIFYICONDATAW) {
        if (action == NIM_ADD) {
            ++adds;
            return taskbarUp ? TRUE : FALSE;
        }
        return TRUE;
    }
    static inline bool taskbarUp = false;
    static inline int adds = 0;
};

// Serves the window's messages until `done` holds; false after `limit` milliseconds.
bool ServeMessagesUntil(const std::function<bool()>& done, DWORD limit) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > limit) {
            return false;
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
        ::Sleep(10);
    }
    return true;
}

// A later start's command arrives as WM_COPYDATA from any process of the desktop: only the
// program's own form is taken, and it is carried out from the message loop, after the sender
// has its answer.
TEST_F(MainFormTest, AHandOverIsTakenOnlyInItsOwnFormAndRunFromTheLoop) {
    TMainForm form(windows_);
    const auto send = [&](std::uint32_t tag, const std::string& bytes) {
        COPYDATASTRUCT data{tag, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
        return ::SendMessageW(form.handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    };
    const HandOver upload{{ProgramCommand::Kind::Upload, "C:\\a.png", "fastpic.ru"}, 77};
    EXPECT_EQ(send(kHandOverTag, EncodeHandOver(upload)), TRUE);
    EXPECT_TRUE(windows_.handedOver.empty()) << "run inside the sender's call";
    EXPECT_EQ(send(kResultTag, EncodeHandOver(upload)), FALSE) << "another tag";
    EXPECT_EQ(send(kHandOverTag, "Tarmikon.HandOver.1"), FALSE);
    EXPECT_EQ(send(kHandOverTag, std::string(kMostHandOverBytes + 1, 'x')), FALSE);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::DispatchMessageW(&message);
    }
    ASSERT_EQ(windows_.handedOver.size(), 1u);
    EXPECT_EQ(windows_.handedOver[0], upload);
}

TEST_F(MainFormTest, AnIconTheShellRefusesAtTheStartIsAddedWhenTheTaskbarComes) {
    Write(1, 1, 1, 0);
    ShellWithoutTaskbar::taskbarUp = false;
    ShellWithoutTaskbar::adds = 0;
    TMainForm form(windows_, &ShellWithoutTaskbar::Notify);
    EXPECT_FALSE(form.CoolTrayIcon1().Shown());
    // The program runs on without its icon: the hot keys work.
    EXPECT_EQ(HeldCombinations(), (std::vector<int>{0, 1}));
    // It keeps trying, and the icon is shown once the shell takes it.
    ASSERT_TRUE(ServeMessagesUntil([] { return ShellWithoutTaskbar::adds >= 2; },
                                   5 * TMainForm::kTrayRetryMs));
    EXPECT_FALSE(form.CoolTrayIcon1().Shown());
    ShellWithoutTaskbar::taskbarUp = true;
    ::SendMessageW(form.handle(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(form.CoolTrayIcon1().Shown());
    // Once shown, the retries stop.
    const int adds = ShellWithoutTaskbar::adds;
    ServeMessagesUntil([] { return false; }, 3 * TMainForm::kTrayRetryMs);
    EXPECT_EQ(ShellWithoutTaskbar::adds, adds);
}

// A shell that records every call: the action, the icon's size, and a balloon's text.
struct RecordingShell {
    struct Call {
        DWORD action;
        int iconSize;  // 0 without an icon
        std::string balloon;
    };
    static BOOL WINAPI Notify(DWORD action, PNOTIFYICONDATAW data) {
        Call call{action, 0, {}};
        if ((data->uFlags & NIF_ICON) && data->hIcon != nullptr &&
            (action == NIM_ADD || action == NIM_MODIFY)) {
            ICONINFO info{};
            if (::GetIconInfo(data->hIcon, &info)) {
                BITMAP bitmap{};
                ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
                call.iconSize = bitmap.bmWidth;
                ::DeleteObject(info.hbmColor);
                ::DeleteObject(info.hbmMask);
            }
        }
        if ((data->uFlags & NIF_INFO) && data->szInfo[0] != L'\0') {
            call.balloon = WideToUtf8(data->szInfo);
        }
        calls.push_back(call);
        return action == NIM_DELETE || taskbarUp ? TRUE : FALSE;
    }
    // The balloons said so far.
    static std::vector<std::string> Balloons() {
        std::vector<std::string> said;
        for (const Call& call : calls) {
            if (!call.balloon.empty()) {
                said.push_back(call.balloon);
            }
        }
        return said;
    }
    // The icon size of the last add or change that carried one.
    static int LastIconSize(DWORD action) {
        for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
            if (call->action == action && call->iconSize != 0) {
                return call->iconSize;
            }
        }
        return 0;
    }
    static inline std::vector<Call> calls;
    static inline bool taskbarUp = true;
};

TEST_F(MainFormTest, TheTrayIconIsLoadedAgainAtTheNewSizeWhenTheDpiChangesOrTheTaskbarReturns) {
    Write(1, 0, 1, 0);
    RecordingShell::calls.clear();
    RecordingShell::taskbarUp = true;
    TMainForm form(windows_, &RecordingShell::Notify);
    const int at96 = ::GetSystemMetricsForDpi(SM_CXSMICON, 96);
    ASSERT_EQ(RecordingShell::LastIconSize(NIM_ADD), at96);
    struct Case {
        const char* what;
        unsigned dpi;
        bool taskbarUp;      // while the DPI changes
        DWORD expectedCall;  // that carries the icon at the new size
    } cases[] = {
        {"144 DPI", 144, true, NIM_MODIFY},
        {"back to 96 DPI", 96, true, NIM_MODIFY},
        {"192 DPI while the taskbar restarts, then the taskbar", 192, false, NIM_ADD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingShell::calls.clear();
        RecordingShell::taskbarUp = c.taskbarUp;
        RECT suggested{0, 0, 1, 1};
        ::SendMessageW(form.handle(), WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi),
                       reinterpret_cast<LPARAM>(&suggested));
        if (!c.taskbarUp) {
            RecordingShell::taskbarUp = true;
            ::SendMessageW(form.handle(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        }
        EXPECT_EQ(RecordingShell::LastIconSize(c.expectedCall),
                  ::GetSystemMetricsForDpi(SM_CXSMICON, c.dpi));
        EXPECT_TRUE(form.CoolTrayIcon1().Shown());
    }
}

TEST_F(MainFormTest, AHotKeyRefusedAtTheStartIsSaidOnceInABalloonNamingIt) {
    HWND holder = ::CreateWindowExW(0, L"STATIC", L"holder", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_TRUE(::RegisterHotKey(holder, 5, MOD_CONTROL, VK_SNAPSHOT));
    struct Case {
        const char* what;
        bool taskbarUp;  // at the start
        std::vector<std::string> balloons;
    } cases[] = {
        {"with the taskbar", true, {"Занято другой программой: PrintScreen + Ctrl"}},
        {"said when the icon comes", false, {"Занято другой программой: PrintScreen + Ctrl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(1, 1, 1, 0);
        RecordingShell::calls.clear();
        RecordingShell::taskbarUp = c.taskbarUp;
        TMainForm form(windows_, &RecordingShell::Notify);
        RecordingShell::taskbarUp = true;
        const UINT taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
        ::SendMessageW(form.handle(), taskbarCreated, 0, 0);
        // Once: not again with the icon re-added, nor at a later registration.
        ::SendMessageW(form.handle(), taskbarCreated, 0, 0);
        form.UnregisterHotKeys();
        form.RegisterHotKeys();
        EXPECT_EQ(RecordingShell::Balloons(), c.balloons);
    }
    // Every key registered: nothing is said.
    ::UnregisterHotKey(holder, 5);
    ::DestroyWindow(holder);
    RecordingShell::calls.clear();
    TMainForm form(windows_, &RecordingShell::Notify);
    EXPECT_EQ(RecordingShell::Balloons(), std::vector<std::string>{});
}

// The system's registration, with what the program asked of it recorded.
struct RecordingRegistrar {
    static BOOL WINAPI Register(HWND window, int id, UINT modifiers, UINT key) {
        asked.push_back(modifiers);
        return ::RegisterHotKey(window, id, modifiers, key);
    }
    static inline std::vector<UINT> asked;
};

// A held key repeats its press: each hot key is registered to answer the first press only, so a
// held PrintScreen gives one shot. (Wine's server ignores MOD_NOREPEAT, so under Wine this is
// what the program asks for, not what a held key does.)
TEST_F(MainFormTest, HotKeysAreRegisteredToIgnoreTheRepeatsOfAHeldKey) {
    Write(1, 1, 3, 0);
    RecordingRegistrar::asked.clear();
    TMainForm form(windows_, &::Shell_NotifyIconW, &RecordingRegistrar::Register);
    EXPECT_EQ(RecordingRegistrar::asked,
              (std::vector<UINT>{MOD_SHIFT | MOD_NOREPEAT, MOD_NOREPEAT}));
    EXPECT_EQ(HeldCombinations(), (std::vector<int>{0, 3}));
}

TEST(TrayPopupMenu, HasItsItemsInOrderWithTheShotAsDefault) {
    TrayPopupMenu menu;
    const char* expected[] = {"Сделать ScreenShot", "", "Основные настройки",
                              "Посмотреть историю", "", "Официальная тема",
                              "Выйти из программы"};
    ASSERT_EQ(::GetMenuItemCount(menu.handle()), 7);
    for (int i = 0; i < 7; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        ASSERT_TRUE(::GetMenuItemInfoW(menu.handle(), i, TRUE, &info));
        EXPECT_EQ((info.fType & MFT_SEPARATOR) != 0, *expected[i] == '\0') << i;
        wchar_t text[64] = {};
        ::GetMenuStringW(menu.handle(), i, text, 64, MF_BYPOSITION);
        EXPECT_EQ(WideToUtf8(text), expected[i]) << i;
    }
    EXPECT_EQ(::GetMenuDefaultItem(menu.handle(), FALSE, 0), TrayPopupMenu::DoScreenShot);
}

}  // namespace
}  // namespace tarmikon
