#include "storage/history_file.h"

#include <windows.h>

#include <algorithm>

#include "storage/history_text.h"
#include "storage/settings_store.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

UniqueFile OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    UniqueFile file(::CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        ThrowLastError("Cannot open file \"" + path + "\"");
    }
    return file;
}

void WriteBytes(const UniqueFile& file, const std::string& bytes, const std::string& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) {
            ThrowLastError("Cannot write file \"" + path + "\"");
        }
        if (written == 0) {
            throw Win32Error("Cannot write file \"" + path + "\": nothing was written",
                             ERROR_WRITE_FAULT);
        }
        done += written;
    }
}

}  // namespace

void AppendHistory(const std::string& line) {
    const std::string path = AppDataDir() + "history.txt";
    // Shared for reading only, so no second writer gets in while the line is written.
    const UniqueFile file = OpenFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    if (!::SetFilePointerEx(file.get(), LARGE_INTEGER{}, nullptr, FILE_END)) {
        ThrowLastError("Cannot write file \"" + path + "\"");
    }
    WriteBytes(file, line + "\r\n", path);
}

std::vector<std::string> ReadHistory(const std::string& path) {
    const UniqueFile file = OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
            ThrowLastError("Cannot read file \"" + path + "\"");
        }
        if (read == 0) {
            break;
        }
        bytes.append(buffer, read);
    }
    return SplitHistoryLines(bytes);
}

void WriteHistory(const std::string& path, const std::vector<std::string>& lines) {
    const UniqueFile file = OpenFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    WriteBytes(file, JoinHistoryLines(lines), path);
}

}  // namespace tarmikon
