#include "storage/settings_store.h"

#include <windows.h>

#include <wincrypt.h>

#include <iterator>
#include <vector>

#include "storage/password_text.h"

namespace tarmikon {

namespace {

constexpr DWORD kProfileBufferSize = 2048;  // a profile read returns at most 2047 characters
constexpr int kReplaceAttempts = 20;

std::filesystem::path SettingsPath() {
    return AppDataDir() / L"setting.ini";
}

bool IsFile(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The profile functions take the path wide; the file itself stays in the ANSI code page, and the
// values are its bytes, converted as the ANSI profile functions would.
std::string ReadProfileText(const char* section, const char* key,
                            const std::filesystem::path& path) {
    std::vector<wchar_t> buffer(kProfileBufferSize);
    const DWORD length =
        ::GetPrivateProfileStringW(Utf8ToWide(section).c_str(), Utf8ToWide(key).c_str(), L"",
                                   buffer.data(), kProfileBufferSize, path.c_str());
    return WideToAnsi(std::wstring(buffer.data(), length));
}

// Makes the profile functions drop what they hold of `path`. (Its result means nothing.)
void ForgetProfile(const std::filesystem::path& path) {
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

// The path of setting.ini for a read; a missing file is first written with the first-run values
// when the caller may write it.
std::filesystem::path SettingsPathForReading(MissingSettingsFile missing) {
    if (missing == MissingSettingsFile::WriteFirstRunValues && !IsFile(SettingsPath())) {
        WriteAllSettings(FirstRunSettings());
    }
    return SettingsPath();
}

struct LocalMemoryTraits {
    using Handle = BYTE*;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::LocalFree(h); }
};
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

// A temporary file beside setting.ini, removed when the object goes unless it was moved away.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) {
            // Let the profile functions forget the file, then remove it even when the copy
            // inherited a read-only attribute from setting.ini.
            ForgetProfile(path_);
            ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void Forget() { path_.clear(); }

  private:
    std::filesystem::path path_;
};

// The text that the profile receives for each setting, in file order.
std::vector<std::string> StoredTexts(const AllSettings& settings,
                                     const std::filesystem::path& path) {
    std::vector<std::string> texts;
    for (const SettingRow& row : SettingRows()) {
        std::string text;
        switch (row.kind) {
            case SettingKind::Integer:
                text = std::to_string(settings.*row.integer);
                break;
            case SettingKind::Text:
                // A line break would end the value and start new keys or sections in the file.
                if ((settings.*row.text).find_first_of(std::string("\r\n\0", 3)) !=
                    std::string::npos) {
                    throw SettingsWriteError(path, ERROR_INVALID_DATA);
                }
                text = settings.*row.text;
                break;
            case SettingKind::Password:
                if (!ProtectPassword(settings.*row.text, text)) {
                    throw SettingsWriteError(path, ::GetLastError());
                }
                if (text.size() >= kProfileBufferSize) {
                    throw SettingsWriteError(path, ERROR_INVALID_DATA);
                }
                break;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// Pushes the profile's bytes of `path` to the disk; the system's error code, 0 on success.
DWORD FlushToDisk(const std::filesystem::path& path) {
    ForgetProfile(path);
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !::FlushFileBuffers(file.get())) {
        return ::GetLastError();
    }
    return 0;
}

// Replaces `target` by `source` with one rename (MoveFileEx is one rename() under Wine too;
// ReplaceFile is not: it moves the target away first). While a reader has the target open the
// rename is refused, so it is tried again for about half a second. The error code, 0 on success.
DWORD ReplaceInOneStep(const std::filesystem::path& source, const std::filesystem::path& target) {
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(source.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return 0;
        }
        const DWORD error = ::GetLastError();
        if (attempt == kReplaceAttempts ||
            (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
            return error;
        }
        ::Sleep(25);
    }
}

}  // namespace

bool ProtectPassword(const std::string& password, std::string& stored) {
    if (password.empty()) {
        stored.clear();
        return true;
    }
    DATA_BLOB plain{static_cast<DWORD>(password.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
    DATA_BLOB blob{};
    if (!::CryptProtectData(&plain, L"Tarmikon", nullptr, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &blob)) {
        return false;
    }
    UniqueLocalMemory owner(blob.pbData);
    stored = ProtectedPasswordText(std::vector<uint8_t>(blob.pbData, blob.pbData + blob.cbData));
    return true;
}

std::string UnprotectPassword(const std::string& stored) {
    if (!IsProtectedPasswordText(stored)) {
        return stored;  // written by hand in the clear
    }
    std::vector<uint8_t> bytes;
    if (!ProtectedPasswordBlob(stored, bytes)) {
        return {};
    }
    DATA_BLOB blob{static_cast<DWORD>(bytes.size()), bytes.data()};
    DATA_BLOB plain{};
    if (!::CryptUnprotectData(&blob, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &plain)) {
        return {};
    }
    UniqueLocalMemory owner(plain.pbData);
    std::string password(reinterpret_cast<const char*>(plain.pbData), plain.cbData);
    ::SecureZeroMemory(plain.pbData, plain.cbData);
    return password;
}

std::filesystem::path AppDataDir() {
    wchar_t buffer[256] = {};
    const DWORD needed = ::ExpandEnvironmentStringsW(L"%AppData%", buffer, std::size(buffer));
    if (needed == 0) {
        ThrowLastError("Cannot expand %AppData%");
    }
    if (needed > std::size(buffer)) {
        throw Win32Error("%AppData% is longer than 255 characters", ERROR_INSUFFICIENT_BUFFER);
    }
    const std::filesystem::path folder = std::wstring(buffer) + L"\\Tarmikon\\";
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CreateDirectoryW(folder.c_str(), nullptr);
    }
    return folder;
}

int32_t ReadSettingInt(int number, MissingSettingsFile missing) {
    const SettingRow& row = IntegerSetting(number);
    const std::filesystem::path path = SettingsPathForReading(missing);
    return ParseSettingInt(ReadProfileText(row.section, row.key, path), row.readDefault);
}

std::string ReadSettingString(int number, MissingSettingsFile missing) {
    const SettingRow& row = TextSetting(number);
    const std::filesystem::path path = SettingsPathForReading(missing);
    std::string text = ReadProfileText(row.section, row.key, path);
    return row.kind == SettingKind::Password ? UnprotectPassword(text) : text;
}

std::wstring FolderPathForSetting(const std::wstring& folder) {
    if (FitsAnsiCodePage(folder)) {
        return folder;
    }
    const DWORD needed = ::GetShortPathNameW(folder.c_str(), nullptr, 0);
    if (needed == 0) {
        return folder;
    }
    std::wstring shortPath(needed, L'\0');
    const DWORD length = ::GetShortPathNameW(folder.c_str(), shortPath.data(), needed);
    if (length == 0 || length >= needed) {
        return folder;
    }
    shortPath.resize(length);
    return FitsAnsiCodePage(shortPath) ? shortPath : folder;
}

std::string ReadServiceSetting(const char* key) {
    return ReadProfileText("Services", key, SettingsPath());
}

void WriteAllSettings(const AllSettings& settings, const std::vector<ExtraSetting>& alongside) {
    const std::filesystem::path folder = AppDataDir();
    const std::filesystem::path path = folder / L"setting.ini";
    const std::vector<std::string> texts = StoredTexts(settings, path);
    for (const ExtraSetting& extra : alongside) {
        if (extra.value.find_first_of(std::wstring(L"\r\n\0", 3)) != std::wstring::npos) {
            throw SettingsWriteError(path, ERROR_INVALID_DATA);  // it would write other keys
        }
    }
    // A read-only setting.ini is one its owner does not want changed, and the profile functions
    // refuse to write it; the rename below would replace it all the same (Wine renames over it).
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        throw SettingsWriteError(path, ERROR_ACCESS_DENIED);
    }

    // The profile functions rewrite a file in place, so they work on a copy of setting.ini,
    // which then takes its place in one rename: a crash at any moment leaves the old or the new
    // file, never a half-written one. The copy keeps every section and key that is not ours.
    wchar_t tempName[MAX_PATH] = {};
    if (!::GetTempFileNameW(folder.c_str(), L"set", 0, tempName)) {
        throw SettingsWriteError(path, ::GetLastError());
    }
    TemporaryFile temp(tempName);
    if (!::CopyFileW(path.c_str(), temp.path().c_str(), FALSE)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {  // no setting.ini yet: start from the empty file
            throw SettingsWriteError(path, error);
        }
    }
    const auto rows = SettingRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!::WritePrivateProfileStringW(Utf8ToWide(rows[i].section).c_str(),
                                          Utf8ToWide(rows[i].key).c_str(),
                                          AnsiToWide(texts[i]).c_str(), temp.path().c_str())) {
            throw SettingsWriteError(path, ::GetLastError());
        }
    }
    for (const ExtraSetting& extra : alongside) {
        if (!::WritePrivateProfileStringW(extra.section.c_str(), extra.key.c_str(),
                                          extra.value.c_str(), temp.path().c_str())) {
            throw SettingsWriteError(path, ::GetLastError());
        }
    }
    DWORD error = FlushToDisk(temp.path());
    if (error == 0) {
        error = ReplaceInOneStep(temp.path(), path);
    }
    if (error != 0) {
        throw SettingsWriteError(path, error);
    }
    temp.Forget();
}

}  // namespace tarmikon
