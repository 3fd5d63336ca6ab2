#pragma once
// The import dialog of a custom uploader: its name, its request address, and every header,
// argument and parameter as an editable row. Rows that are empty or hold a placeholder (an API
// key still to be typed) are marked; confirming with such a row unchanged asks whether it is
// meant to stay so. It also edits the values of an uploader imported before ("Изменить…").

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/modal_window_win.h"
#include "upload/custom/editable_values.h"
#include "upload/custom/sxcu_reader.h"
#include "win32/window_base.h"

namespace tarmikon {

class TUploaderImportForm : public WindowBase {
  public:
    enum class Purpose { Import, Edit };

    // The hidden dialog for `uploader` with `values` in its rows.
    TUploaderImportForm(const CustomUploader& uploader, std::vector<UploaderValue> values,
                        Purpose purpose);
    ~TUploaderImportForm() override;

    // Shows the dialog over `owner` (disabled meanwhile) until the user confirms or cancels:
    // the rows' values as confirmed (placeholders marked anew), or none when cancelled.
    std::optional<std::vector<UploaderValue>> Ask(HWND owner);

    // The controls, for tests: the edit field of row `row`, and the marks.
    HWND RowField(size_t row) const { return fields_.at(row); }
    size_t RowCount() const { return fields_.size(); }
    bool RowMarked(size_t row) const;

    // Fixed controls, as indices of the layout table.
    enum ControlIndex : size_t {
        kNameLabel,
        kNameField,
        kAddressLabel,
        kAddressField,
        kRowsLabel,
        kMarkLine,
        kOkButton,
        kCancelButton,
        kControlCount
    };

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDpiChanged() override;
    void OkClick();
    void Finish(bool confirmed);
    std::wstring FieldText(size_t row) const;

    std::vector<UploaderValue> values_;
    HWND rowsPanel_ = nullptr;  // a scroll panel: the rows, when more than fit, scroll in it
    RuntimeControls rows_;
    std::vector<HWND> fields_;
    std::vector<HWND> labels_;
    int clientHeight_ = 0;  // at 96 DPI
    bool done_ = false;
    bool confirmed_ = false;
};

// The row label of a value: what kind of field it is and its name ("Заголовок Authorization").
std::string UploaderValueLabel(const UploaderValue& value);

}  // namespace tarmikon
