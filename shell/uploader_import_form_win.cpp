/*
 * Builds and runs a modal dialog that shows an uploader's name and address read-only, and each of
 * its values as a label with an edit field. The constructor creates the hidden window, the fixed
 * controls, the panel and the rows, in that order, then calls OnDpiChanged to place them. Ask
 * waits until Finish sets done_; OK passes through the question in OkClick first, Cancel and
 * closing do not. One row has the same index in values_, labels_ and fields_, and edits go only
 * into the copy that Ask returns.
 */
#include "shell/uploader_import_form_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cctype>

#include "win32/scroll_panel.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr wchar_t kClassName[] = L"TUploaderImportForm";
constexpr char kImportCaption[] = "Tarmikon: новый сервис";
constexpr char kEditCaption[] = "Tarmikon: значения сервиса";
constexpr char kMarkText[] = "* — значение нужно вписать (ключ, токен) или оставить пустым";
constexpr char kUnfilledQuestion[] = "Не заполнены отмеченные значения:\n\n";
constexpr char kUnfilledQuestionEnd[] = "\nОставить их такими, как есть?";

// At 96 DPI.
constexpr int kClientWidth = 440;
constexpr int kRowTop = 92;
// Fields are 21 high, which leaves 5 between rows; row 2 starts at 52 in the panel.
constexpr int kRowPitch = 26;
constexpr int kLabelWidth = 150;
constexpr int kFieldLeft = 164;
// 164 + 268 = 432, so 8 remain at the right edge of the 440 wide client area, as at the left.
constexpr int kFieldWidth = 268;
// The dialog grows up to this many rows; more scroll in their panel.
constexpr size_t kMostShownRows = 12;
// Room for the panel's scroll bar beside the fields, when it has one.
constexpr int kScrollBarRoom = 20;
// Row n has the identifier 1000 + n, well above IDOK and IDCANCEL; HandleMessage recognises the
// rows' fields by this lower bound.
constexpr int kFirstRowId = 1000;

constexpr DWORD kStop = WS_VISIBLE | WS_TABSTOP;
// SS_NOPREFIX shows an & in a value's name as it is, instead of underlining the next letter.
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS;
// Read-only rather than disabled, so the text can still be selected and copied.
constexpr DWORD kReadOnlyField = kStop | ES_AUTOHSCROLL | ES_READONLY;

using F = TUploaderImportForm;
// The buttons' and the mark line's tops are set by the row count (PlaceBottom).
constexpr ControlLayout kLayout[] = {
    {WC_STATICW, kLabel, 0, 8, 11, kLabelWidth, 13, "Название:"},
    {WC_EDITW, kReadOnlyField, WS_EX_CLIENTEDGE, kFieldLeft, 8, kFieldWidth, 21, nullptr},
    {WC_STATICW, kLabel, 0, 8, 37, kLabelWidth, 13, "Адрес запроса:"},
    {WC_EDITW, kReadOnlyField, WS_EX_CLIENTEDGE, kFieldLeft, 34, kFieldWidth, 21, nullptr},
    {WC_STATICW, kLabel, 0, 8, 68, 424, 13, "Заголовки, аргументы и параметры:"},
    {WC_STATICW, kLabel, 0, 8, 0, 424, 13, kMarkText},
    {WC_BUTTONW, kStop | BS_DEFPUSHBUTTON | WS_GROUP, 0, 268, 0, 80, 24, "Добавить", IDOK},
    {WC_BUTTONW, kStop | BS_PUSHBUTTON, 0, 352, 0, 80, 24, "Отмена", IDCANCEL},
};
// ControlIndex values are positions in this table, so the two must keep the same order; the
// assertion catches a different count, but not two swapped entries.
static_assert(std::size(kLayout) == F::kControlCount);

// Keys and tokens are not shown in the clear, as passwords are not.
bool LooksSecret(const UploaderValue& value) {
    std::string key = value.key;
    // std::tolower is undefined for a negative char, which a byte of non-ASCII UTF-8 can be, hence
    // the unsigned char.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A match anywhere in the name counts: "X-Api-Key" is masked because of "key", and so would
    // "keyword" be.
    for (const char* word : {"key", "token", "auth", "secret", "pass", "cookie"}) {
        if (key.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Height of the panel at 96 DPI: 5 rows give 130, while 12 or more give 312.
int ShownRowsHeight(size_t rows) {
    return static_cast<int>(std::min(rows, kMostShownRows)) * kRowPitch;
}

}  // namespace

std::string UploaderValueLabel(const UploaderValue& value) {
    const char* kind = value.where == "Headers"      ? "Заголовок"
                       : value.where == "Parameters" ? "Параметр"
                                                     : "Аргумент";
    // The star refers to the explanation in the mark line, which OnDpiChanged shows only when some
    // value is a placeholder.
    std::string label = value.placeholder ? "* " : "";
    label.append(kind).append(" ").append(value.key);
    return label;
}

TUploaderImportForm::TUploaderImportForm(const CustomUploader& uploader,
                                         std::vector<UploaderValue> values, Purpose purpose)
    : WindowBase(kLayout), values_(std::move(values)) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    Create({kClassName}, WS_POPUP | WS_CAPTION | WS_SYSMENU,
           WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT,
           Utf8ToWide(purpose == Purpose::Import ? kImportCaption : kEditCaption));
    // With 3 rows the panel ends at 92 + 78 = 170 and the client height is 222; the 52 below the
    // panel hold the mark line and the buttons, which end at bottom + 46.
    const int bottom = kRowTop + ShownRowsHeight(values_.size());
    clientHeight_ = bottom + 52;
    SetClientSizeCentred(kClientWidth, clientHeight_);
    CreateAllControls();
    ::SetWindowTextW(Control(kNameField), Utf8ToWide(uploader.name).c_str());
    ::SetWindowTextW(Control(kAddressField), Utf8ToWide(uploader.requestUrl).c_str());
    if (purpose == Purpose::Edit) {
        ::SetWindowTextW(Control(kOkButton), L"Сохранить");
    }
    if (values_.empty()) {
        ::SetWindowTextW(Control(kRowsLabel), Utf8ToWide("Значений для заполнения нет.").c_str());
    }
    // The class has to be registered before a window of it can be created.
    RegisterScrollPanelClass();
    // Created without a size, which OnDpiChanged gives it below. WS_EX_CONTROLPARENT lets dialog
    // keyboard navigation step into the fields inside.
    rowsPanel_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kScrollPanelClass, L"",
                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 0, 0, handle(),
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (rowsPanel_ == nullptr) {
        ThrowLastError("Cannot create the rows' panel of the import dialog");
    }
    // 12 rows still fit; the 13th brings the scroll bar, and the fields shrink from 268 to 248 to
    // make room for it.
    const bool scrolls = values_.size() > kMostShownRows;
    const int fieldWidth = scrolls ? kFieldWidth - kScrollBarRoom : kFieldWidth;
    for (size_t row = 0; row < values_.size(); ++row) {
        const UploaderValue& value = values_[row];
        const int top = static_cast<int>(row) * kRowPitch;  // in the panel
        const std::string label = UploaderValueLabel(value);
        labels_.push_back(
            rows_.Add(*this, {WC_STATICW, kLabel, 0, 8, top + 3, kLabelWidth, 13, label.c_str()},
                      rowsPanel_));
        DWORD style = kStop | ES_AUTOHSCROLL;
        // ES_PASSWORD masks only what is displayed; FieldText still reads the real text.
        if (LooksSecret(value)) {
            style |= ES_PASSWORD;
        }
        HWND field = rows_.Add(*this,
                               {WC_EDITW, style, WS_EX_CLIENTEDGE, kFieldLeft, top, fieldWidth, 21,
                                nullptr, kFirstRowId + static_cast<int>(row)},
                               rowsPanel_);
        ::SetWindowTextW(field, Utf8ToWide(value.value).c_str());
        fields_.push_back(field);
    }
    // Needs the panel and the rows to exist. Without it the panel would keep its zero size, and
    // the mark line and the buttons would stay at the top of 0 from the layout table.
    OnDpiChanged();
}

TUploaderImportForm::~TUploaderImportForm() = default;

void TUploaderImportForm::OnDpiChanged() {
    // The same sum as in the constructor; if the two differed, the lower controls would no longer
    // match clientHeight_.
    const int bottom = kRowTop + ShownRowsHeight(values_.size());
    // The rows are placed anew from the panel's top: the panel scrolls back there first.
    SetScrollPanelContent(rowsPanel_, 0);
    ::SetWindowPos(rowsPanel_, nullptr, 0, Scale(kRowTop), Scale(kClientWidth),
                   Scale(ShownRowsHeight(values_.size())), SWP_NOZORDER | SWP_NOACTIVATE);
    rows_.PlaceAgain(*this);
    // The content counts every row, the panel at most 12: 20 rows make 520 in a panel of 312 at 96
    // DPI, which leaves 208 to scroll.
    SetScrollPanelContent(rowsPanel_, Scale(static_cast<int>(values_.size()) * kRowPitch));
    const struct {
        ControlIndex control;
        int left, top, width, height;
    } kLower[] = {
        {kMarkLine, 8, bottom + 4, 424, 13},
        {kOkButton, 268, bottom + 22, 80, 24},
        {kCancelButton, 352, bottom + 22, 80, 24},
    };
    for (const auto& place : kLower) {
        ::SetWindowPos(Control(place.control), nullptr, Scale(place.left), Scale(place.top),
                       Scale(place.width), Scale(place.height), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Judged by the values the dialog was given, as the stars in the labels are, so typing does
    // not change the result.
    const bool anyMarked =
        std::any_of(values_.begin(), values_.end(),
                    [](const UploaderValue& value) { return value.placeholder; });
    ::ShowWindow(Control(kMarkLine), anyMarked ? SW_SHOW : SW_HIDE);
}

// Tells how the row was marked at the start, not what its field holds now; a row past the end
// throws std::out_of_range.
bool TUploaderImportForm::RowMarked(size_t row) const {
    return values_.at(row).placeholder;
}

std::wstring TUploaderImportForm::FieldText(size_t row) const {
    HWND field = fields_.at(row);
    // The length leaves out the terminating null, but the buffer needs room for it: 5 characters
    // take 6, and the count returned by GetWindowTextW cuts the string back to 5.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::optional<std::vector<UploaderValue>> TUploaderImportForm::Ask(HWND owner) {
    // Finish sets both, so another Ask on the same form has to start from false again.
    done_ = false;
    confirmed_ = false;
    SetClientSizeCentred(kClientWidth, clientHeight_);
    // The first marked row takes the focus: that is what the user has to type.
    HWND focus = Control(kOkButton);
    for (size_t row = 0; row < fields_.size(); ++row) {
        if (values_[row].placeholder) {
            focus = fields_[row];
            break;
        }
    }
    RunModal(handle(), owner, done_, focus);
    // done_ is set on cancelling too; only confirmed_ tells the two endings apart.
    if (!confirmed_) {
        return std::nullopt;
    }
    // The copy keeps each value's kind and name; the text and the mark are taken anew from the
    // field.
    std::vector<UploaderValue> confirmed = values_;
    for (size_t row = 0; row < fields_.size(); ++row) {
        confirmed[row].value = WideToUtf8(FieldText(row));
        confirmed[row].placeholder = IsPlaceholderValue(confirmed[row].value);
    }
    return confirmed;
}

// The rows' fields are children of the panel, so their WM_COMMAND goes to the panel first and
// arrives here only as it passes it on.
LRESULT TUploaderImportForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // A row that takes the focus (Tab, a click, the first marked one) shows whole.
            if (HIWORD(wParam) == EN_SETFOCUS && LOWORD(wParam) >= kFirstRowId) {
                ScrollPanelToShow(rowsPanel_, reinterpret_cast<HWND>(lParam));
                return 0;
            }
            if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
                OkClick();
                return 0;
            }
            // The notification code is not tested here, unlike for IDOK: any command with IDCANCEL
            // cancels.
            if (LOWORD(wParam) == IDCANCEL) {
                Finish(false);
                return 0;
            }
            break;
        case WM_CLOSE:
            // DefWindowProc would destroy the window on WM_CLOSE; ending the wait instead keeps it
            // and its fields.
            Finish(false);
            return 0;
    }
    return DefaultHandling(message, wParam, lParam);
}

void TUploaderImportForm::OkClick() {
    // Rows still empty or holding a placeholder are left so only knowingly.
    std::string unfilled;
    // One past the last row stands for none. With rows 1 and 3 of 4 unfilled, it goes from 4 to 1
    // and stays there.
    size_t firstUnfilled = fields_.size();
    for (size_t row = 0; row < fields_.size(); ++row) {
        if (IsPlaceholderValue(WideToUtf8(FieldText(row)))) {
            // The mark is passed as false, so the names in the question carry no star.
            unfilled.append(UploaderValueLabel({values_[row].where, values_[row].key, "", false}));
            unfilled.push_back('\n');
            firstUnfilled = std::min(firstUnfilled, row);
        }
    }
    if (!unfilled.empty()) {
        std::string question = kUnfilledQuestion;
        question.append(unfilled).append(kUnfilledQuestionEnd);
        // "No" is the default button: pressing Enter leads back to the first unfilled row and
        // leaves the dialog open.
        if (::MessageBoxW(handle(), Utf8ToWide(question).c_str(),
                          Utf8ToWide(kImportCaption).c_str(),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
            ::SetFocus(fields_[firstUnfilled]);
            return;
        }
    }
    Finish(true);
}

// Only sets the flags; the window and its fields remain for Ask to read afterwards.
void TUploaderImportForm::Finish(bool confirmed) {
    confirmed_ = confirmed;
    done_ = true;
}

}  // namespace tarmikon
