/*
 * Builds the tabbed settings dialog from one layout table and fills it from the stored settings in
 * FormShow. A ControlIndex is at once a control's row in the table and, plus kIdBase, its command
 * identifier, so HandleCommand gets from a message back to the control. The check boxes decide
 * which fields are enabled: user clicks, clicks on a group box and the loading of settings all end
 * in CheckBoxClick. The save button runs Button2Click; Escape and the close box only hide the
 * window, which keeps its controls for the next Show.
 */
#include "shell/setting_form_win.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "shell/setting_form_fields.h"
#include "shell/sxcu_association_win.h"
#include "storage/setting_numbers.h"
#include "storage/settings_store.h"
#include "upload/custom/custom_destination_win.h"
#include "upload/program_settings_win.h"
#include "upload/services/service_endpoints.h"
#include "win32/page_window.h"
#include "win32/win32_util.h"

namespace tarmikon {

using namespace setting_form;

namespace {

constexpr wchar_t kClassName[] = L"TSettingForm";
constexpr char kCaption[] = "Tarmikon настройки";
// The group-box captions of the services: these spaces lie under the check box.
constexpr char kCaptionSpaces[] = "      ";
// The position in the list is the value stored as the main mode, so the order must not change. The
// size counts UTF-8 bytes: the first text has 25 Cyrillic letters and 2 spaces, 53 bytes with its
// null.
constexpr char kModeItems[2][64] = {"Скриншот выделенной области", "Скриншот всего экрана"};

// At 96 DPI.
constexpr int kClientWidth = 368;
constexpr int kClientHeight = 254;
// A page's place inside the tabbed control: below the tabs, inside the frame.
constexpr int kPageLeft = 4, kPageTop = 24, kPageWidth = 345, kPageHeight = 181;
// A drop-down list is 21 pixels high when closed; its window holds the opened list as well.
constexpr int kListHeight = 120;

// ControlIndex identifiers: the layout index plus this (none is IDOK or IDCANCEL).
constexpr int kIdBase = 100;
// Row 0 gets the identifier 100; HandleCommand takes kIdBase off again.
constexpr int Id(size_t index) {
    return kIdBase + static_cast<int>(index);
}

constexpr DWORD kVisible = WS_VISIBLE;
// WS_GROUP makes each control a group of its own, so the arrow keys do not leave it; the rows that
// take the flag out join the group of the control before them.
constexpr DWORD kStop = WS_VISIBLE | WS_TABSTOP | WS_GROUP;
// Clipping the siblings keeps a group box from drawing over the check box that lies on its
// caption.
constexpr DWORD kGroupBox = WS_VISIBLE | BS_GROUPBOX | WS_CLIPSIBLINGS;
constexpr DWORD kList = kStop | CBS_DROPDOWNLIST | WS_VSCROLL;
// Disabled from the start, to agree with check boxes that start clear: SetChecked does nothing for
// a box that already has the wanted state, so a setting that is off never gets to disable its
// fields.
constexpr DWORD kField = kStop | ES_AUTOHSCROLL | WS_DISABLED;
constexpr DWORD kPasswordField = kField | ES_PASSWORD;
constexpr DWORD kCheck = kStop | BS_AUTOCHECKBOX;
// Not WS_CLIPCHILDREN: a group box draws only its frame and caption, and what lies inside it is
// the page's own background, which the page must paint.
constexpr DWORD kPage = 0;
constexpr DWORD kLabel = kVisible | SS_LEFT | SS_NOPREFIX;

// In focus order on each page (the creation order is the order of the dialog's Tab key).
constexpr ControlLayout kLayout[] = {
    {WC_BUTTONW, kStop | BS_PUSHBUTTON, 0, 6, 224, 355, 22, "Сохранить и закрыть", Id(T::kButton2)},
    {WC_TABCONTROLW, kStop | WS_CLIPSIBLINGS, 0, 8, 8, 353, 209, nullptr, Id(T::kPageControl1)},
    // TabSheet1
    {kPageWindowClass, kPage | WS_VISIBLE, WS_EX_CONTROLPARENT, kPageLeft, kPageTop, kPageWidth,
     kPageHeight, "Общие", Id(T::kTabSheet1), T::kPageControl1},
    // The first two groups are closer together than the original layout, so that the
    // destination list has a row of buttons for the custom uploaders.
    {WC_BUTTONW, kGroupBox, 0, 8, 4, 329, 46, "Режим работы", Id(T::kGroupBox1), T::kTabSheet1},
    {WC_COMBOBOXW, kList, 0, 8, 17, 313, kListHeight, nullptr, Id(T::kComboBox1), T::kGroupBox1},
    {WC_BUTTONW, kGroupBox, 0, 8, 54, 329, 76, "Заливать на ", Id(T::kGroupBox2), T::kTabSheet1},
    {WC_COMBOBOXW, kList, 0, 8, 17, 313, kListHeight, nullptr, Id(T::kComboBox2), T::kGroupBox2},
    {WC_BUTTONW, kStop | BS_PUSHBUTTON, 0, 8, 44, 72, 24, "Добавить…", Id(T::kAddUploader),
     T::kGroupBox2},
    {WC_BUTTONW, (kStop & ~WS_GROUP) | BS_PUSHBUTTON | WS_DISABLED, 0, 84, 44, 72, 24, "Изменить…",
     Id(T::kEditUploader), T::kGroupBox2},
    {WC_BUTTONW, (kStop & ~WS_GROUP) | BS_PUSHBUTTON | WS_DISABLED, 0, 160, 44, 64, 24, "Удалить",
     Id(T::kRemoveUploader), T::kGroupBox2},
    {WC_STATICW, kVisible | SS_LEFT | SS_NOPREFIX, 0, 230, 42, 95, 28, nullptr,
     Id(T::kUploaderLine), T::kGroupBox2},
    {WC_BUTTONW, kGroupBox, 0, 7, 132, 330, 49, "      Сохранять в папку ", Id(T::kGroupBox3),
     T::kTabSheet1},
    {WC_EDITW, kField, WS_EX_CLIENTEDGE, 8, 19, 241, 21, nullptr, Id(T::kEdit1), T::kGroupBox3},
    {WC_BUTTONW, kStop | BS_PUSHBUTTON | WS_DISABLED, 0, 254, 17, 67, 24, "Выбрать",
     Id(T::kButton1), T::kGroupBox3},
    {WC_BUTTONW, kCheck, 0, 17, 130, 15, 17, nullptr, Id(T::kCheckBox1), T::kTabSheet1},
    // TabSheet2
    {kPageWindowClass, kPage, WS_EX_CONTROLPARENT, kPageLeft, kPageTop, kPageWidth, kPageHeight,
     "Авторизация", Id(T::kTabSheet2), T::kPageControl1},
    {WC_BUTTONW, kGroupBox, 0, 8, 64, 329, 49, nullptr, Id(T::kGroupBox4), T::kTabSheet2},
    {WC_EDITW, kField, WS_EX_CLIENTEDGE, 9, 19, 152, 21, kEmailPlaceholder, Id(T::kEdit4),
     T::kGroupBox4},
    {WC_EDITW, kPasswordField, WS_EX_CLIENTEDGE, 169, 19, 152, 21, kPasswordPlaceholder,
     Id(T::kEdit5), T::kGroupBox4},
    {WC_BUTTONW, kGroupBox, 0, 8, 8, 329, 49, nullptr, Id(T::kGroupBox5), T::kTabSheet2},
    {WC_EDITW, kPasswordField, WS_EX_CLIENTEDGE, 169, 19, 152, 21, kPasswordPlaceholder,
     Id(T::kEdit3), T::kGroupBox5},
    {WC_EDITW, kField, WS_EX_CLIENTEDGE, 9, 19, 152, 21, kLoginPlaceholder, Id(T::kEdit2),
     T::kGroupBox5},
    {WC_BUTTONW, kGroupBox, 0, 8, 120, 329, 49, nullptr, Id(T::kGroupBox6), T::kTabSheet2},
    {WC_EDITW, kField, WS_EX_CLIENTEDGE, 9, 19, 152, 21, kLoginPlaceholder, Id(T::kEdit6),
     T::kGroupBox6},
    {WC_EDITW, kPasswordField, WS_EX_CLIENTEDGE, 169, 19, 152, 21, kPasswordPlaceholder,
     Id(T::kEdit7), T::kGroupBox6},
    {WC_BUTTONW, kCheck, 0, 18, 6, 15, 17, nullptr, Id(T::kCheckBox2), T::kTabSheet2},
    {WC_BUTTONW, kCheck, 0, 18, 62, 16, 17, nullptr, Id(T::kCheckBox3), T::kTabSheet2},
    {WC_BUTTONW, kCheck, 0, 18, 118, 16, 17, nullptr, Id(T::kCheckBox4), T::kTabSheet2},
    // TabSheet3
    {kPageWindowClass, kPage, WS_EX_CONTROLPARENT, kPageLeft, kPageTop, kPageWidth, kPageHeight,
     "Другие", Id(T::kTabSheet3), T::kPageControl1},
    // Four check boxes in the first group: the page's rows are closer than in the original
    // layout so that both groups still fit.
    {WC_BUTTONW, kGroupBox, 0, 8, 2, 329, 68, nullptr, Id(T::kGroupBox7), T::kTabSheet3},
    // Wider than the 241 pixels of the original layout: fonts that stand in for MS Sans Serif
    // are wider, and the texts must not be cut.
    {WC_BUTTONW, kCheck, 0, 8, 5, 313, 15, "Загружать программу вместе с Windows",
     Id(T::kCheckBox5), T::kGroupBox7},
    {WC_BUTTONW, kCheck & ~WS_GROUP, 0, 8, 20, 313, 15, "Вести историю залитых скриншотов",
     Id(T::kCheckBox6), T::kGroupBox7},
    {WC_BUTTONW, kCheck & ~WS_GROUP, 0, 8, 35, 313, 15, "Редактировать снимок перед загрузкой",
     Id(T::kCheckBoxEdit), T::kGroupBox7},
    {WC_BUTTONW, kCheck & ~WS_GROUP, 0, 8, 50, 313, 15, "Открывать файлы .sxcu (свои сервисы)",
     Id(T::kSxcuAssociation), T::kGroupBox7},
    {WC_BUTTONW, kGroupBox, 0, 8, 73, 329, 94, "      Использовать горячие клавиши",
     Id(T::kGroupBox8), T::kTabSheet3},
    {WC_STATICW, kLabel, 0, 8, 14, 313, 13, "Скриншот выделенной области:", Id(T::kLabel1),
     T::kGroupBox8},
    {WC_COMBOBOXW, kList, 0, 8, 28, 313, kListHeight, nullptr, Id(T::kComboBox3), T::kGroupBox8},
    {WC_STATICW, kLabel, 0, 8, 52, 313, 13, "Скриншот всего экрана:", Id(T::kLabel2),
     T::kGroupBox8},
    {WC_COMBOBOXW, kList, 0, 8, 66, 313, kListHeight, nullptr, Id(T::kComboBox4), T::kGroupBox8},
    {WC_BUTTONW, kCheck, 0, 18, 71, 15, 17, nullptr, Id(T::kCheckBox7), T::kTabSheet3},
    {WC_STATICW, kLabel | SS_ENDELLIPSIS, 0, 10, 169, 327, 12, nullptr, Id(T::kHotKeyLine),
     T::kTabSheet3},
};
// This checks the number of rows only. Their order must follow ControlIndex as well, because
// kLayout[kPages[i]] and Control(i) find a row by its index.
static_assert(std::size(kLayout) == T::kControlCount);

// The position here is the number of the tab and the argument of ShowPage.
constexpr T::ControlIndex kPages[] = {T::kTabSheet1, T::kTabSheet2, T::kTabSheet3};
constexpr T::ControlIndex kGroupBoxes[] = {T::kGroupBox1, T::kGroupBox2, T::kGroupBox3,
                                           T::kGroupBox4, T::kGroupBox5, T::kGroupBox6,
                                           T::kGroupBox7, T::kGroupBox8};

}  // namespace

// The order of the steps matters: the window classes are registered before the controls that use
// them, the controls exist before they are filled or subclassed, and the stacking is set once all
// windows are there.
TSettingForm::TSettingForm(MainFormOperations& mainForm)
    : WindowBase(kLayout),
      mainForm_(mainForm),
      destinations_({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&controls);
    RegisterPageWindowClass();
    Create({kClassName}, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
           WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT, Utf8ToWide(kCaption));
    SetClientSizeCentred(kClientWidth, kClientHeight);
    CreateAllControls();
    // The list was made with null handles because the member is initialised before any control
    // exists; here it gets the real ones.
    destinations_ =
        DestinationList({handle(), Control(kComboBox2), Control(kAddUploader),
                         Control(kEditUploader), Control(kRemoveUploader), Control(kUploaderLine)});

    for (size_t i = 0; i < std::size(kPages); ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        // The tab's title is the text of its page's row. TCITEMW wants a writable buffer, hence
        // the local copy, which has to last only for the message.
        std::wstring text = Utf8ToWide(kLayout[kPages[i]].text);
        item.pszText = text.data();
        ::SendMessageW(Control(kPageControl1), TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    for (const char* item : kModeItems) {
        ::SendMessageW(Control(kComboBox1), CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(Utf8ToWide(item).c_str()));
    }
    // Both lists get the same names in the same order, so equal indexes mean the same key;
    // ComboBox3Change and ComboBox4Change rely on it.
    for (ControlIndex list : {kComboBox3, kComboBox4}) {
        for (const char* item : kHotKeyNames) {
            ::SendMessageW(Control(list), CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(Utf8ToWide(item).c_str()));
        }
    }
    for (const Credential& credential : kCredentialFields) {
        if (::GetWindowLongW(Control(credential.field), GWL_STYLE) & ES_PASSWORD) {
            ::SendMessageW(Control(credential.field), EM_SETPASSWORDCHAR, L'*', 0);
        }
        // The subclass identifier is the field's ControlIndex and the reference data is this
        // object; the procedure gets both back with each message. The object must therefore stay
        // at its address until the destructor has removed the subclasses.
        if (!::SetWindowSubclass(Control(credential.field), &TSettingForm::CredentialFieldProcedure,
                                 credential.field, reinterpret_cast<DWORD_PTR>(this))) {
            throw Win32Error("Cannot watch the sign-in fields", ERROR_INVALID_FUNCTION);
        }
    }
    // The tab strip comes right after the save button in the Tab order (the order of the
    // windows), above its pages, which show through it. The check boxes lie over their group
    // boxes' captions: the group boxes go to the bottom, keeping the Tab order of the rest.
    LetPagesShowThroughTabs();
    PlaceGroupBoxesUnderneath();
    FillServiceNames();
    ShowPage(0);
}

TSettingForm::~TSettingForm() {
    // The window goes after this object's part: no field may call it back meanwhile.
    for (const Credential& credential : kCredentialFields) {
        ::RemoveWindowSubclass(Control(credential.field), &TSettingForm::CredentialFieldProcedure,
                               credential.field);
    }
}

// Each box goes below the one before it, so among themselves the boxes of a page keep the order of
// the table. The size, the place and the activation stay as they are.
void TSettingForm::PlaceGroupBoxesUnderneath() {
    for (ControlIndex groupBox : kGroupBoxes) {
        ::SetWindowPos(Control(groupBox), HWND_BOTTOM, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void TSettingForm::LetPagesShowThroughTabs() {
    // Taking off the tab control's corner gives the page's place in that control's own
    // coordinates: at 96 DPI a page at (12, 32) and a control at (8, 8) give (4, 24), which is
    // kPageLeft and kPageTop. The three pages have the same place, so the first serves for all.
    const RECT tabs = ControlPlace(kPageControl1);
    RECT pages = ControlPlace(kTabSheet1);
    ::OffsetRect(&pages, -tabs.left, -tabs.top);
    LetPagesShowThrough(Control(kPageControl1), pages);
}

void TSettingForm::Show() {
    ShowOrBringToFront(kClientWidth, kClientHeight, [this] { FormShow(); });
}

// Goes through WM_CLOSE, so that a close from the program and one from the close box do the same.
void TSettingForm::Close() {
    ::SendMessageW(handle(), WM_CLOSE, 0, 0);
}

LRESULT TSettingForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            HandleCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // The control has already changed its selection when TCN_SELCHANGE comes, so the index
            // read below is the new page.
            if (header->hwndFrom == Control(kPageControl1) && header->code == TCN_SELCHANGE) {
                ShowPage(TabCtrl_GetCurSel(Control(kPageControl1)));
            }
            return 0;
        }
        // A page passes its own window in wParam and the point in lParam. The GET_X and GET_Y
        // macros keep the sign, so a point left of or above the page stays negative and hits no
        // group.
        case kPagePressMessage:
            PagePress(reinterpret_cast<HWND>(wParam), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case kPageReleaseMessage:
            PageRelease(reinterpret_cast<HWND>(wParam),
                        {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        // The focus is noted when the dialog loses the activation and given back when it returns,
        // so the user goes on in the same field. IsChild refuses a window that is no longer the
        // dialog's.
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                focusWhenInactive_ = ::GetFocus();
            } else if (focusWhenInactive_ != nullptr && ::IsChild(handle(), focusWhenInactive_)) {
                ::SetFocus(focusWhenInactive_);
                // The default handling would now set the focus to the dialog window itself and
                // undo the line above.
                return 0;
            }
            break;
        case WM_CLOSE:
            ::ShowWindow(handle(), SW_HIDE);
            return 0;
    }
    return DefaultHandling(message, wParam, lParam);
}

void TSettingForm::HandleCommand(int id, int code) {
    // IDOK and IDCANCEL are handled before the identifier is turned into an index: both are below
    // kIdBase and would be dropped as out of range.
    if (id == IDCANCEL) {  // Escape: as the close box
        ::ShowWindow(handle(), SW_HIDE);
        return;
    }
    if (id == IDOK) {  // Enter: a click on the save button when it has the focus
        // With the focus on any other control Enter does nothing, so it cannot save by accident
        // from a text field.
        if (::GetFocus() == Control(kButton2)) {
            Button2Click();
        }
        return;
    }
    const int index = id - kIdBase;
    if (index < 0 || index >= static_cast<int>(kControlCount)) {
        return;
    }
    const auto control = static_cast<ControlIndex>(index);
    // An automatic check box has changed its state before it sends BN_CLICKED, so the actions
    // below read the new state.
    if (code == BN_CLICKED) {
        switch (control) {
            case kButton1:
                return Button1Click();
            case kButton2:
                return Button2Click();
            case kCheckBox1:
            case kCheckBox2:
            case kCheckBox3:
            case kCheckBox4:
            case kCheckBox7:
                return CheckBoxClick(control);
            case kAddUploader:
                return destinations_.AddClick();
            case kEditUploader:
                return destinations_.EditClick();
            case kRemoveUploader:
                return destinations_.RemoveClick();
            // The other check boxes, such as kCheckBox5 and kCheckBox6, switch themselves and
            // enable nothing; the save reads their state.
            default:
                return;
        }
    }
    // Notification codes have a meaning only within one control class, and buttons use the same
    // small numbers; hence the list is checked together with the code.
    if (code == CBN_SELCHANGE) {
        if (control == kComboBox2) {
            destinations_.SelectionChanged();
        } else if (control == kComboBox3) {
            ComboBox3Change();
        } else if (control == kComboBox4) {
            ComboBox4Change();
        }
    }
}

// The rectangle handed to the tab control is in pixels and no longer fits after a change of scale,
// so it is worked out again; the group boxes are then put at the bottom as in the constructor.
void TSettingForm::OnDpiChanged() {
    LetPagesShowThroughTabs();
    PlaceGroupBoxesUnderneath();
}

// Watches the sign-in fields to take away and bring back their placeholders. An exception leaving
// a noexcept procedure would end the program, so an error is reported here instead.
LRESULT CALLBACK TSettingForm::CredentialFieldProcedure(HWND field, UINT message, WPARAM wParam,
                                                        LPARAM lParam, UINT_PTR index,
                                                        DWORD_PTR form) noexcept {
    auto* self = reinterpret_cast<TSettingForm*>(form);
    try {
        switch (message) {
            case WM_LBUTTONDOWN:
                // The placeholder goes before the default handling places the caret. Reaching the
                // field with the Tab key does not come through here and leaves the placeholder in
                // it.
                self->EditClick(static_cast<ControlIndex>(index));
                break;
            case WM_KILLFOCUS: {
                const LRESULT result = ::DefSubclassProc(field, message, wParam, lParam);
                const HWND next = reinterpret_cast<HWND>(wParam);
                // wParam is the window that gets the focus. It is null or foreign when the user
                // switches to another program; an emptied field then stays empty and can be filled
                // in after the return.
                if (next != nullptr && ::IsChild(self->handle(), next)) {
                    self->EditExit(static_cast<ControlIndex>(index));
                }
                return result;
            }
            // The last message a window gets: the subclass has to be off before the window is
            // gone. The message itself still goes on to the default handling.
            case WM_NCDESTROY:
                ::RemoveWindowSubclass(field, &TSettingForm::CredentialFieldProcedure, index);
                break;
        }
    } catch (const std::exception& error) {
        ReportError(self->handle(), error);
    }
    return ::DefSubclassProc(field, message, wParam, lParam);
}

RECT TSettingForm::GroupCaptionArea(ControlIndex groupBox) const {
    // From the group box's left edge to the end of its caption, as high as the caption's line.
    RECT area = ControlPlace(groupBox);
    const std::wstring caption = Text(groupBox);
    // Stays zero when no device context is available; the area then has its least width and
    // height.
    SIZE size{};
    if (HDC dc = ::GetDC(Control(groupBox))) {
        {
            // The text must be measured in the dialog's font. The inner block ends the selection
            // before the device context is released.
            SelectedObject font(dc, Font());
            ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
        }
        ::ReleaseDC(Control(groupBox), dc);
    }
    // At 96 DPI a caption 120 pixels wide ends 8 + 120 + 2 = 130 pixels from the box's left edge,
    // but never beyond the box. The height is at least 13 + 1; text 16 pixels high gives 17.
    area.right = std::min<LONG>(area.right, area.left + Scale(8) + size.cx + Scale(2));
    area.bottom = area.top + std::max<LONG>(size.cy, Scale(13)) + Scale(1);
    return area;
}

// ControlPlace is relative to the control's parent, so the mapping starts from there; the two
// points are the rectangle's corners.
RECT TSettingForm::GroupCaptionOnScreen(ControlIndex groupBox) const {
    RECT area = GroupCaptionArea(groupBox);
    ::MapWindowPoints(::GetParent(Control(groupBox)), nullptr, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// Finds the group box on `page` whose click switches its check box; kControlCount means none. Only
// the five groups with a check box on the caption are tried. That check box is the page's child
// and gets its own clicks.
TSettingForm::ControlIndex TSettingForm::ClickableGroupAt(HWND page, POINT point) const {
    for (ControlIndex groupBox : {kGroupBox3, kGroupBox5, kGroupBox4, kGroupBox6, kGroupBox8}) {
        const RECT box = ControlPlace(groupBox);
        if (::GetParent(Control(groupBox)) != page || !::PtInRect(&box, point)) {
            continue;
        }
        // Not on one of its controls (a disabled one lets the press through to the page).
        for (size_t i = 0; i < std::size(kLayout); ++i) {
            // The controls' places are taken from the screen and mapped to the page, because
            // `point` is in the page's coordinates while the controls belong to the group box.
            RECT control{};
            if (kLayout[i].parent == static_cast<int>(groupBox) &&
                ::GetWindowRect(Control(i), &control)) {
                ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&control), 2);
                if (::PtInRect(&control, point)) {
                    return kControlCount;
                }
            }
        }
        return groupBox;
    }
    return kControlCount;
}

void TSettingForm::PagePress(HWND page, POINT point) {
    pressedGroup_ = ClickableGroupAt(page, point);
}

void TSettingForm::PageRelease(HWND page, POINT point) {
    // The exchange forgets the press whatever happens next, so one press gives at most one click.
    // Pressing in one group and releasing in another, or on a control, does nothing.
    const ControlIndex pressed = std::exchange(pressedGroup_, kControlCount);
    if (pressed != kControlCount && ClickableGroupAt(page, point) == pressed) {
        GroupBoxClick(pressed);
    }
}

// The numbers of the groups and of their check boxes do not run together: group 5 switches check
// box 2, group 4 check box 3 and group 6 check box 4, as in kCredentialGroups.
void TSettingForm::GroupBoxClick(ControlIndex groupBox) {
    switch (groupBox) {
        case kGroupBox3:
            return GroupBox3Click();
        case kGroupBox5:
            return GroupBox5Click();
        case kGroupBox4:
            return GroupBox4Click();
        case kGroupBox6:
            return GroupBox6Click();
        case kGroupBox8:
            return GroupBox8Click();
        default:
            return;
    }
}

// --- FormShow ---

void TSettingForm::FillServiceNames() {
    ProgramSettings settings;
    for (const auto& group : kCredentialGroups) {
        // The leading blanks move the name to the right of the check box that lies on the caption.
        SetText(group.groupBox,
                Utf8ToWide(kCaptionSpaces) + Utf8ToWide(ServiceListName(settings, group.service)));
    }
}

// Puts the stored values into the controls. The check boxes come first, and through SetChecked
// each change also enables or disables the fields that depend on it.
void TSettingForm::FormShow() {
    FillServiceNames();
    // 1. The on/off settings; a change runs the box's click action.
    SetChecked(kCheckBox1, ReadSettingInt(kMainSave) != 0);
    SetChecked(kCheckBox2, ReadSettingInt(kRadikalEnable) != 0);
    SetChecked(kCheckBox3, ReadSettingInt(kImagesHackEnable) != 0);
    SetChecked(kCheckBox4, ReadSettingInt(kIpictureEnable) != 0);
    SetChecked(kCheckBox6, ReadSettingInt(kOtherHistory) != 0);
    // Only the value 1 turns this one on, while the boxes around it take any value but 0 as on.
    SetChecked(kCheckBoxEdit, ReadSettingInt(kOtherEdit) == 1);
    // The lists and labels of this group start enabled, unlike the text fields. When the setting
    // is off on the first show the box does not change and no action runs, which is why step 7
    // sets them expressly.
    SetChecked(kCheckBox7, ReadSettingInt(kHotKeyEnable) != 0);
    // 2.
    Select(kComboBox1, ReadSettingInt(kMainMode));
    destinations_.Fill(ReadSettingInt(kMainUpload));
    // 3.
    SetText(kEdit1, AnsiToWide(ReadSettingString(kMainDirectory)));
    // 4.
    SetChecked(kCheckBox5, mainForm_.IsAutostartEnabled());
    SetChecked(kSxcuAssociation, IsSxcuAssociationEnabled());
    // 5.
    Select(kComboBox3, ReadSettingInt(kHotKeyKey1));
    // A stored index outside the list selects nothing; the save then refuses until the user has
    // chosen, see ChosenIndex.
    Select(kComboBox4, ReadSettingInt(kHotKeyKey2));
    // 6. An empty stored credential leaves the field as it is (its placeholder, as a rule).
    static constexpr std::pair<int, ControlIndex> kStoredCredentials[] = {
        {kRadikalLogin, kEdit2},       {kRadikalPassword, kEdit3}, {kImagesHackLogin, kEdit4},
        {kImagesHackPassword, kEdit5}, {kIpictureLogin, kEdit6},   {kIpicturePassword, kEdit7},
    };
    for (const auto& [number, field] : kStoredCredentials) {
        const std::string stored = ReadSettingString(number);
        if (!stored.empty()) {
            SetText(field, AnsiToWide(stored));
        }
    }
    // 7.
    SyncHotKeyControls();
    ShowHotKeyLine();
    // The save button has the focus, so that Enter saves.
    focusWhenInactive_ = Control(kButton2);
    ::SetFocus(Control(kButton2));
}

// Shows how the last registration of the hot keys went, so it is called again after a save has
// registered them anew.
void TSettingForm::ShowHotKeyLine() {
    SetText(kHotKeyLine, Utf8ToWide(HotKeyLineText(mainForm_.LastHotKeyRegistration())));
}

// --- the look of the dialog ---

void TSettingForm::SyncFolderControls() {
    // The folder is only disabled, not cleared: its text stays and is saved with the box off too.
    const BOOL on = Checked(kCheckBox1);
    ::EnableWindow(Control(kButton1), on);
    ::EnableWindow(Control(kEdit1), on);
}

void TSettingForm::SyncCredentialControls(ControlIndex loginField, ControlIndex passwordField,
                                          ControlIndex checkBox) {
    // Likewise the login and the password keep their text while disabled, and the save writes them
    // whatever the box says.
    const BOOL on = Checked(checkBox);
    ::EnableWindow(Control(loginField), on);
    ::EnableWindow(Control(passwordField), on);
}

void TSettingForm::SyncHotKeyControls() {
    const BOOL on = Checked(kCheckBox7);
    for (ControlIndex control : {kLabel1, kLabel2, kComboBox3, kComboBox4}) {
        ::EnableWindow(Control(control), on);
    }
}

void TSettingForm::CheckBx1Click() {
    SyncFolderControls();
}
void TSettingForm::GroupBox3Click() {
    // Toggle goes through SetChecked, which runs the box's click action, so the fields follow
    // without a call of their own here; the other group clicks work the same way.
    Toggle(kCheckBox1);
}
void TSettingForm::CheckBox2Click() {
    SyncCredentialControls(kEdit2, kEdit3, kCheckBox2);
}
void TSettingForm::GroupBox5Click() {
    Toggle(kCheckBox2);
}
void TSettingForm::CheckBox3Click() {
    SyncCredentialControls(kEdit4, kEdit5, kCheckBox3);
}
void TSettingForm::GroupBox4Click() {
    Toggle(kCheckBox3);
}
void TSettingForm::CheckBox4Click() {
    SyncCredentialControls(kEdit6, kEdit7, kCheckBox4);
}
void TSettingForm::GroupBox6Click() {
    Toggle(kCheckBox4);
}
void TSettingForm::CheckBox7Click() {
    SyncHotKeyControls();
}
void TSettingForm::GroupBox8Click() {
    Toggle(kCheckBox7);
}

// Reached both from a user's click and from SetChecked; a box without dependent controls falls to
// the default.
void TSettingForm::CheckBoxClick(ControlIndex checkBox) {
    switch (checkBox) {
        case kCheckBox1:
            return CheckBx1Click();
        case kCheckBox2:
            return CheckBox2Click();
        case kCheckBox3:
            return CheckBox3Click();
        case kCheckBox4:
            return CheckBox4Click();
        case kCheckBox7:
            return CheckBox7Click();
        default:
            return;
    }
}

bool TSettingForm::Checked(ControlIndex checkBox) const {
    return ::SendMessageW(Control(checkBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TSettingForm::SetChecked(ControlIndex checkBox, bool on) {
    // A box already in the wanted state is left alone and its action does not run.
    if (Checked(checkBox) != on) {
        ::SendMessageW(Control(checkBox), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        // BM_SETCHECK sends no BN_CLICKED, so the action has to be called here.
        CheckBoxClick(checkBox);
    }
}

void TSettingForm::Toggle(ControlIndex checkBox) {
    SetChecked(checkBox, !Checked(checkBox));
}

// Any index outside the list becomes -1, which clears the selection: with two items, 0 and 1 are
// taken and 2 shows an empty list.
void TSettingForm::Select(ControlIndex list, int index) {
    const int count = static_cast<int>(::SendMessageW(Control(list), CB_GETCOUNT, 0, 0));
    ::SendMessageW(Control(list), CB_SETCURSEL, index >= 0 && index < count ? index : -1, 0);
}

int TSettingForm::Selection(ControlIndex list) const {
    // With nothing selected this is CB_ERR, which is -1; ChosenIndex turns it into an error
    // message.
    return static_cast<int>(::SendMessageW(Control(list), CB_GETCURSEL, 0, 0));
}

std::wstring TSettingForm::Text(ControlIndex field) const {
    HWND window = Control(field);
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void TSettingForm::SetText(ControlIndex field, const std::wstring& text) {
    ::SetWindowTextW(Control(field), text.c_str());
}

bool TSettingForm::ShowsPlaceholder(ControlIndex field) const {
    const char* placeholder = PlaceholderOf(field);
    // The placeholder is ordinary text in the field, so it is told from a value by comparison
    // alone. A field without one, such as the folder, never counts as showing it.
    return placeholder != nullptr && Text(field) == Utf8ToWide(placeholder);
}

std::wstring TSettingForm::FieldValue(ControlIndex field) const {
    // Keeps the placeholder out of the saved settings: SavedText reads every field through here.
    return ShowsPlaceholder(field) ? std::wstring() : Text(field);
}

void TSettingForm::EditClick(ControlIndex field) {
    // Only the placeholder is cleared; a click into a real value leaves it as it is.
    if (ShowsPlaceholder(field)) {
        SetText(field, L"");
    }
}

void TSettingForm::EditExit(ControlIndex field) {
    if (const char* placeholder = PlaceholderOf(field); placeholder && Text(field).empty()) {
        SetText(field, Utf8ToWide(placeholder));
    }
}

void TSettingForm::ComboBox3Change() {
    // After a user's pick the two hot keys differ.
    const int index = Selection(kComboBox3);
    if (index == Selection(kComboBox4)) {
        // The other list gives way: if both stand at 3 it goes to 0, and if both stand at 0 it
        // goes to 1. CB_SETCURSEL sends no CBN_SELCHANGE, so the two handlers do not call each
        // other.
        Select(kComboBox4, index != 0 ? 0 : 1);
    }
}

void TSettingForm::ComboBox4Change() {
    const int index = Selection(kComboBox4);
    // The mirror of ComboBox3Change: the list just used keeps the user's choice and the first one
    // moves.
    if (index == Selection(kComboBox3)) {
        Select(kComboBox3, index != 0 ? 0 : 1);
    }
}

void TSettingForm::ShowPage(int page) {
    // Also covers -1, which the tab control returns when no tab is selected.
    if (page < 0 || page >= static_cast<int>(std::size(kPages))) {
        return;
    }
    // Needed for a call from the program, as in the constructor; after a user's click the tab is
    // selected already. It sends no TCN_SELCHANGE, so ShowPage is not entered again.
    TabCtrl_SetCurSel(Control(kPageControl1), page);
    // Goes through all the pages, because they lie at the same place and only one may be visible.
    for (int i = 0; i < static_cast<int>(std::size(kPages)); ++i) {
        ::ShowWindow(Control(kPages[i]), i == page ? SW_SHOW : SW_HIDE);
    }
}

}  // namespace tarmikon
