#pragma once
// The imported uploaders: each .sxcu file copied into %AppData%\Tarmikon\uploaders\ under a file
// name made from its uploader's name, and the values the user typed for it (keys, tokens) in a
// file beside it, protected for the Windows account with DPAPI as the passwords are. An
// uploader's name never decides where a file is written: characters that a file name cannot
// hold, and names Windows reserves, are replaced in the file name.

#include <stdexcept>
#include <string>
#include <vector>

#include "upload/custom/editable_values.h"
#include "upload/custom/sxcu_reader.h"

namespace tarmikon {

// An uploader of that name is already imported (ImportUploader without `replace`).
class UploaderExistsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// No imported uploader of that name.
class UploaderMissingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The folder: %AppData%\Tarmikon\uploaders\ (ending in "\"); not created.
std::wstring UploadersFolder();

// The names of the imported uploaders, sorted; files that no longer read are left out.
std::vector<std::wstring> ImportedUploaderNames();

// Reads the .sxcu file at `sxcuPath` (raises CustomUploaderError when it is not a valid one,
// std::runtime_error when it cannot be read), copies it into the folder and stores `values`
// with it. Returns the uploader's name. An uploader of the same name is replaced only with
// `replace`; otherwise UploaderExistsError.
std::wstring ImportUploader(const std::wstring& sxcuPath, const std::vector<UploaderValue>& values,
                            bool replace = false);

// The values stored for uploader `name` (empty when none were stored).
std::vector<UploaderValue> SavedValues(const std::wstring& name);
void SaveUploaderValues(const std::wstring& name, const std::vector<UploaderValue>& values);

// Removes the uploader's file and its values; nothing happens when it does not exist.
void RemoveUploader(const std::wstring& name);

// The imported uploader `name` with its stored values applied. Raises UploaderMissingError.
CustomUploader LoadImportedUploader(const std::wstring& name);

// The file-name stem (without ".sxcu") under which uploader `name` is stored.
std::wstring UploaderFileStem(const std::wstring& name);

}  // namespace tarmikon
