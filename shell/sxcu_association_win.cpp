/*
 * Ties .sxcu files to the running executable through default values under HKCU, and tells the
 * shell when they change. Enabling writes the file type first and points the extension at it last,
 * throwing on a failed write. Disabling and the check both compare the extension's value with this
 * program's type, so a claim by another program is neither removed nor reported as this one's.
 */
#include "shell/sxcu_association_win.h"

#include <windows.h>

#include <shlobj.h>

#include "shell/autostart_win.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr char kFileTypeName[] = "Свой сервис Tarmikon";

// The default value of HKCU\`key`, or empty when there is none.
std::wstring DefaultValue(const wchar_t* key) {
    wchar_t value[256] = {};
    // The last wchar_t is held back, so the zeroed buffer ends the text; a value needing more than
    // 510 bytes fails the call and reads as empty.
    DWORD size = sizeof value - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, key, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    return value;
}

void SetDefaultValue(const std::wstring& key, const std::wstring& value) {
    const LSTATUS status =
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, value.c_str(),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    // The call returns its error code and does not set the last error, so the status itself goes
    // into the exception.
    if (status != ERROR_SUCCESS) {
        throw Win32Error("Не удаётся записать в реестр HKCU\\" + WideToUtf8(key),
                         static_cast<DWORD>(status));
    }
}

}  // namespace

std::wstring SxcuOpenCommand(const std::wstring& path) {
    return L"\"" + path + L"\" --import \"%1\"";
}

void EnableSxcuAssociation() {
    const std::wstring fileType = kSxcuFileTypeKey;
    SetDefaultValue(fileType, Utf8ToWide(kFileTypeName));
    SetDefaultValue(fileType + L"\\shell\\open\\command", SxcuOpenCommand(RunningExecutablePath()));
    // Written last: if a write above throws, .sxcu still points where it did before.
    SetDefaultValue(kSxcuExtensionKey, kSxcuFileType);
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

void DisableSxcuAssociation() noexcept {
    try {
        if (DefaultValue(kSxcuExtensionKey) == kSxcuFileType) {
            // Only the value that points here: the key may hold what Windows keeps for it.
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSxcuExtensionKey, nullptr);
        }
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kSxcuFileTypeKey);
        ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    } catch (...) {
        // Out of memory: the association stays.
    }
}

bool IsSxcuAssociationEnabled() noexcept {
    try {
        return DefaultValue(kSxcuExtensionKey) == kSxcuFileType &&
               !DefaultValue((std::wstring(kSxcuFileTypeKey) + L"\\shell\\open\\command").c_str())
                    .empty();
    } catch (...) {
        return false;
    }
}

}  // namespace tarmikon
