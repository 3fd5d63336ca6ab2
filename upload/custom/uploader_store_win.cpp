/*
 * Keeps imported uploaders as files, one .sxcu with the definition and one .values with the
 * protected user values, in a folder under %AppData%. Both paths are derived from the uploader's
 * name through UploaderFileStem, which is lossy, so reading back compares the name inside the file
 * with the one asked for. Importing writes the definition and then the values; loading reads the
 * definition and applies the values to it.
 */
#include "upload/custom/uploader_store_win.h"

#include <windows.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "storage/settings_store.h"
#include "win32/unique_handle.h"
#include "win32/win32_util.h"

namespace tarmikon {
namespace {

constexpr wchar_t kUploaderExtension[] = L".sxcu";
constexpr wchar_t kValuesExtension[] = L".values";
constexpr std::size_t kMaxStem = 80;

struct FindHandleTraits {  // FindFirstFile's "none" is INVALID_HANDLE_VALUE
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::FindClose(h); }
};
using UniqueFind = UniqueHandle<FindHandleTraits>;

// The whole file at `path`, at most `limit` bytes (one more tells that it is longer).
std::string ReadFileBytes(const std::wstring& path, std::size_t limit) {
    const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        ThrowLastError("Cannot open " + WideToUtf8(path));
    }
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    // Reading stops with the block that passes the limit, so the result can exceed it by up to
    // 65536 bytes; a size above limit tells the caller that the file is too long.
    while (bytes.size() <= limit) {
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            ThrowLastError("Cannot read " + WideToUtf8(path));
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    return bytes;
}

// Writes `bytes` to `path` through a temporary file beside it, replacing `path` in one step.
void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    // The same folder means the same volume, where the move is a rename.
    const std::wstring temporary = path + L".tmp";
    {
        // The inner scope closes the handle before MoveFileExW, which could not rename a file that
        // is open without sharing. CREATE_ALWAYS overwrites a leftover temporary file.
        const UniqueFile file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            ThrowLastError("Cannot write " + WideToUtf8(temporary));
        }
        DWORD written = 0;
        // Flushed before the rename, so that path does not come to name data that has not reached
        // the disk.
        if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) ||
            written != bytes.size() || !::FlushFileBuffers(file.get())) {
            const DWORD error = ::GetLastError();
            ::DeleteFileW(temporary.c_str());
            throw Win32Error("Cannot write " + WideToUtf8(temporary), error);
        }
    }
    if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved first, because DeleteFileW may overwrite the last error.
        const DWORD error = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        throw Win32Error("Cannot write " + WideToUtf8(path), error);
    }
}

std::wstring CreatedFolder() {
    const std::wstring folder = UploadersFolder();
    // CreateDirectoryW makes one level at a time, so the parent comes first. The suffix cut off
    // here must match the end of what UploadersFolder returns.
    const std::wstring parent =
        folder.substr(0, folder.size() - std::wstring(L"uploaders\\").size());
    ::CreateDirectoryW(parent.c_str(), nullptr);
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        ThrowLastError("Cannot create " + WideToUtf8(folder));
    }
    return folder;
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Different names can share a path: "a:b" and "a?b" both give a_b.sxcu.
std::wstring UploaderPath(const std::wstring& name) {
    return UploadersFolder() + UploaderFileStem(name) + kUploaderExtension;
}

std::wstring ValuesPath(const std::wstring& name) {
    return UploadersFolder() + UploaderFileStem(name) + kValuesExtension;
}

// The uploader stored for `name`, or nothing when there is none of that name.
std::optional<CustomUploader> StoredUploader(const std::wstring& name) {
    const std::wstring path = UploaderPath(name);
    if (!FileExists(path)) {
        return std::nullopt;
    }
    CustomUploader uploader = ReadCustomUploader(ReadFileBytes(path, kMaxUploaderFile));
    // Two names may share a file name; the file belongs to the one it names.
    if (Utf8ToWide(uploader.name) != name) {
        return std::nullopt;
    }
    return uploader;
}

}  // namespace

std::wstring UploadersFolder() {
    wchar_t buffer[MAX_PATH] = {};
    // On success the count includes the terminating null, and a count above MAX_PATH means that
    // the buffer was too small.
    const DWORD needed = ::ExpandEnvironmentStringsW(L"%AppData%", buffer, MAX_PATH);
    if (needed == 0 || needed > MAX_PATH) {
        throw Win32Error("Cannot expand %AppData%", ::GetLastError());
    }
    return std::wstring(buffer) + L"\\Tarmikon\\uploaders\\";
}

std::wstring UploaderFileStem(const std::wstring& name) {
    std::wstring stem;
    for (wchar_t c : name) {
        const bool unsafe =
            c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos;
        stem += unsafe ? L'_' : c;
    }
    // No leading or trailing dots and blanks: "..", hidden names and names Windows trims.
    const auto first = stem.find_first_not_of(L". ");
    stem = first == std::wstring::npos ? L"" : stem.substr(first);
    stem.erase(stem.find_last_not_of(L". ") + 1);
    if (stem.size() > kMaxStem) {
        stem.resize(kMaxStem);
        // The cut at 80 may leave a dot or blank at the end again.
        stem.erase(stem.find_last_not_of(L". ") + 1);
    }
    if (stem.empty()) {
        return L"_";
    }
    // CON, PRN, AUX, NUL, COM1..9, LPT1..9, also before an extension, name devices.
    std::wstring base = stem.substr(0, stem.find(L'.'));
    std::transform(base.begin(), base.end(), base.begin(), ::towupper);
    const bool device =
        base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" ||
        (base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0) &&
         base[3] >= L'1' && base[3] <= L'9');
    // "nul.txt" has the base "NUL" here and becomes "_nul.txt".
    return device ? L"_" + stem : stem;
}

std::vector<std::wstring> ImportedUploaderNames() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = UploadersFolder() + L"*" + kUploaderExtension;
    const UniqueFind search(::FindFirstFileW(pattern.c_str(), &found));
    if (!search) {
        return names;
    }
    do {
        try {
            const CustomUploader uploader = ReadCustomUploader(
                ReadFileBytes(UploadersFolder() + found.cFileName, kMaxUploaderFile));
            const std::wstring name = Utf8ToWide(uploader.name);
            // A file renamed by hand is skipped, since looking up its name would lead to another
            // path.
            if (UploaderFileStem(name) + kUploaderExtension == found.cFileName) {
                names.push_back(name);
            }
        } catch (const std::exception&) {
            // A file that no longer reads is left out of the list.
        }
    } while (::FindNextFileW(search.get(), &found));
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring ImportUploader(const std::wstring& sxcuPath, const std::vector<UploaderValue>& values,
                            bool replace) {
    const std::string bytes = ReadFileBytes(sxcuPath, kMaxUploaderFile);
    // Parsing comes before the first write, so a file that does not parse leaves the store
    // unchanged.
    const CustomUploader uploader = ReadCustomUploader(bytes);
    const std::wstring name = Utf8ToWide(uploader.name);
    const std::wstring folder = CreatedFolder();
    const std::wstring target = folder + UploaderFileStem(name) + kUploaderExtension;
    // Tests the file name, not the uploader's name: an uploader stored as "a:b" also blocks "a?b"
    // unless replace is set.
    if (FileExists(target) && !replace) {
        throw UploaderExistsError("Загрузчик «" + uploader.name + "» уже есть");
    }
    WriteFileBytes(target, bytes);
    // Saved even when the list is empty, which clears values left from an earlier import.
    SaveUploaderValues(name, values);
    return name;
}

std::vector<UploaderValue> SavedValues(const std::wstring& name) {
    const std::wstring path = ValuesPath(name);
    if (!FileExists(path)) {
        return {};
    }
    try {
        const std::string text = UnprotectPassword(ReadFileBytes(path, kMaxUploaderFile));
        const nlohmann::json rows = nlohmann::json::parse(text);
        std::vector<UploaderValue> values;
        for (const auto& row : rows) {
            // A missing field throws, and the catch then drops the whole list, not just this row.
            values.push_back({row.at("where"), row.at("key"), row.at("value"), false});
        }
        return values;
    } catch (const std::exception&) {
        // Values of another account or machine, or damaged: they have to be entered again.
        return {};
    }
}

void SaveUploaderValues(const std::wstring& name, const std::vector<UploaderValue>& values) {
    // Starts as an array so that an empty list is stored as [] and not null.
    nlohmann::json rows = nlohmann::json::array();
    for (const UploaderValue& value : values) {
        rows.push_back({{"where", value.where}, {"key", value.key}, {"value", value.value}});
    }
    std::string stored;
    if (!ProtectPassword(rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         stored)) {
        ThrowLastError("Cannot protect the values of " + WideToUtf8(name));
    }
    // ImportUploader has made the folder already, but a direct call may come first. Protecting
    // happens before it, so a failure there leaves the old values file intact.
    CreatedFolder();
    WriteFileBytes(ValuesPath(name), stored);
}

void RemoveUploader(const std::wstring& name) {
    // Without this test, removing "a?b" would delete the files of "a:b", which share the same
    // stem.
    if (!StoredUploader(name)) {
        return;
    }
    ::DeleteFileW(UploaderPath(name).c_str());
    ::DeleteFileW(ValuesPath(name).c_str());
}

CustomUploader LoadImportedUploader(const std::wstring& name) {
    std::optional<CustomUploader> uploader = StoredUploader(name);
    if (!uploader) {
        throw UploaderMissingError("загрузчика «" + WideToUtf8(name) + "» больше нет");
    }
    // Values that are absent or unreadable arrive here as an empty list, not as an exception.
    ApplyValues(*uploader, SavedValues(name));
    return *uploader;
}

}  // namespace tarmikon
