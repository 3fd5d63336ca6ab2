#pragma once
// Owning C stdio files for the picture files. Paths are byte strings: on Windows the C runtime
// takes them in the ANSI code page, as the rest of the program's file names.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "capture/image_file_error.h"

namespace tarmikon {

struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueCFile = std::unique_ptr<std::FILE, CFileCloser>;

// ImageFileError `Cannot <action> file "<path>": <system reason for errorNumber>`.
ImageFileError FileError(const char* action, const std::string& path, int errorNumber);

// Opens `path` with fopen `mode`; throws FileError(action, ...) when it cannot.
UniqueCFile OpenFile(const std::string& path, const char* mode, const char* action);

// Closes a file that was written, reporting the error of its last writes (errno on failure).
bool CloseWrittenFile(UniqueCFile& file);

// Moves the read position to `offset` from the start; false (errno set) when it cannot.
bool SeekFile(std::FILE* file, int64_t offset);

// The length of an open file, or -1 (errno set) when it cannot be told. The read position is
// left at the start of the file.
int64_t FileLength(std::FILE* file);

}  // namespace tarmikon
