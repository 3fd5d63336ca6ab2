/*
 * Brings an uploader file into the store of imported uploaders, and edits the values of one
 * already there. An import reads and parses the file, shows the dialog if the mode or a
 * placeholder calls for it, then passes the path and the values to the store. A name already taken
 * comes back as an exception, which becomes a question to the user. Declining at either point ends
 * the import with an empty name.
 */
#include "shell/uploader_import_win.h"

#include <algorithm>

#include "shell/uploader_import_form_win.h"
#include "upload/custom/editable_values.h"
#include "upload/custom/sxcu_reader.h"
#include "upload/custom/uploader_store_win.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr char kReplaceCaption[] = "Tarmikon: новый сервис";

// The bytes of `file`, at most one more than an uploader file may have (the reader refuses it).
std::string ReadUploaderFile(const std::wstring& file) {
    UniqueFile handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        // Taken at once, since the calls that build the message may change the last error.
        const DWORD code = ::GetLastError();
        throw Win32Error("Не удаётся открыть " + WideToUtf8(file) + ": " +
                             WideToUtf8(AnsiToWide(SystemErrorText(code))),
                         code);
    }
    // A file of exactly the limit leaves the last byte unfilled, while a larger one fills the
    // buffer, so the two can be told apart without loading all of it.
    std::string bytes(kMaxUploaderFile + 1, '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(handle.get(), bytes.data() + filled,
                        static_cast<DWORD>(bytes.size() - filled), &read, nullptr)) {
            const DWORD code = ::GetLastError();
            throw Win32Error("Не удаётся прочитать " + WideToUtf8(file) + ": " +
                                 WideToUtf8(AnsiToWide(SystemErrorText(code))),
                             code);
        }
        // A successful read of no bytes is the end of the file.
        if (read == 0) {
            break;
        }
        filled += read;
    }
    bytes.resize(filled);
    return bytes;
}

CustomUploader ReadUploader(const std::wstring& file) {
    try {
        return ReadCustomUploader(ReadUploaderFile(file));
    } catch (const CustomUploaderError& error) {
        // Adds the path to the parser's message; the errors of ReadUploaderFile name the file
        // already.
        throw std::runtime_error(WideToUtf8(file) + ": " + error.what());
    }
}

}  // namespace

std::wstring ImportUploaderFile(HWND owner, const std::wstring& file, ImportDialog dialog) {
    const CustomUploader uploader = ReadUploader(file);
    std::vector<UploaderValue> values = EditableValues(uploader);
    const bool missing = std::any_of(values.begin(), values.end(),
                                     [](const UploaderValue& value) { return value.placeholder; });
    // With WhenValueMissing, a file without placeholders is imported with no dialog.
    if (dialog == ImportDialog::Always || missing) {
        TUploaderImportForm form(uploader, values, TUploaderImportForm::Purpose::Import);
        auto confirmed = form.Ask(owner);
        if (!confirmed) {
            return {};
        }
        values = std::move(*confirmed);
    }
    try {
        return ImportUploader(file, values);
    } catch (const UploaderExistsError&) {
        const std::string question = "Сервис «" + uploader.name + "» уже есть. Заменить его?";
        if (::MessageBoxW(owner, Utf8ToWide(question).c_str(), Utf8ToWide(kReplaceCaption).c_str(),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TOPMOST) != IDYES) {
            return {};
        }
        // Uses the values already confirmed, so the dialog does not come up a second time.
        return ImportUploader(file, values, true);
    }
}

bool EditUploaderValues(HWND owner, const std::wstring& name) {
    const CustomUploader uploader = LoadImportedUploader(name);
    TUploaderImportForm form(uploader, EditableValues(uploader),
                             TUploaderImportForm::Purpose::Edit);
    const auto confirmed = form.Ask(owner);
    if (!confirmed) {
        return false;
    }
    // Stored under the name it was loaded by; the dialog shows the name read-only.
    SaveUploaderValues(name, *confirmed);
    return true;
}

}  // namespace tarmikon
