/*
 * Opens an existing file, keeps its size and serves reads at given offsets, looping until the
 * request is filled or the file ends. Each read carries its own offset, so none depends on where
 * the last one stopped.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "upload/http/http_error.h"
#include "upload/http/read_only_file.h"

#include "storage/path_text.h"

namespace tarmikon {
namespace {

std::string ErrorText(DWORD code) {
    return std::system_category().message(static_cast<int>(code)) + " (" + std::to_string(code) +
           ")";
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : path_(PathText(path)) {
    // Others may read the file while it is part of a body, but not write it.
    handle_ = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        throw HttpFileError("cannot open the file " + path_ + ": " + ErrorText(::GetLastError()));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_, &size)) {
        // Taken before CloseHandle, which may change the last error.
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle_);
        throw HttpFileError("cannot read the file " + path_ + ": " + ErrorText(error));
    }
    size_ = static_cast<std::uint64_t>(size.QuadPart);
}

ReadOnlyFile::~ReadOnlyFile() {
    ::CloseHandle(handle_);
}

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    std::size_t total = 0;
    while (total < size) {
        // On this synchronous handle the structure just carries the offset, split in two halves:
        // position 0x100000005 gives Offset 5 and OffsetHigh 1.
        OVERLAPPED at{};
        const std::uint64_t position = offset + total;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        // ReadFile counts in a DWORD, so a request above 1 GiB takes several rounds.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - total, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer + total, want, &got, &at)) {
            const DWORD error = ::GetLastError();
            // With an offset given, a read that starts at the end fails with this code instead of
            // returning zero bytes; both mean the end.
            if (error == ERROR_HANDLE_EOF) {
                break;
            }
            throw HttpFileError("cannot read the file " + path_ + ": " + ErrorText(error));
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

}  // namespace tarmikon
