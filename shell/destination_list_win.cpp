/*
 * Keeps a drop-down list of upload destinations in step with the built-in services and the store
 * of imported uploaders, and tells the settings dialog what to save. The list's position is the
 * only record of the choice: services come first, the uploader names follow, and the name vector
 * is indexed by position minus the service count. Whatever changes the store therefore refills
 * list and vector together and then updates the buttons. Fill must run before the save values are
 * read, since it remembers the service to keep behind a custom uploader.
 */
#include "shell/destination_list_win.h"

#include <commdlg.h>

#include <algorithm>

#include "shell/uploader_import_win.h"
#include "upload/custom/custom_destination_win.h"
#include "upload/custom/uploader_store_win.h"
#include "upload/program_settings_win.h"
#include "upload/services/service_endpoints.h"
#include "win32/win32_util.h"
#include "win32/window_base.h"

namespace tarmikon {

namespace {

constexpr char kPickerTitle[] = "Выберите файл своего сервиса (.sxcu)";
constexpr char kPickerFilter[] = "Свой сервис (*.sxcu)|*.sxcu|Все файлы (*.*)|*.*|";

// The file chosen in the system's file picker, or empty when cancelled.
std::wstring PickSxcuFile(HWND owner) {
    std::wstring filter = Utf8ToWide(kPickerFilter);
    // The filter needs a NUL after each part and a second one at the end. The text ends in a bar,
    // which becomes the first; the string's own terminator is the second.
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    const std::wstring title = Utf8ToWide(kPickerTitle);
    // Starts with a NUL, so the picker proposes no file name; the size leaves room for long paths.
    std::wstring file(32768, L'\0');
    OPENFILENAMEW open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = owner;
    open.lpstrFilter = filter.c_str();
    open.lpstrFile = file.data();
    open.nMaxFile = static_cast<DWORD>(file.size());
    open.lpstrTitle = title.c_str();
    // OFN_NOCHANGEDIR keeps browsing from moving the process's current directory.
    open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&open)) {
        return {};
    }
    // Cut at the first NUL, or the string would keep all 32768 characters and never compare as
    // empty.
    file.resize(std::wcslen(file.c_str()));
    return file;
}

}  // namespace

void DestinationList::Fill(int mainUpload) {
    keptMainUpload_ = mainUpload;
    const std::wstring chosen = ChosenUploaderName();
    Refill(mainUpload, chosen);
    SetLine(L"");
    // A different selected name means that Refill did not find the chosen one. Once position 0 is
    // selected, a save writes service 0 and an empty uploader name.
    if (!chosen.empty() && SelectedUploader() != chosen) {
        // Gone while chosen: the first service takes its place, and the dialog says so.
        ProgramSettings settings;
        ::SendMessageW(controls_.list, CB_SETCURSEL, 0, 0);
        SetLine(Utf8ToWide("«") + chosen + Utf8ToWide("» больше нет: выбран ") +
                Utf8ToWide(ServiceListName(settings, 0)));
    }
    SyncButtons();
}

void DestinationList::Refill(int selectService, const std::wstring& selectUploader) {
    ProgramSettings settings;
    HWND list = controls_.list;
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (int service = 0; service < kHostingServiceCount; ++service) {
        ::SendMessageW(
            list, CB_ADDSTRING, 0,
            reinterpret_cast<LPARAM>(Utf8ToWide(ServiceListName(settings, service)).c_str()));
    }
    // Read anew on each refill and added in this order, because positions in the list are turned
    // back into indices of this vector.
    uploaders_ = ImportedUploaderNames();
    for (const std::wstring& name : uploaders_) {
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    // A service out of range becomes -1, which leaves the list with nothing selected.
    int select = selectService >= 0 && selectService < kHostingServiceCount ? selectService : -1;
    const auto found = std::find(uploaders_.begin(), uploaders_.end(), selectUploader);
    if (!selectUploader.empty() && found != uploaders_.end()) {
        // With five services, the third uploader (index 2) stands at position 5 + 2 = 7. A name
        // that is found wins over the service.
        select = kHostingServiceCount + static_cast<int>(found - uploaders_.begin());
    }
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

int DestinationList::Selected() const {
    return static_cast<int>(::SendMessageW(controls_.list, CB_GETCURSEL, 0, 0));
}

std::wstring DestinationList::SelectedUploader() const {
    // No selection is CB_ERR (-1), so the difference is negative for it as for a service, and the
    // name comes out empty.
    const int selected = Selected() - kHostingServiceCount;
    return selected >= 0 && static_cast<size_t>(selected) < uploaders_.size()
               ? uploaders_[static_cast<size_t>(selected)]
               : std::wstring();
}

// With service 3 kept and an uploader selected, this gives 3 while UploaderNameToSave gives the
// name; the two values are meant to be saved together.
int DestinationList::MainUploadToSave() const {
    const int selected = Selected();
    if (selected < kHostingServiceCount) {
        return selected;
    }
    // A custom uploader: Main.Upload keeps its service (a valid one).
    return keptMainUpload_ >= 0 && keptMainUpload_ < kHostingServiceCount ? keptMainUpload_ : 0;
}

std::wstring DestinationList::UploaderNameToSave() const {
    return SelectedUploader();
}

void DestinationList::SyncButtons() {
    const BOOL imported = !SelectedUploader().empty();
    ::EnableWindow(controls_.editButton, imported);
    ::EnableWindow(controls_.removeButton, imported);
}

void DestinationList::SetLine(const std::wstring& text) {
    ::SetWindowTextW(controls_.line, text.c_str());
}

void DestinationList::SelectionChanged() {
    SetLine(L"");
    SyncButtons();
}

void DestinationList::AddClick() {
    const std::wstring file = PickSxcuFile(controls_.owner);
    if (file.empty()) {
        return;
    }
    const std::wstring name = ImportUploaderFile(controls_.owner, file, ImportDialog::Always);
    if (!name.empty()) {
        // Refilled from the store so that the new uploader gets its position; -1 because no
        // service is to be selected.
        Refill(-1, name);
        SetLine(L"");
        SyncButtons();
    }
}

void DestinationList::EditClick() {
    const std::wstring name = SelectedUploader();
    if (!name.empty()) {
        EditUploaderValues(controls_.owner, name);
    }
}

void DestinationList::RemoveClick() {
    const std::wstring name = SelectedUploader();
    if (name.empty()) {
        return;
    }
    const std::wstring question = Utf8ToWide("Удалить сервис «") + name + L"»?";
    // MB_DEFBUTTON2 puts the default on No, so a stray Enter removes nothing.
    if (::MessageBoxW(controls_.owner, question.c_str(), L"Tarmikon",
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    RemoveUploader(name);
    ProgramSettings settings;
    // The removed uploader was the selected one, so the choice moves to service 0, as in Fill.
    Refill(0, L"");
    SetLine(Utf8ToWide("«") + name + Utf8ToWide("» удалён: выбран ") +
            Utf8ToWide(ServiceListName(settings, 0)));
    SyncButtons();
}

}  // namespace tarmikon
