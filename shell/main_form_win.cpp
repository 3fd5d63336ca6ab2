#include "shell/main_form_win.h"

#include <shellapi.h>
#include <windowsx.h>

#include "resources/resource_ids.h"
#include "shell/autostart_win.h"
#include "shell/hot_key_text.h"
#include "shell/single_instance_win.h"
#include "storage/setting_numbers.h"
#include "storage/settings_store.h"
#include "win32/win32_util.h"

namespace tarmikon {

const wchar_t kDiscussionPage[] = L"https://tarmikon.example/discussion";
const char kTrayHint[] = "Сделать ScreenShot ";

namespace {

constexpr wchar_t kClassName[] = L"TMainForm";
constexpr wchar_t kCaption[] = L"Tarmikon";
constexpr UINT_PTR kTrayRetryTimer = 1;
// Hand-overs are waiting in the queue.
constexpr UINT kRunHandOversMessage = WM_APP + 10;
// A later start hands over at most this many commands at a time; more are refused.
constexpr size_t kMostQueuedHandOvers = 16;
constexpr char kHotKeysBalloonTitle[] = "Горячие клавиши Tarmikon";

// The modifier of a hot-key setting value, which is also the hot key's identifier; false when
// the value selects no combination.
bool HotKeyModifier(int value, UINT& modifier) {
    constexpr UINT kModifiers[] = {0, MOD_CONTROL, MOD_ALT, MOD_SHIFT};
    if (value < 0 || value > 3) {
        return false;
    }
    modifier = kModifiers[value];
    return true;
}

// The program's tray icon at the small-icon size of `dpi`; the system's application icon at that
// size when the executable has none (a test program).
UniqueIcon LoadTrayIcon(unsigned dpi) {
    const int size = ::GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    HICON icon =
        static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TARMIKON),
                                        IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (icon == nullptr) {
        icon = static_cast<HICON>(
            ::CopyImage(::LoadIconW(nullptr, IDI_APPLICATION), IMAGE_ICON, size, size, 0));
    }
    if (icon == nullptr) {
        ThrowLastError("Cannot load the tray icon");
    }
    return UniqueIcon(icon);
}

}  // namespace

TMainForm::TMainForm(ShellWindows& windows, TrayIcon::Notifier notify,
                     HotKeyRegistrar registerHotKey)
    : windows_(windows), registerHotKey_(registerHotKey), trayIcon_(notify) {
    // Never shown, but a top-level window: "TaskbarCreated" is broadcast to top-level windows
    // only.
    Create({kClassName}, WS_POPUP, WS_EX_TOOLWINDOW, kCaption);
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    if (!trayIcon_.Add(handle(), LoadTrayIcon(Dpi()), Utf8ToWide(kTrayHint))) {
        ::SetTimer(handle(), kTrayRetryTimer, kTrayRetryMs, nullptr);
    }
    if (ReadSettingInt(kHotKeyEnable) == 1) {
        RegisterHotKeys();
        // Said once, here: the settings dialog shows it after every later registration.
        refusedHotKeys_ = Utf8ToWide(HotKeyLineText(registration_));
        SayRefusedHotKeys();
    }
}

void TMainForm::SayRefusedHotKeys() {
    if (!refusedHotKeys_.empty() &&
        trayIcon_.ShowBalloon(Utf8ToWide(kHotKeysBalloonTitle), refusedHotKeys_)) {
        refusedHotKeys_.clear();
    }
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::FormDestroy() noexcept {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    UnregisterHotKeys();
    trayIcon_.Remove();
}

void TMainForm::TakeScreenshot() {
    if (ReadSettingInt(kMainMode) != 0) {
        FullScreenShot();
    } else {
        RegionShot();
    }
}

bool TMainForm::ShotMayStart() const {
    // The overlay's frozen capture is what the user is choosing from: it must stay as it is,
    // and a new capture now would only copy the overlay itself. The user ends the overlay first.
    return !windows_.OverlayOpen();
}

void TMainForm::RegionShot() {
    if (!ShotMayStart()) {
        return;
    }
    windows_.ShowOverlay(ScreenBitmap::Capture(),
                         EditBeforeUpload() ? OverlayMode::SelectThenEdit : OverlayMode::Select);
}

bool TMainForm::EditBeforeUpload() const {
    return ReadSettingInt(kOtherEdit) == 1;
}

void TMainForm::FullScreenShot() {
    if (!ShotMayStart()) {
        return;
    }
    if (EditBeforeUpload()) {
        // The editor over the whole screen: the same overlay, with the whole screen chosen.
        windows_.ShowOverlay(ScreenBitmap::Capture(), OverlayMode::EditWholeScreen);
        return;
    }
    // The display's own pixel format, read in bands.
    DibImage shot = CaptureScreenImage();
    // A failed write raises: the error is reported and the upload window is not shown.
    SaveHandOffBitmap(shot);
    windows_.ShowUpload(std::move(shot));
}

void TMainForm::WMHotKey(WPARAM id) {
    // Both values are read anew at every press. When they are equal the key is registered once
    // and gives one shot: the region shot of HotKey.Key1.
    if (static_cast<WPARAM>(ReadSettingInt(kHotKeyKey1)) == id) {
        RegionShot();
    } else if (static_cast<WPARAM>(ReadSettingInt(kHotKeyKey2)) == id) {
        FullScreenShot();
    }
}

void TMainForm::RegisterHotKeys() {
    registration_ = {};
    UINT modifier = 0;
    const int key1 = ReadSettingInt(kHotKeyKey1);
    // A held key repeats its press: MOD_NOREPEAT makes it one shot, not a stream of them.
    if (HotKeyModifier(key1, modifier)) {
        const bool registered =
            registerHotKey_(handle(), key1, modifier | MOD_NOREPEAT, VK_SNAPSHOT) != FALSE;
        registration_.key1 = HotKeyRegistration::Key{key1, registered};
    }
    const int key2 = ReadSettingInt(kHotKeyKey2);
    if (HotKeyModifier(key2, modifier)) {
        if (registration_.key1 && key2 == key1) {
            // The same combination and identifier: one registration serves both.
            registration_.key2 = registration_.key1;
        } else {
            const bool registered =
                registerHotKey_(handle(), key2, modifier | MOD_NOREPEAT, VK_SNAPSHOT) != FALSE;
            registration_.key2 = HotKeyRegistration::Key{key2, registered};
        }
    }
}

void TMainForm::UnregisterHotKeys() {
    for (int id = 0; id <= 3; ++id) {
        ::UnregisterHotKey(handle(), id);
    }
    registration_ = {};
}

void TMainForm::EnableAutostart() {
    tarmikon::EnableAutostart();
}

void TMainForm::DisableAutostart() {
    tarmikon::DisableAutostart();
}

bool TMainForm::IsAutostartEnabled() {
    return tarmikon::IsAutostartEnabled();
}

LRESULT TMainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        AddTrayIconAgain();
        return 0;
    }
    switch (message) {
        case WM_TIMER:
            if (wParam == kTrayRetryTimer) {
                AddTrayIconAgain();
            }
            return 0;
        case TrayIcon::kCallbackMessage:
            TrayIconEvent(LOWORD(lParam), wParam);
            return 0;
        case WM_HOTKEY:
            WMHotKey(wParam);
            return 0;
        case WM_COMMAND:
            Command(LOWORD(wParam));
            return 0;
        case WM_CLOSE:
            FormClose();
            return 0;
        case WM_COPYDATA:
            return WMCopyData(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        default:
            if (message == kRunHandOversMessage) {
                RunQueuedHandOvers();
                return 0;
            }
            return DefaultHandling(message, wParam, lParam);
    }
}

void TMainForm::OnDpiChanged() {
    trayIcon_.ChangeIcon(LoadTrayIcon(Dpi()));
}

void TMainForm::AddTrayIconAgain() {
    // The taskbar comes back after a change of the display, its DPI perhaps included.
    trayIcon_.ChangeIcon(LoadTrayIcon(Dpi()));
    if (trayIcon_.AddAgain()) {
        ::KillTimer(handle(), kTrayRetryTimer);
        SayRefusedHotKeys();
    } else {
        ::SetTimer(handle(), kTrayRetryTimer, kTrayRetryMs, nullptr);
    }
}

void TMainForm::TrayIconEvent(UINT event, WPARAM anchor) {
    switch (event) {
        case WM_LBUTTONUP:
            // The release of a click starts a shot at once. A double click is one shot: the
            // release that ends it starts nothing. It is known by the double-click message
            // before it or, where the tray sends none, by coming within the double-click time
            // after the shot of the first release was done (a shot can take longer than that).
            if (swallowNextRelease_) {
                swallowNextRelease_ = false;
                return;
            }
            if (clickShotDone_ && ::GetTickCount() - clickShotDoneTime_ <= ::GetDoubleClickTime()) {
                clickShotDone_ = false;
                return;
            }
            clickShotDone_ = false;
            CoolTrayIcon1Click();
            clickShotDone_ = true;
            clickShotDoneTime_ = ::GetTickCount();
            return;
        case WM_LBUTTONDBLCLK:
            swallowNextRelease_ = true;
            return;
        case NIN_KEYSELECT:
            CoolTrayIcon1Click();
            return;
        case WM_CONTEXTMENU:
            PopupMenu1.Track(handle(), POINT{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)});
            return;
        default:
            return;
    }
}

void TMainForm::CoolTrayIcon1Click() {
    TakeScreenshot();
}

void TMainForm::Command(UINT id) {
    switch (id) {
        case TrayPopupMenu::DoScreenShot:
            DoScreenShotClick();
            return;
        case TrayPopupMenu::MainSetting:
            MainSettingClick();
            return;
        case TrayPopupMenu::ViewHistory:
            ViewHistoryClick();
            return;
        case TrayPopupMenu::N2:
            N2Click();
            return;
        case TrayPopupMenu::ProgrammClose:
            ProgrammCloseClick();
            return;
        default:
            return;
    }
}

void TMainForm::N2Click() {
    // Opened by the user's default browser; a failure is not reported.
    ::ShellExecuteW(handle(), L"open", kDiscussionPage, nullptr, nullptr, SW_SHOWNORMAL);
}

void TMainForm::ProgrammCloseClick() {
    ::SendMessageW(handle(), WM_CLOSE, 0, 0);
}

LRESULT TMainForm::WMCopyData(const COPYDATASTRUCT& data) {
    auto handOver = ReceivedHandOver(data);
    if (!handOver || handOvers_.size() >= kMostQueuedHandOvers) {
        return FALSE;
    }
    QueueHandOver(std::move(*handOver));
    return TRUE;
}

void TMainForm::QueueHandOver(HandOver handOver) {
    handOvers_.push_back(std::move(handOver));
    ::PostMessageW(handle(), kRunHandOversMessage, 0, 0);
}

void TMainForm::RunQueuedHandOvers() {
    while (!handOvers_.empty()) {
        const HandOver handOver = std::move(handOvers_.front());
        handOvers_.pop_front();
        windows_.RunHandedOver(handOver);
    }
}

void TMainForm::FormClose() {
    // The end of the run: the message loop ends; the windows are destroyed after it.
    ::PostQuitMessage(0);
}

}  // namespace tarmikon
