#pragma once
// Owning C stdio files for the picture files. Paths are std::filesystem::path, opened wide on
// Windows, so a folder named outside the ANSI code page works.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/image_file_error.h"
#include "storage/path_text.h"

namespace tarmikon {

struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueCFile = std::unique_ptr<std::FILE, CFileCloser>;

// ImageFileError `Cannot <action> file "<path>": <system reason for errorNumber>`.
ImageFileError FileError(const char* action, const std::filesystem::path& path, int errorNumber);

// Opens `path` with fopen `mode` ("rb", "wb"); null (errno set) when it cannot.
UniqueCFile TryOpenFile(const std::filesystem::path& path, const char* mode);
// Opens `path` with fopen `mode`; throws FileError(action, ...) when it cannot.
UniqueCFile OpenFile(const std::filesystem::path& path, const char* mode, const char* action);

// Removes the file at `path` if it is there; a failure is not reported.
void RemoveFileQuietly(const std::filesystem::path& path);

// Closes a file that was written, reporting the error of its last writes (errno on failure).
bool CloseWrittenFile(UniqueCFile& file);

// Moves the read position to `offset` from the start; false (errno set) when it cannot.
bool SeekFile(std::FILE* file, int64_t offset);

// The length of an open file, or -1 (errno set) when it cannot be told. The read position is
// left at the start of the file.
int64_t FileLength(std::FILE* file);

}  // namespace tarmikon
