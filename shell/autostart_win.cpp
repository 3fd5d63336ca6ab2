/*
 * Keeps, removes and looks up the program's start-up value under the current user's Run key.
 * EnableAutostart, DisableAutostart and IsAutostartEnabled each open the key afresh through
 * OpenRunKey, with just the access right they need, and the holder closes it on return. Enabling
 * throws on failure; the other two swallow errors.
 */
#include "shell/autostart_win.h"

#include <windows.h>

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

struct RegistryKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle key) { ::RegCloseKey(key); }
};
using UniqueRegistryKey = UniqueHandle<RegistryKeyTraits>;

// The Run key, opened (never created) with `access`; empty when it cannot be opened.
UniqueRegistryKey OpenRunKey(REGSAM access, LSTATUS& status) {
    HKEY key = nullptr;
    // Registry calls return their error code instead of setting the last error, so it goes out
    // through `status`.
    status = ::RegOpenKeyExW(HKEY_CURRENT_USER, kAutostartKey, 0, access, &key);
    return UniqueRegistryKey(status == ERROR_SUCCESS ? key : nullptr);
}

}  // namespace

std::wstring RunningExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            ThrowLastError("Cannot find the program's own file");
        }
        // A path that fits yields its length without the terminator, which is below the buffer
        // size; a truncated one yields the buffer size itself, so the loop retries. From 260 the
        // buffer doubles up to 33280, where a path still cut raises the error.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) {
            throw Win32Error("Cannot find the program's own file", ERROR_INSUFFICIENT_BUFFER);
        }
        path.resize(path.size() * 2);
    }
}

std::wstring AutostartCommand(const std::wstring& path) {
    return path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
}

void EnableAutostart() {
    const std::string failure = "Failed to set data for '" + WideToAnsi(kAutostartValue) + "'";
    const std::wstring command = AutostartCommand(RunningExecutablePath());
    LSTATUS status = ERROR_SUCCESS;
    const UniqueRegistryKey key = OpenRunKey(KEY_SET_VALUE, status);
    if (!key) {
        throw Win32Error(failure, static_cast<DWORD>(status));
    }
    // The size is in bytes and includes the terminator: a command of 20 characters is written as
    // 42 bytes.
    status = ::RegSetValueExW(key.get(), kAutostartValue, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        throw Win32Error(failure, static_cast<DWORD>(status));
    }
}

void DisableAutostart() noexcept {
    LSTATUS status = ERROR_SUCCESS;
    if (const UniqueRegistryKey key = OpenRunKey(KEY_SET_VALUE, status)) {
        ::RegDeleteValueW(key.get(), kAutostartValue);
    }
}

bool IsAutostartEnabled() noexcept {
    LSTATUS status = ERROR_SUCCESS;
    const UniqueRegistryKey key = OpenRunKey(KEY_QUERY_VALUE, status);
    // With null outputs the query tests existence alone, so a value that holds another path also
    // counts as enabled.
    return key && ::RegQueryValueExW(key.get(), kAutostartValue, nullptr, nullptr, nullptr,
                                     nullptr) == ERROR_SUCCESS;
}

}  // namespace tarmikon
