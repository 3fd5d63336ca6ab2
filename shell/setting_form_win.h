#pragma once
// The settings dialog: every setting of setting.ini on three pages, start with Windows, and the
// two PrintScreen hot keys. It fills its controls from the settings each time it becomes visible
// and writes them all back when saved; closing it only hides it.

#include <windows.h>

#include <string>

#include "shell/destination_list_win.h"
#include "shell/hot_key_text.h"
#include "shell/main_form_operations.h"
#include "storage/settings_table.h"
#include "win32/window_base.h"

namespace tarmikon {

class TSettingForm : public WindowBase {
  public:
    // The hidden dialog with every control. `mainForm` outlives the dialog.
    explicit TSettingForm(MainFormOperations& mainForm);
    ~TSettingForm() override;

    // Makes the dialog visible, centred and in front; only the change from hidden to visible
    // runs FormShow (and so reloads the controls).
    void Show();
    // Closes the dialog as its close box does (hides it, writes nothing).
    void Close();

    // The dialog's controls and pages, as indices of its layout table.
    enum ControlIndex : size_t {
        kButton2,
        kPageControl1,
        kTabSheet1,
        kGroupBox1,
        kComboBox1,
        kGroupBox2,
        kComboBox2,
        kAddUploader,     // "Добавить…": a custom uploader from a .sxcu file
        kEditUploader,    // "Изменить…": the values of the imported one chosen
        kRemoveUploader,  // "Удалить"
        kUploaderLine,    // says when the chosen custom uploader is gone
        kGroupBox3,
        kEdit1,
        kButton1,
        kCheckBox1,
        kTabSheet2,
        kGroupBox4,
        kEdit4,
        kEdit5,
        kGroupBox5,
        kEdit3,
        kEdit2,
        kGroupBox6,
        kEdit6,
        kEdit7,
        kCheckBox2,
        kCheckBox3,
        kCheckBox4,
        kTabSheet3,
        kGroupBox7,
        kCheckBox5,
        kCheckBox6,
        kCheckBoxEdit,     // Other.Edit: the markup editor before the upload
        kSxcuAssociation,  // Tarmikon opens .sxcu files (per-user association)
        kGroupBox8,
        kLabel1,
        kComboBox3,
        kLabel2,
        kComboBox4,
        kCheckBox7,
        kHotKeyLine,  // which chosen hot key another program holds
        kControlCount
    };
    HWND control(ControlIndex index) const { return Control(index); }
    // The caption area of a group box that toggles its check box, in screen coordinates.
    RECT GroupCaptionOnScreen(ControlIndex groupBox) const;

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDpiChanged() override;
    static LRESULT CALLBACK CredentialFieldProcedure(HWND field, UINT message, WPARAM wParam,
                                                     LPARAM lParam, UINT_PTR index,
                                                     DWORD_PTR form) noexcept;
    void HandleCommand(int id, int code);
    // A click (press and release) on a page's blank part of a group box with a check box
    // toggles the box.
    void PagePress(HWND page, POINT point);
    void PageRelease(HWND page, POINT point);
    ControlIndex ClickableGroupAt(HWND page, POINT point) const;
    void GroupBoxClick(ControlIndex groupBox);

    void FormShow();
    void Button1Click();
    void Button2Click();
    void CheckBx1Click();
    void GroupBox3Click();
    void CheckBox2Click();
    void GroupBox5Click();
    void CheckBox3Click();
    void GroupBox4Click();
    void CheckBox4Click();
    void GroupBox6Click();
    void CheckBox7Click();
    void GroupBox8Click();
    void ComboBox3Change();
    void ComboBox4Change();
    void EditClick(ControlIndex field);
    void EditExit(ControlIndex field);

    void SyncFolderControls();
    void SyncCredentialControls(ControlIndex loginField, ControlIndex passwordField,
                                ControlIndex checkBox);
    void SyncHotKeyControls();
    // The click action of a check box (none for CheckBox5 and CheckBox6).
    void CheckBoxClick(ControlIndex checkBox);
    // Sets a check box from code; when its state changes, its click action runs as a click's.
    void SetChecked(ControlIndex checkBox, bool on);
    bool Checked(ControlIndex checkBox) const;
    void Toggle(ControlIndex checkBox);
    // Selects item `index` of a drop-down list without telling its handler; an index outside
    // the list leaves it with no selection.
    void Select(ControlIndex list, int index);
    int Selection(ControlIndex list) const;
    std::wstring Text(ControlIndex field) const;
    void SetText(ControlIndex field, const std::wstring& text);
    bool ShowsPlaceholder(ControlIndex field) const;
    // What a field stands for when saved: empty for its placeholder.
    std::wstring FieldValue(ControlIndex field) const;
    // The values to save, checked: raises, naming the control in Russian, at a text
    // setting.ini cannot hold (never quoting it) or a list without a choice.
    AllSettings CollectSettings() const;
    std::string SavedText(ControlIndex field) const;
    int ChosenIndex(ControlIndex list) const;
    // How the refusals name a field or a list: «its label», and a sign-in field's service.
    std::string ControlName(ControlIndex control) const;

    void FillServiceNames();
    void ShowPage(int page);
    void ShowHotKeyLine();
    void PlaceGroupBoxesUnderneath();
    void LetPagesShowThroughTabs();
    RECT GroupCaptionArea(ControlIndex groupBox) const;

    MainFormOperations& mainForm_;
    DestinationList destinations_;
    HWND focusWhenInactive_ = nullptr;
    ControlIndex pressedGroup_ = kControlCount;  // the group box a press on a page began in
};

}  // namespace tarmikon
