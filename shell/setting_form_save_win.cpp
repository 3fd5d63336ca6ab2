// The settings dialog's folder picker and its save: every value checked first, then the file,
// then what the saved settings set going (hot keys, start with Windows).

#include "shell/setting_form_win.h"

#include <shlobj.h>

#include <stdexcept>

#include "shell/setting_form_fields.h"
#include "shell/sxcu_association_win.h"
#include "storage/settings_store.h"
#include "upload/custom/custom_destination_win.h"
#include "win32/win32_util.h"

namespace tarmikon {

using namespace setting_form;

namespace {

constexpr char kFolderPickerTitle[] = "Выберите папку в которую будут сохраняться скриншоты";

// A caption as a name: without the blanks before it and the blanks or colon after it.
std::string CaptionName(const std::wstring& caption) {
    const size_t first = caption.find_first_not_of(L' ');
    const size_t last = caption.find_last_not_of(L" :");
    return first == std::wstring::npos ? std::string()
                                       : WideToUtf8(caption.substr(first, last - first + 1));
}

}  // namespace

void TSettingForm::Button1Click() {
    // The picker's tree needs COM on this thread; another model already set up is fine too.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring title = Utf8ToWide(kFolderPickerTitle);
    BROWSEINFOW browse{};
    browse.hwndOwner = handle();
    browse.pidlRoot = nullptr;  // the desktop
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    std::wstring folder;
    if (PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&browse)) {
        wchar_t path[MAX_PATH] = {};
        if (::SHGetPathFromIDListW(chosen, path)) {
            folder = path;
        }
        ::CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    SetText(kEdit1, FolderPathForSetting(folder));  // cancelled: empty
}

std::string TSettingForm::ControlName(ControlIndex control) const {
    static constexpr std::pair<ControlIndex, ControlIndex> kLabels[] = {
        {kComboBox1, kGroupBox1}, {kComboBox2, kGroupBox2}, {kEdit1, kGroupBox3},
        {kComboBox3, kLabel1},    {kComboBox4, kLabel2},
    };
    for (const auto& [labelled, label] : kLabels) {
        if (labelled == control) {
            return "«" + CaptionName(Text(label)) + "»";
        }
    }
    for (const auto& group : kCredentialGroups) {
        if (control == group.loginField || control == group.passwordField) {
            return "«" + std::string(PlaceholderOf(control)) + "» (" +
                   CaptionName(Text(group.groupBox)) + ")";
        }
    }
    return "«" + CaptionName(Text(control)) + "»";
}

std::string TSettingForm::SavedText(ControlIndex field) const {
    const std::wstring text = FieldValue(field);
    if (!FitsAnsiCodePage(text)) {
        throw std::runtime_error("Поле " + ControlName(field) +
                                 " содержит знаки, которые нельзя сохранить в setting.ini в "
                                 "кодировке этой системы. Уберите их и сохраните снова.");
    }
    return WideToAnsi(text);
}

int TSettingForm::ChosenIndex(ControlIndex list) const {
    const int index = Selection(list);
    if (index < 0) {
        throw std::runtime_error("В списке " + ControlName(list) +
                                 " ничего не выбрано. Выберите значение и сохраните снова.");
    }
    return index;
}

AllSettings TSettingForm::CollectSettings() const {
    // 2. A group without login and password does not sign in.
    const auto signsIn = [this](ControlIndex checkBox) {
        for (const auto& group : kCredentialGroups) {
            if (group.checkBox == checkBox) {
                return Checked(checkBox) && !(ShowsPlaceholder(group.loginField) &&
                                              ShowsPlaceholder(group.passwordField));
            }
        }
        return false;
    };
    // 3.
    AllSettings settings;
    settings.mainMode = ChosenIndex(kComboBox1);
    ChosenIndex(kComboBox2);  // a service or an imported uploader
    settings.mainUpload = destinations_.MainUploadToSave();
    settings.mainSave = Checked(kCheckBox1);
    settings.mainDirectory = SavedText(kEdit1);
    settings.radikalEnable = signsIn(kCheckBox2);
    settings.radikalLogin = SavedText(kEdit2);
    settings.radikalPassword = SavedText(kEdit3);
    settings.imagesHackEnable = signsIn(kCheckBox3);
    settings.imagesHackLogin = SavedText(kEdit4);
    settings.imagesHackPassword = SavedText(kEdit5);
    settings.ipictureEnable = signsIn(kCheckBox4);
    settings.ipictureLogin = SavedText(kEdit6);
    settings.ipicturePassword = SavedText(kEdit7);
    settings.otherHistory = Checked(kCheckBox6);
    settings.otherEdit = Checked(kCheckBoxEdit);
    settings.hotKeyEnable = Checked(kCheckBox7);
    settings.hotKeyKey1 = ChosenIndex(kComboBox3);
    settings.hotKeyKey2 = ChosenIndex(kComboBox4);
    return settings;
}

void TSettingForm::Button2Click() {
    // Checked before anything changes; then the file, and only a saved file takes effect: a
    // failure on the way leaves the dialog open (the window's error report shows it).
    const AllSettings settings = CollectSettings();
    // 4.
    WriteAllSettings(settings, {ChosenUploaderSetting(destinations_.UploaderNameToSave())});
    // 2. The boxes of the groups that do not sign in show it.
    SetChecked(kCheckBox2, settings.radikalEnable == 1);
    SetChecked(kCheckBox3, settings.imagesHackEnable == 1);
    SetChecked(kCheckBox4, settings.ipictureEnable == 1);
    // 5.
    mainForm_.UnregisterHotKeys();
    if (settings.hotKeyEnable == 1) {
        mainForm_.RegisterHotKeys();
    }
    ShowHotKeyLine();
    // 1. Start with Windows, last: a value that cannot be written is said over the open dialog.
    if (Checked(kCheckBox5)) {
        mainForm_.EnableAutostart();
    } else {
        mainForm_.DisableAutostart();
    }
    if (Checked(kSxcuAssociation)) {
        EnableSxcuAssociation();
    } else {
        DisableSxcuAssociation();
    }
    // 6.
    ::ShowWindow(handle(), SW_HIDE);
}

}  // namespace tarmikon
