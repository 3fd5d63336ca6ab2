#pragma once
// Importing a custom uploader from a .sxcu file, and changing the values of one imported before:
// the file read and checked, the import dialog when values are to be filled in, and the store of
// imported uploaders.

#include <windows.h>

#include <string>

namespace tarmikon {

enum class ImportDialog {
    Always,  // the settings dialog's "Добавить…": the user looks at what is imported
    WhenValueMissing  // a file opened or named on the command line
};

// Imports the uploader of `file`, owned by `owner`: returns its name, or the empty text when the
// user cancelled. An uploader of the same name is replaced only when the user says so. Raises
// with a clear text when the file cannot be read or is not a valid uploader.
std::wstring ImportUploaderFile(HWND owner, const std::wstring& file, ImportDialog dialog);

// Shows the values of imported uploader `name` in the import dialog and stores them when
// confirmed; false when cancelled.
bool EditUploaderValues(HWND owner, const std::wstring& name);

}  // namespace tarmikon
