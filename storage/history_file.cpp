/*
 * Appends to, reads and rewrites the history text file. Each operation opens the file for itself
 * through OpenFile, and the share modes keep them apart: readers may overlap, but a writer shares
 * the file with no other operation here. The appender and the reader wait a while for a busy file,
 * whereas the rewrite fails at once.
 */
#include "storage/history_file.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "storage/settings_store.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

// How long the appender and the reader wait for the file while another operation holds it.
constexpr auto kMeetingWait = std::chrono::seconds(3);
constexpr DWORD kRetryPause = 20;  // ms

enum class OnSharing { Fail, WaitAWhile };

UniqueFile OpenFile(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
                    OnSharing onSharing) {
    // The deadline is set once, before the first try, so all the retries together share the 3
    // seconds, about 150 tries at 20 ms.
    const auto giveUp = std::chrono::steady_clock::now() + kMeetingWait;
    for (;;) {
        UniqueFile file(::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            return file;
        }
        // Only a sharing violation is worth waiting for; other errors, such as a missing path, are
        // raised on the first try.
        if (onSharing == OnSharing::Fail || ::GetLastError() != ERROR_SHARING_VIOLATION ||
            std::chrono::steady_clock::now() >= giveUp) {
            ThrowLastFileError("Cannot open file", path);
        }
        ::Sleep(kRetryPause);
    }
}

void WriteBytes(const UniqueFile& file, const std::string& bytes,
                const std::filesystem::path& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in a DWORD, so large data goes in pieces: 2.5 GiB as 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) {
            ThrowLastFileError("Cannot write file", path);
        }
        // A success that wrote nothing would repeat this loop forever; it sets no error, so one is
        // supplied for the exception.
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            ThrowLastFileError("Cannot write file", path);
        }
        done += written;
    }
}

}  // namespace

std::filesystem::path HistoryPath() {
    return AppDataDir() / L"history.txt";
}

void AppendHistory(const std::string& line) {
    const std::filesystem::path path = HistoryPath();
    // Shared for reading only, so no second writer gets in while the line is written.
    const UniqueFile file =
        OpenFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, OnSharing::WaitAWhile);
    // An existing file opens with its position at 0, where the new line would overwrite the
    // oldest.
    if (!::SetFilePointerEx(file.get(), LARGE_INTEGER{}, nullptr, FILE_END)) {
        ThrowLastFileError("Cannot write file", path);
    }
    WriteBytes(file, line + "\r\n", path);
}

HistoryLines ReadHistoryLines(const std::filesystem::path& path) {
    std::string bytes;
    {
        // The enclosing block closes the file before HistoryLines is built, so an appender waits
        // only for the reading.
        const UniqueFile file =
            OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, OnSharing::WaitAWhile);
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file.get(), &size)) {
            ThrowLastFileError("Cannot read file", path);
        }
        // No writer can change the file while it is open here: one buffer of its size.
        bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (done < bytes.size()) {
            // Read in pieces of at most 64 MiB: 150 MiB takes requests of 64, 64 and 22 when each
            // is met in full.
            const DWORD chunk =
                static_cast<DWORD>(std::min<size_t>(bytes.size() - done, size_t{1} << 26));
            DWORD read = 0;
            if (!::ReadFile(file.get(), bytes.data() + done, chunk, &read, nullptr)) {
                ThrowLastFileError("Cannot read file", path);
            }
            if (read == 0) {
                break;
            }
            done += read;
        }
        // Drops the zero bytes left at the end if the file gave less than its size.
        bytes.resize(done);
    }
    return HistoryLines(std::move(bytes));
}

std::vector<std::string> ReadHistory(const std::filesystem::path& path) {
    return ReadHistoryLines(path).Copy();
}

void WriteHistory(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    // CREATE_ALWAYS empties an existing file, so the lines passed must be the whole history to
    // keep.
    const UniqueFile file = OpenFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS, OnSharing::Fail);
    WriteBytes(file, JoinHistoryLines(lines), path);
}

}  // namespace tarmikon
