// The settings dialog under Wine on a real X server, driven with real input: what it shows, what
// each save writes to setting.ini and the registry, the placeholders, the two hot-key lists, the
// folder picker, the hot keys registered again at once (another window trying the same
// combination), the order of a save and its failures and refusals, the line that names a hot key
// another program holds, clicks on the group boxes, the focus at the showing and the Tab order.

#include "shell/setting_form_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <mutex>

#include "capture/screen_capture_win.h"
#include "shell/autostart_win.h"
#include "shell/dialog_fixture.h"
#include "shell/measured_layout.h"
#include "shell/sxcu_association_win.h"
#include "shell/window_driving.h"
#include "shell/window_shot.h"
#include "storage/app_data_sandbox.h"
#include "storage/setting_numbers.h"
#include "storage/settings_store.h"
#include "upload/custom/custom_destination_win.h"
#include "upload/custom/uploader_store_win.h"

namespace tarmikon {
namespace {

using testing::DialogTest;
using testing::ExpectLayoutScaledFrom96Dpi;
using testing::FileExists;
using testing::FindVisibleWindow;
using testing::MessageBoxText;
using testing::ReadFileBytes;
using testing::SaveWindowShot;
using testing::ScreenCentre;
using testing::ScreenPoint;
using testing::WaitUntil;
using testing::WindowText;
using T = TSettingForm;

constexpr UINT kModifiers[4] = {0, MOD_CONTROL, MOD_ALT, MOD_SHIFT};

// The main window as the dialog sees it: hot keys registered for real to a hidden window of the
// windows' thread, start with Windows in the real registry, every call recorded.
class RecordingMainForm : public MainFormOperations {
  public:
    RecordingMainForm() {
        window_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, nullptr);
    }
    ~RecordingMainForm() override {
        UnregisterHotKeys();
        ::DestroyWindow(window_);
    }
    void RegisterHotKeys() override {
        Record("RegisterHotKeys");
        const auto registerKey = [&](int number) -> std::optional<HotKeyRegistration::Key> {
            const int value = ReadSettingInt(number);
            if (value < 0 || value > 3) {
                return std::nullopt;
            }
            return HotKeyRegistration::Key{
                value, ::RegisterHotKey(window_, value, kModifiers[value], VK_SNAPSHOT) != 0};
        };
        last_.key1 = registerKey(kHotKeyKey1);
        last_.key2 = registerKey(kHotKeyKey2);
    }
    void UnregisterHotKeys() override {
        Record("UnregisterHotKeys");
        for (int id = 0; id < 4; ++id) {
            ::UnregisterHotKey(window_, id);
        }
        last_ = {};
    }
    const HotKeyRegistration& LastHotKeyRegistration() const override { return last_; }
    void EnableAutostart() override {
        Record("EnableAutostart");
        tarmikon::EnableAutostart();
    }
    void DisableAutostart() override {
        Record("DisableAutostart");
        tarmikon::DisableAutostart();
    }
    bool IsAutostartEnabled() override { return tarmikon::IsAutostartEnabled(); }

    std::vector<std::string> TakeCalls() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

  private:
    void Record(const char* call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    HWND window_ = nullptr;
    HotKeyRegistration last_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Whether another window (this test thread's) can register the combination now.
bool Free(int value) {
    if (!::RegisterHotKey(nullptr, 0x100 + value, kModifiers[value], VK_SNAPSHOT)) {
        return false;
    }
    ::UnregisterHotKey(nullptr, 0x100 + value);
    return true;
}

std::wstring RunValue() {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, kAutostartKey, kAutostartValue, RRF_RT_ANY, &type, data,
                       &size) != ERROR_SUCCESS) {
        return L"(none)";
    }
    return type == REG_SZ ? std::wstring(data) : L"(not REG_SZ)";
}

class SettingFormTest : public DialogTest<TSettingForm> {
  protected:
    void SetUp() override {
        DisableAutostart();
        ui_.Run([this] { mainForm_ = std::make_unique<RecordingMainForm>(); });
        MakeForm([this] { return std::make_unique<TSettingForm>(*mainForm_); });
    }
    void TearDown() override {
        DialogTest::TearDown();  // the dialog goes before the main window it works on
        ui_.Run([this] { mainForm_.reset(); });
        DisableAutostart();
    }

    std::string Ini() const { return sandbox_.dataDir() + "setting.ini"; }
    // Settings written as a save would, then `raw` keys written over them by hand.
    void WriteSettings(const AllSettings& settings,
                       const std::vector<std::array<const char*, 3>>& raw = {}) {
        WriteAllSettings(settings);
        for (const auto& [section, key, value] : raw) {
            ::WritePrivateProfileStringA(section, key, value, Ini().c_str());
        }
    }
    std::string Raw(const char* section, const char* key) const {
        char value[256] = {};
        ::GetPrivateProfileStringA(section, key, "(missing)", value, sizeof value, Ini().c_str());
        return value;
    }
    HWND Control(T::ControlIndex index) const { return form_->control(index); }
    std::string Text(T::ControlIndex index) const { return WindowText(Control(index)); }
    bool Checked(T::ControlIndex index) const {
        return ::SendMessageW(Control(index), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    bool Enabled(T::ControlIndex index) const { return ::IsWindowEnabled(Control(index)) != 0; }
    int Selection(T::ControlIndex list) const {
        return static_cast<int>(::SendMessageW(Control(list), CB_GETCURSEL, 0, 0));
    }
    int Page() const { return TabCtrl_GetCurSel(Control(T::kPageControl1)); }
    // The focus and the mouse capture of the dialog's thread.
    HWND Focus() const { return GuiThreadInfo().hwndFocus; }
    HWND Capture() const { return GuiThreadInfo().hwndCapture; }
    GUITHREADINFO GuiThreadInfo() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        ::GetGUIThreadInfo(::GetWindowThreadProcessId(form_->handle(), nullptr), &info);
        return info;
    }
    // A point inside a group box on none of its controls: the middle of its bottom margin.
    POINT GroupBlankPoint(T::ControlIndex groupBox) const {
        RECT box{};
        ::GetWindowRect(Control(groupBox), &box);
        return {(box.left + box.right) / 2, box.bottom - form_->Scale(4)};
    }

    void Click(T::ControlIndex index) { driver_.Click(ScreenCentre(Control(index))); }
    void ClickCaption(T::ControlIndex groupBox) {
        const RECT caption = form_->GroupCaptionOnScreen(groupBox);
        driver_.Click({caption.right - form_->Scale(6), (caption.top + caption.bottom) / 2});
    }
    void OpenPage(int page) {
        RECT tab{};
        TabCtrl_GetItemRect(Control(T::kPageControl1), page, &tab);
        driver_.Click(ScreenPoint(Control(T::kPageControl1),
                                  {(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2}));
        ASSERT_TRUE(WaitUntil([&] { return Page() == page; })) << "page " << page;
    }
    // Picks item `index` of a drop-down list as a person does: open it, click the item.
    void Pick(T::ControlIndex list, int index) {
        Click(list);
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        ::GetComboBoxInfo(Control(list), &info);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(info.hwndList) != 0; }));
        RECT item{};
        ::SendMessageW(info.hwndList, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
        driver_.Click(ScreenPoint(info.hwndList,
                                  {(item.left + item.right) / 2, (item.top + item.bottom) / 2}));
        ASSERT_TRUE(WaitUntil([&] { return !::IsWindowVisible(info.hwndList); }));
    }
    // Clicks into a field and types `text` after whatever it then holds.
    // Keys go where the X keyboard focus is: first it must be on the dialog (else Wine's late
    // hand-over of it moves the focus inside the dialog in the middle of the typing), then the
    // click must have put the field's caret up.
    void TypeInto(T::ControlIndex field, const std::string& text) {
        ASSERT_TRUE(WaitUntilKeysReachForm()) << "the X keyboard focus stays elsewhere";
        Click(field);
        ASSERT_TRUE(WaitUntil([&] { return Focus() == Control(field); }))
            << "the click left the focus on " << Focus();
        driver_.Type(text);
    }
    // Waits until the control's text is `text` (it follows typed keys).
    bool TextBecomes(T::ControlIndex index, const std::string& text) {
        return WaitUntil([&] { return Text(index) == text; });
    }
    // Clicks "Сохранить и закрыть" and waits until the dialog is hidden.
    void Save() {
        Click(T::kButton2);
        ASSERT_TRUE(WaitUntil([&] { return !Visible(); })) << "the dialog stayed";
    }

    std::unique_ptr<RecordingMainForm> mainForm_;
};

TEST_F(SettingFormTest, TheFirstShowingHasPlaceholdersDisabledFieldsAndTheFirstRunValues) {
    Show();
    ASSERT_TRUE(FileExists(Ini())) << "the first read writes the first-run values";
    EXPECT_EQ(WindowText(form_->handle()), "Tarmikon настройки");
    EXPECT_EQ(Page(), 0);
    const std::pair<T::ControlIndex, const char*> fields[] = {
        {T::kEdit2, "Логин"},  {T::kEdit3, "Пароль"}, {T::kEdit4, "Email"},
        {T::kEdit5, "Пароль"}, {T::kEdit6, "Логин"},  {T::kEdit7, "Пароль"}};
    for (const auto& [field, placeholder] : fields) {
        EXPECT_EQ(Text(field), placeholder);
        EXPECT_FALSE(Enabled(field));
    }
    for (T::ControlIndex password : {T::kEdit3, T::kEdit5, T::kEdit7}) {
        EXPECT_EQ(::SendMessageW(Control(password), EM_GETPASSWORDCHAR, 0, 0), L'*');
    }
    EXPECT_FALSE(Enabled(T::kEdit1));
    EXPECT_FALSE(Enabled(T::kButton1));
    EXPECT_FALSE(Checked(T::kCheckBox1));
    EXPECT_TRUE(Checked(T::kCheckBox6));
    EXPECT_TRUE(Checked(T::kCheckBox7));
    EXPECT_FALSE(Checked(T::kCheckBox5));
    EXPECT_TRUE(Enabled(T::kComboBox3));
    EXPECT_EQ(Selection(T::kComboBox1), 0);
    EXPECT_EQ(Selection(T::kComboBox2), 4);
    EXPECT_EQ(Selection(T::kComboBox3), 1);
    EXPECT_EQ(Selection(T::kComboBox4), 0);
    // The service names are the hosts of their addresses; one that [Services] moves says where.
    EXPECT_EQ(Text(T::kGroupBox5), "      www.radikal.ru");
    EXPECT_EQ(::SendMessageW(Control(T::kComboBox2), CB_GETCOUNT, 0, 0), 5);
    ::WritePrivateProfileStringA("Services", "Radikal", "http://127.0.0.1:8080", Ini().c_str());
    Close();
    Show();
    EXPECT_EQ(Text(T::kGroupBox5), "      www.radikal.ru → 127.0.0.1:8080");
    wchar_t item[64] = {};
    ::SendMessageW(Control(T::kComboBox2), CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(WideToUtf8(item), "www.radikal.ru → 127.0.0.1:8080");
    EXPECT_EQ(Text(T::kHotKeyLine), "");
}

TEST_F(SettingFormTest, EachSignInGroupSavesAsItsFieldsSay) {
    struct Case {
        const char* what;
        T::ControlIndex groupBox, checkBox, login, password;
        bool clickCaption;       // switch the group on by its caption
        const char* typedLogin;  // null: left showing its placeholder
        const char* typedPassword;
        int enable, loginNumber, passwordNumber;
        int savedEnable;
        const char* savedLogin;
        const char* savedPassword;
    } cases[] = {
        {"both placeholders switch the group off", T::kGroupBox5, T::kCheckBox2, T::kEdit2,
         T::kEdit3, true, nullptr, nullptr, kRadikalEnable, kRadikalLogin, kRadikalPassword, 0, "",
         ""},
        {"a login with the password placeholder", T::kGroupBox6, T::kCheckBox4, T::kEdit6,
         T::kEdit7, true, "user", nullptr, kIpictureEnable, kIpictureLogin, kIpicturePassword, 1,
         "user", ""},
        {"a login that is literally \"Email\" is empty", T::kGroupBox4, T::kCheckBox3, T::kEdit4,
         T::kEdit5, true, "Email", "secret", kImagesHackEnable, kImagesHackLogin,
         kImagesHackPassword, 1, "", "secret"},
        {"a group switched off keeps what its fields hold", T::kGroupBox4, T::kCheckBox3, T::kEdit4,
         T::kEdit5, false, "a@b.example", "pw", kImagesHackEnable, kImagesHackLogin,
         kImagesHackPassword, 0, "a@b.example", "pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fields showing placeholders, as at the first showing.
        MakeForm([this] { return std::make_unique<TSettingForm>(*mainForm_); });
        WriteSettings(FirstRunSettings());
        Show();
        OpenPage(1);
        if (c.clickCaption || c.typedLogin != nullptr) {
            ClickCaption(c.groupBox);
            ASSERT_TRUE(WaitUntil([&] { return Checked(c.checkBox); }));
            EXPECT_TRUE(Enabled(c.login));
            EXPECT_TRUE(Enabled(c.password));
        }
        if (c.typedLogin != nullptr) {
            TypeInto(c.login, c.typedLogin);
            ASSERT_TRUE(TextBecomes(c.login, c.typedLogin));
        }
        if (c.typedPassword != nullptr) {
            TypeInto(c.password, c.typedPassword);
            ASSERT_TRUE(TextBecomes(c.password, c.typedPassword));
        }
        if (!c.clickCaption) {
            Click(c.checkBox);  // off again
            ASSERT_TRUE(WaitUntil([&] { return !Checked(c.checkBox); }));
            EXPECT_FALSE(Enabled(c.login));
        }
        Save();
        EXPECT_EQ(ReadSettingInt(c.enable), c.savedEnable);
        EXPECT_EQ(ReadSettingString(c.loginNumber), c.savedLogin);
        EXPECT_EQ(ReadSettingString(c.passwordNumber), c.savedPassword);
        EXPECT_EQ(Checked(c.checkBox), c.savedEnable == 1);
    }
}

TEST_F(SettingFormTest, OnlyAMouseClickEmptiesAPlaceholderAndLeavingAnEmptyFieldPutsItBack) {
    AllSettings settings = FirstRunSettings();
    settings.radikalEnable = 1;
    WriteSettings(settings);
    Show();
    OpenPage(1);
    ASSERT_TRUE(WaitUntilKeysReachForm()) << "the X keyboard focus stays elsewhere";
    Click(T::kEdit3);  // the password field, then Tab to the login field
    ASSERT_TRUE(TextBecomes(T::kEdit3, ""));
    driver_.Key("Tab");
    ASSERT_TRUE(TextBecomes(T::kEdit3, "Пароль")) << Text(T::kEdit3);
    EXPECT_EQ(Text(T::kEdit2), "Логин") << "entered with Tab, the placeholder stays";
    Click(T::kEdit2);
    ASSERT_TRUE(TextBecomes(T::kEdit2, ""));
    driver_.Type("  ");
    ASSERT_TRUE(TextBecomes(T::kEdit2, "  "));
    Click(T::kEdit3);
    ASSERT_TRUE(TextBecomes(T::kEdit3, ""));
    EXPECT_EQ(Text(T::kEdit2), "  ") << "spaces are not empty";
}

TEST_F(SettingFormTest, APickInOneHotKeyListMovesTheOtherAwayFromIt) {
    struct Case {
        int key1, key2;
        T::ControlIndex picked;
        int index;
        int expected1, expected2;
    } cases[] = {
        {1, 2, T::kComboBox3, 2, 2, 0},  // Alt in the first while the second has Alt
        {0, 3, T::kComboBox4, 0, 1, 0},  // PrintScreen in the second while the first has it
        {3, 1, T::kComboBox3, 0, 0, 1},  // different: nothing else changes
        {2, 0, T::kComboBox4, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key1 << "," << c.key2 << " pick " << c.index);
        AllSettings settings = FirstRunSettings();
        settings.hotKeyKey1 = c.key1;
        settings.hotKeyKey2 = c.key2;
        WriteSettings(settings);
        Close();
        Show();
        OpenPage(2);
        Pick(c.picked, c.index);
        EXPECT_TRUE(WaitUntil([&] {
            return Selection(T::kComboBox3) == c.expected1 &&
                   Selection(T::kComboBox4) == c.expected2;
        })) << Selection(T::kComboBox3)
            << "," << Selection(T::kComboBox4);
    }
    // Equal keys read from the file are shown as they are.
    AllSettings settings = FirstRunSettings();
    settings.hotKeyKey1 = settings.hotKeyKey2 = 2;
    WriteSettings(settings);
    Close();
    Show();
    EXPECT_EQ(Selection(T::kComboBox3), 2);
    EXPECT_EQ(Selection(T::kComboBox4), 2);
}

TEST_F(SettingFormTest, TheFolderPickerFillsTheFolderOrEmptiesItWhenCancelled) {
    AllSettings settings = FirstRunSettings();
    settings.mainSave = 1;
    settings.mainDirectory = "C:\\old";
    WriteSettings(settings);
    Show();
    EXPECT_EQ(Text(T::kEdit1), "C:\\old");
    ASSERT_TRUE(Enabled(T::kButton1));
    wchar_t desktop[MAX_PATH] = {};
    ASSERT_TRUE(::SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE));

    struct Case {
        const char* keys;  // what the person presses in the picker
        std::string folder;
    } cases[] = {
        {"Escape", ""},
        {"Return", WideToAnsi(desktop)},  // the desktop, the picker's root, is chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Click(T::kButton1);
        HWND picker = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] { return (picker = FindVisibleWindow(L"#32770", form_->handle())) != nullptr; }));
        EXPECT_NE(
            MessageBoxText(picker).find("Выберите папку в которую будут сохраняться скриншоты"),
            std::string::npos);
        HWND tree = ::FindWindowExW(picker, nullptr, WC_TREEVIEWW, nullptr);
        ASSERT_NE(tree, nullptr);
        if (std::string(c.keys) == "Return") {
            // The root is the desktop: select it, then confirm.
            ASSERT_TRUE(WaitUntil([&] { return TreeView_GetRoot(tree) != nullptr; }));
            driver_.Click(ScreenCentre(tree));
            driver_.Key("Home");
        }
        driver_.Key(c.keys);
        ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(picker); }));
        EXPECT_TRUE(TextBecomes(T::kEdit1, c.folder)) << Text(T::kEdit1);
    }
    Save();
    EXPECT_EQ(ReadSettingString(kMainDirectory), WideToAnsi(desktop));
}

TEST_F(SettingFormTest, SavingWritesOrRemovesTheRunValueAndRegistersTheHotKeysAgainAtOnce) {
    WriteSettings(FirstRunSettings());
    ui_.Run([this] { mainForm_->RegisterHotKeys(); });  // as at start-up
    mainForm_->TakeCalls();
    ASSERT_FALSE(Free(0));
    ASSERT_FALSE(Free(1));

    // Start with Windows on, hot keys off by the caption of their group.
    Show();
    OpenPage(2);
    Click(T::kCheckBox5);
    ClickCaption(T::kGroupBox8);
    ASSERT_TRUE(WaitUntil([&] { return !Checked(T::kCheckBox7); }));
    for (T::ControlIndex control : {T::kLabel1, T::kLabel2, T::kComboBox3, T::kComboBox4}) {
        EXPECT_FALSE(Enabled(control));
    }
    Save();
    EXPECT_EQ(RunValue(), AutostartCommand(RunningExecutablePath()));
    EXPECT_EQ(mainForm_->TakeCalls(),
              (std::vector<std::string>{"UnregisterHotKeys", "EnableAutostart"}))
        << "the file first, then the hot keys and start with Windows";
    EXPECT_EQ(Raw("HotKey", "Enable"), "0");
    EXPECT_TRUE(Free(0));
    EXPECT_TRUE(Free(1));

    // Hot keys on again with the check box itself, the region key changed to Alt; start with
    // Windows off.
    Show();
    EXPECT_TRUE(Checked(T::kCheckBox5));
    Click(T::kCheckBox7);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(T::kComboBox3); }));
    Pick(T::kComboBox3, 2);
    Click(T::kCheckBox5);
    Save();
    EXPECT_EQ(RunValue(), L"(none)");
    EXPECT_EQ(
        mainForm_->TakeCalls(),
        (std::vector<std::string>{"UnregisterHotKeys", "RegisterHotKeys", "DisableAutostart"}));
    EXPECT_EQ(Raw("HotKey", "Key1"), "2");
    EXPECT_FALSE(Free(2));
    EXPECT_FALSE(Free(0));
    EXPECT_TRUE(Free(1));
}

TEST_F(SettingFormTest, ASettingsFileThatCannotBeWrittenLeavesEverythingAsItWas) {
    WriteSettings(FirstRunSettings());
    ui_.Run([this] { mainForm_->RegisterHotKeys(); });
    mainForm_->TakeCalls();
    const std::string before = ReadFileBytes(Ini());
    ASSERT_TRUE(::SetFileAttributesA(Ini().c_str(), FILE_ATTRIBUTE_READONLY));
    Show();
    OpenPage(2);
    Click(T::kCheckBox5);  // start with Windows on
    ASSERT_TRUE(WaitUntil([&] { return Checked(T::kCheckBox5); }));
    Click(T::kButton2);
    EXPECT_NE(AnswerErrorBox().find("Unable to write to " + Ini()), std::string::npos);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(ReadFileBytes(Ini()), before);
    EXPECT_EQ(mainForm_->TakeCalls(), std::vector<std::string>{})
        << "neither start with Windows nor the hot keys change";
    EXPECT_EQ(RunValue(), L"(none)");
    EXPECT_FALSE(Free(0));
    ::SetFileAttributesA(Ini().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(SettingFormTest, AMissingRunKeyIsNotCreatedAndSaysItsErrorAfterTheSettingsAreSaved) {
    WriteSettings(FirstRunSettings());
    ASSERT_EQ(::RegDeleteKeyW(HKEY_CURRENT_USER, kAutostartKey), ERROR_SUCCESS);
    Show();
    OpenPage(2);
    Click(T::kCheckBox5);
    ASSERT_TRUE(WaitUntil([&] { return Checked(T::kCheckBox5); }));
    Pick(T::kComboBox3, 3);
    Click(T::kButton2);
    const std::string error = AnswerErrorBox();
    HKEY run = nullptr;
    const bool created =
        ::RegOpenKeyExW(HKEY_CURRENT_USER, kAutostartKey, 0, KEY_READ, &run) == ERROR_SUCCESS;
    if (created) {
        ::RegCloseKey(run);
    }
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kAutostartKey, 0, nullptr, 0, KEY_WRITE, nullptr, &run,
                      nullptr);
    ::RegCloseKey(run);
    EXPECT_NE(error.find("Failed to set data for 'Tarmikon'"), std::string::npos) << error;
    EXPECT_FALSE(created);
    EXPECT_TRUE(Visible());
    // The file was written first, and the hot keys follow it.
    EXPECT_EQ(Raw("HotKey", "Key1"), "3");
    EXPECT_EQ(
        mainForm_->TakeCalls(),
        (std::vector<std::string>{"UnregisterHotKeys", "RegisterHotKeys", "EnableAutostart"}));
    EXPECT_FALSE(Free(3));
}

// A text setting.ini cannot store in the system's code page is refused before anything changes,
// in Russian, naming the field and never quoting it (a password least of all).
TEST_F(SettingFormTest, ATextTheFileCannotHoldIsRefusedByTheFieldsNameNeverItsContent) {
    AllSettings settings = FirstRunSettings();
    settings.mainSave = settings.radikalEnable = settings.imagesHackEnable =
        settings.ipictureEnable = 1;
    WriteSettings(settings);
    ui_.Run([this] { mainForm_->RegisterHotKeys(); });
    const std::string before = ReadFileBytes(Ini());
    struct Case {
        T::ControlIndex field;
        const char* name;  // as the refusal names it
    } cases[] = {
        {T::kEdit3, "«Пароль» (www.radikal.ru)"}, {T::kEdit5, "«Пароль» (load.imageshack.us)"},
        {T::kEdit7, "«Пароль» (ipicture.ru)"},    {T::kEdit4, "«Email» (load.imageshack.us)"},
        {T::kEdit6, "«Логин» (ipicture.ru)"},     {T::kEdit1, "«Сохранять в папку»"},
    };
    const std::string secret = "s3cr\xe5\xaf\x86";  // "s3cr" and a character no ANSI page holds
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        Show();
        mainForm_->TakeCalls();
        ui_.Run([&] { ::SetWindowTextW(Control(c.field), Utf8ToWide(secret).c_str()); });
        Click(T::kButton2);
        const std::string error = AnswerErrorBox();
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
        EXPECT_NE(error.find("нельзя сохранить"), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cr"), std::string::npos) << error;
        EXPECT_TRUE(Visible());
        EXPECT_EQ(ReadFileBytes(Ini()), before);
        EXPECT_EQ(mainForm_->TakeCalls(), std::vector<std::string>{});
        ui_.Run([&] { ::SetWindowTextW(Control(c.field), L""); });
    }
}

TEST(Autostart, TheCommandIsTheFullPathQuotedWhenItHoldsASpace) {
    EXPECT_EQ(AutostartCommand(L"C:\\Tools\\tarmikon.exe"), L"C:\\Tools\\tarmikon.exe");
    EXPECT_EQ(AutostartCommand(L"C:\\Program Files\\Tarmikon\\tarmikon.exe"),
              L"\"C:\\Program Files\\Tarmikon\\tarmikon.exe\"");
}

TEST_F(SettingFormTest, ValuesOutOfRangeShowNoSelectionOrOnAndAListWithoutOneIsNeverSaved) {
    WriteSettings(FirstRunSettings(), {{"Main", "Mode", "7"},
                                       {"Main", "Upload", "-3"},
                                       {"Main", "Save", "2"},
                                       {"Other", "History", "5"},
                                       {"HotKey", "Key1", "9"}});
    ui_.Run([this] { mainForm_->RegisterHotKeys(); });
    mainForm_->TakeCalls();
    Show();
    EXPECT_EQ(Selection(T::kComboBox1), -1);
    EXPECT_EQ(Selection(T::kComboBox2), -1);
    EXPECT_EQ(Selection(T::kComboBox3), -1);
    EXPECT_TRUE(Checked(T::kCheckBox1));
    EXPECT_TRUE(Enabled(T::kEdit1));
    EXPECT_TRUE(Checked(T::kCheckBox6));
    // Each list without a choice is named in turn, and nothing is written meanwhile.
    const std::string before = ReadFileBytes(Ini());
    const struct {
        const char* name;
        int page;
        T::ControlIndex list;
    } lists[] = {{"«Режим работы»", 0, T::kComboBox1},
                 {"«Заливать на»", 0, T::kComboBox2},
                 {"«Скриншот выделенной области»", 2, T::kComboBox3}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        Click(T::kButton2);
        const std::string error = AnswerErrorBox();
        EXPECT_NE(error.find(list.name), std::string::npos) << error;
        EXPECT_TRUE(Visible());
        EXPECT_EQ(ReadFileBytes(Ini()), before);
        EXPECT_EQ(mainForm_->TakeCalls(), std::vector<std::string>{});
        OpenPage(list.page);
        Pick(list.list, 1);
    }
    Save();
    EXPECT_EQ(Raw("Main", "Mode"), "1");
    EXPECT_EQ(Raw("Main", "Upload"), "1");
    EXPECT_EQ(Raw("Main", "Save"), "1");
    EXPECT_EQ(Raw("Other", "History"), "1");
    EXPECT_EQ(Raw("HotKey", "Key1"), "1");
    EXPECT_EQ(Raw("HotKey", "Key2"), "0");
}

TEST_F(SettingFormTest, TheDialogSaysWhichChosenHotKeyAnotherProgramHolds) {
    WriteSettings(FirstRunSettings());  // Ctrl+PrintScreen and PrintScreen
    ASSERT_TRUE(::RegisterHotKey(nullptr, 0x200, 0, VK_SNAPSHOT));  // held "by another program"
    ui_.Run([this] { mainForm_->RegisterHotKeys(); });
    Show();
    EXPECT_EQ(Text(T::kHotKeyLine), "Занято другой программой: PrintScreen");
    EXPECT_EQ(FindVisibleWindow(L"#32770"), nullptr) << "nothing pops up";

    // Released by the other program, registered at the next save: the line is gone.
    ::UnregisterHotKey(nullptr, 0x200);
    Save();
    Show();
    EXPECT_EQ(Text(T::kHotKeyLine), "");
}

TEST_F(SettingFormTest, HotKeyLineTexts) {
    using Key = HotKeyRegistration::Key;
    struct Case {
        HotKeyRegistration registration;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{Key{1, true}, Key{0, true}}, ""},
        {{Key{1, false}, Key{0, true}}, "Занято другой программой: PrintScreen + Ctrl"},
        {{Key{3, false}, Key{2, false}},
         "Заняты другой программой: PrintScreen + Shift, PrintScreen + Alt"},
        {{std::nullopt, Key{0, false}}, "Занято другой программой: PrintScreen"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HotKeyLineText(c.registration), c.text);
    }
}

TEST_F(SettingFormTest, AClickOnAGroupBoxOutsideItsControlsTogglesItsCheckBoxAtTheRelease) {
    WriteSettings(FirstRunSettings());
    Show();
    struct Case {
        int page;
        T::ControlIndex groupBox, checkBox, control;
    } cases[] = {
        {0, T::kGroupBox3, T::kCheckBox1, T::kEdit1},
        {1, T::kGroupBox5, T::kCheckBox2, T::kEdit2},
        {1, T::kGroupBox4, T::kCheckBox3, T::kEdit5},
        {1, T::kGroupBox6, T::kCheckBox4, T::kEdit7},
        {2, T::kGroupBox8, T::kCheckBox7, T::kComboBox4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.groupBox));
        OpenPage(c.page);
        // The caption.
        const bool before = Checked(c.checkBox);
        ClickCaption(c.groupBox);
        ASSERT_TRUE(WaitUntil([&] { return Checked(c.checkBox) != before; }));
        EXPECT_EQ(Enabled(c.control), !before);
        // The blank bottom middle of the box (for the sign-in boxes, between the two fields):
        // the press alone changes nothing, the release toggles.
        const POINT blank = GroupBlankPoint(c.groupBox);
        driver_.Xdotool(
            {"mousemove", std::to_string(blank.x), std::to_string(blank.y), "mousedown", "1"});
        const bool pressed = WaitUntil([&] { return Capture() != nullptr; });
        EXPECT_EQ(Checked(c.checkBox), !before) << "the press alone toggled";
        driver_.Xdotool({"mouseup", "1"});
        ASSERT_TRUE(pressed) << "the press was not seen";
        ASSERT_TRUE(WaitUntil([&] { return Checked(c.checkBox) == before; }));
        EXPECT_EQ(Enabled(c.control), before);
        // The check box itself.
        Click(c.checkBox);
        ASSERT_TRUE(WaitUntil([&] { return Checked(c.checkBox) != before; }));
        EXPECT_EQ(Enabled(c.control), !before);
        Click(c.checkBox);
        ASSERT_TRUE(WaitUntil([&] { return Checked(c.checkBox) == before; }));
    }
    // A press inside a box released outside it is no click.
    OpenPage(0);
    const bool before = Checked(T::kCheckBox1);
    const POINT blank = GroupBlankPoint(T::kGroupBox3);
    const POINT outside = ScreenCentre(Control(T::kButton2));
    driver_.Xdotool(
        {"mousemove", std::to_string(blank.x), std::to_string(blank.y), "mousedown", "1"});
    const bool pressed = WaitUntil([&] { return Capture() != nullptr; });
    driver_.Xdotool(
        {"mousemove", std::to_string(outside.x), std::to_string(outside.y), "mouseup", "1"});
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(WaitUntil([&] { return Capture() == nullptr; }));
    // The release is handled before the windows' thread takes its next task.
    ui_.Run([] {});
    EXPECT_EQ(Checked(T::kCheckBox1), before);
}

TEST_F(SettingFormTest, TheSaveButtonHasTheFocusAtTheShowingAndTabVisitsTheTabsThenThePage) {
    AllSettings settings = FirstRunSettings();
    settings.mainSave = 1;  // the folder's field and button take part
    WriteSettings(settings);
    Show();
    // "Изменить…" and "Удалить" are disabled while a service is chosen.
    const T::ControlIndex order[] = {T::kButton2,   T::kPageControl1, T::kComboBox1,
                                     T::kComboBox2, T::kAddUploader,  T::kEdit1,
                                     T::kButton1,   T::kCheckBox1,    T::kButton2};
    ASSERT_TRUE(WaitUntil([&] { return Focus() == Control(T::kButton2); }))
        << "the focus is on " << Focus();
    ASSERT_TRUE(WaitUntilKeysReachForm()) << "the X keyboard focus stays elsewhere";
    for (size_t i = 1; i < std::size(order); ++i) {
        driver_.Key("Tab");
        EXPECT_TRUE(WaitUntil([&] { return Focus() == Control(order[i]); }))
            << "Tab " << i << " went to " << Focus() << ", not control " << order[i];
    }
    // Shift+Tab from the save button goes back round.
    driver_.Key("shift+Tab");
    EXPECT_TRUE(WaitUntil([&] { return Focus() == Control(T::kCheckBox1); }));
    // The sign-in page in its own order (all six fields enabled).
    Close();
    settings.radikalEnable = settings.imagesHackEnable = settings.ipictureEnable = 1;
    WriteSettings(settings);
    Show();
    OpenPage(1);
    ui_.Run([this] { ::SetFocus(Control(T::kButton2)); });
    ASSERT_TRUE(WaitUntilKeysReachForm()) << "the X keyboard focus stays elsewhere";
    const T::ControlIndex signIn[] = {T::kPageControl1, T::kEdit4,     T::kEdit5,  T::kEdit3,
                                      T::kEdit2,        T::kEdit6,     T::kEdit7,  T::kCheckBox2,
                                      T::kCheckBox3,    T::kCheckBox4, T::kButton2};
    for (const T::ControlIndex control : signIn) {
        driver_.Key("Tab");
        EXPECT_TRUE(WaitUntil([&] { return Focus() == Control(control); }))
            << "went to " << Focus() << ", not control " << control;
    }
}

TEST_F(SettingFormTest, EnterAtTheFirstShowingSaves) {
    WriteSettings(FirstRunSettings(), {{"Main", "Save", "2"}});
    Show();
    ASSERT_TRUE(WaitUntil([&] { return Focus() == Control(T::kButton2); }));
    ASSERT_TRUE(WaitUntilKeysReachForm()) << "the X keyboard focus stays elsewhere";
    driver_.Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return !Visible(); })) << "Enter did not save";
    EXPECT_EQ(Raw("Main", "Save"), "1");
}

TEST_F(SettingFormTest, ClosingWritesNothingAndTheNextShowingReloadsKeepingThePageInFront) {
    AllSettings settings = FirstRunSettings();
    settings.radikalEnable = 1;
    WriteSettings(settings);
    Show();
    OpenPage(1);
    TypeInto(T::kEdit2, "typed");
    ASSERT_TRUE(TextBecomes(T::kEdit2, "typed")) << Text(T::kEdit2);
    Click(T::kCheckBox2);
    const std::string before = ReadFileBytes(Ini());
    driver_.Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return !Visible(); }));
    EXPECT_EQ(ReadFileBytes(Ini()), before);

    Show();
    EXPECT_EQ(Page(), 1);
    EXPECT_TRUE(Checked(T::kCheckBox2)) << "reloaded from the file";
    EXPECT_EQ(Text(T::kEdit2), "typed") << "an empty stored login leaves the field as it was";
    // A visible dialog is only brought to the front: nothing is reloaded.
    Click(T::kCheckBox2);
    ASSERT_TRUE(WaitUntil([&] { return !Checked(T::kCheckBox2); }));
    Show();
    EXPECT_FALSE(Checked(T::kCheckBox2));
}

// The screen's colour (0x00BBGGRR) at a point.
COLORREF ScreenColour(POINT point) {
    const DibImage pixel = ScreenBitmap::Capture()->Crop(point.x, point.y, 1, 1);
    return RGB(pixel.pixels[2], pixel.pixels[1], pixel.pixels[0]);
}

// The group boxes draw only their frame and caption: the page must paint what lies inside them,
// from the very first showing of the dialog.
TEST_F(SettingFormTest, TheInsidesOfTheFirstPagesGroupBoxesAreFaceColouredAtTheFirstShowing) {
    WriteSettings(FirstRunSettings());
    Show();
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    for (const auto box : {T::kGroupBox1, T::kGroupBox2, T::kGroupBox3}) {
        HWND control = form_->control(box);
        const UINT dpi = ::GetDpiForWindow(control);
        // In the left margin, between the frame and the controls the box holds.
        const POINT inside = ScreenPoint(control, {MulDiv(4, dpi, 96), MulDiv(32, dpi, 96)});
        EXPECT_TRUE(WaitUntil([&] { return ScreenColour(inside) == face; }))
            << "group box " << box << " at (" << inside.x << ", " << inside.y << ") shows 0x"
            << std::hex << ScreenColour(inside) << ", not the face colour 0x" << face;
    }
}

// The destination list: the services, then the imported uploaders; the choice kept by name, a
// chosen one that is gone replaced by the first service with a line saying so.
TEST_F(SettingFormTest, TheDestinationListKeepsACustomUploaderByNameAndSaysWhenItIsGone) {
    WriteSettings(FirstRunSettings());
    for (const char* name : {"Beta host", "Alpha host"}) {
        const std::string path = sandbox_.dataDir() + name + ".sxcu";
        testing::WriteFileBytes(path, std::string("{\"Name\":\"") + name +
                                          "\",\"RequestURL\":\"https://x.example/up\","
                                          "\"FileFormName\":\"file\"}");
        ASSERT_EQ(ImportUploader(AnsiToWide(path), {}), Utf8ToWide(name));
    }
    WriteChosenUploaderName(L"Beta host");
    Show();
    ASSERT_EQ(::SendMessageW(Control(T::kComboBox2), CB_GETCOUNT, 0, 0), 7);
    EXPECT_EQ(Selection(T::kComboBox2), 6) << "the services, then Alpha host, Beta host";
    EXPECT_EQ(Text(T::kUploaderLine), "");
    EXPECT_TRUE(Enabled(T::kEditUploader));
    EXPECT_TRUE(Enabled(T::kRemoveUploader));

    Close();
    RemoveUploader(L"Beta host");
    Show();
    EXPECT_EQ(Selection(T::kComboBox2), 0);
    EXPECT_EQ(Text(T::kUploaderLine), "«Beta host» больше нет: выбран ipicture.ru");
    EXPECT_FALSE(Enabled(T::kEditUploader)) << "a service has no values to change";

    Pick(T::kComboBox2, 5);
    EXPECT_EQ(Text(T::kUploaderLine), "");
    Save();
    EXPECT_EQ(ChosenUploaderName(), L"Alpha host");
    EXPECT_EQ(ReadSettingInt(kMainUpload), 4) << "the service of Main.Upload is kept";
    Show();
    Pick(T::kComboBox2, 2);
    Save();
    EXPECT_EQ(ChosenUploaderName(), L"");
    EXPECT_EQ(ReadSettingInt(kMainUpload), 2);
}

// "Открывать файлы .sxcu": the per-user association, written and removed by the save.
TEST_F(SettingFormTest, TheSxcuOptionWritesAndRemovesTheAssociation) {
    DisableSxcuAssociation();
    Show();
    EXPECT_FALSE(Checked(T::kSxcuAssociation)) << "off by default";
    OpenPage(2);
    Click(T::kSxcuAssociation);
    ASSERT_TRUE(WaitUntil([&] { return Checked(T::kSxcuAssociation); }));
    Save();
    EXPECT_TRUE(IsSxcuAssociationEnabled());
    wchar_t command[1024] = {};
    DWORD size = sizeof command;
    ASSERT_EQ(
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\Tarmikon.sxcu\\shell\\open\\command",
                       nullptr, RRF_RT_REG_SZ, nullptr, command, &size),
        ERROR_SUCCESS);
    EXPECT_NE(std::wstring(command).find(L"\" --import \"%1\""), std::wstring::npos);
    Show();
    EXPECT_TRUE(Checked(T::kSxcuAssociation));
    Click(T::kSxcuAssociation);
    Save();
    EXPECT_FALSE(IsSxcuAssociationEnabled());
    EXPECT_NE(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\Tarmikon.sxcu", nullptr,
                             RRF_RT_ANY, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

TEST_F(SettingFormTest, Screenshot) {
    WriteSettings(FirstRunSettings());
    Show();
    ExpectLayoutScaledFrom96Dpi(form_->handle(), "settings");
    const char* names[] = {"settings-general", "settings-sign-in", "settings-other"};
    for (int page = 0; page < 3; ++page) {
        OpenPage(page);
        ui_.Run([this] {
            ::RedrawWindow(form_->handle(), nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            ::GdiFlush();
        });
        EXPECT_NE(SaveWindowShot(form_->handle(), names[page]), "");
    }
}

}  // namespace
}  // namespace tarmikon
