/*
 * Keeps the chosen imported uploader's name in setting.ini and runs uploads through that uploader.
 * A name goes through StoredName on its way to the file and NameOfStored on its way back, so the
 * two must stay inverses. Uploads ask their questions through one process-wide prompts pointer,
 * which has to be set before an upload that needs real dialogs. Deletion links are appended to a
 * text file of their own.
 */
#include "upload/custom/custom_destination_win.h"

#include <windows.h>

#include <atomic>
#include <cctype>
#include <cwctype>
#include <string_view>

#include "capture/screen_capture_win.h"
#include "storage/history_file.h"
#include "storage/settings_store.h"
#include "upload/custom/uploader_store_win.h"
#include "upload/services/client_run.h"
#include "win32/unique_handle.h"
#include "win32/win32_util.h"

namespace tarmikon {
namespace {

constexpr wchar_t kSection[] = L"Uploader";
constexpr wchar_t kKey[] = L"Name";

// Not owned: the object must outlive the uploads that ask through it. Atomic because the job reads
// it on its worker thread.
std::atomic<CustomPrompts*> chosenPrompts{nullptr};

std::filesystem::path SettingsPath() {
    return AppDataDir() / L"setting.ini";
}

// setting.ini is in the ANSI code page, which may lack the letters of a name ("?" would be
// stored, and the choice lost): such a name is stored as "utf8:" and its UTF-8 bytes, each
// byte outside plain ASCII letters and digits as %XX.
constexpr std::wstring_view kEncodedPrefix = L"utf8:";

std::wstring StoredName(const std::wstring& name) {
    // A name that itself starts with the prefix is encoded even when it fits, or reading would
    // decode it: "utf8:a" is stored as "utf8:utf8%3Aa".
    const bool fits =
        FitsAnsiCodePage(name) && name.compare(0, kEncodedPrefix.size(), kEncodedPrefix) != 0;
    if (fits) {
        return name;
    }
    std::wstring stored(kEncodedPrefix);
    for (const unsigned char byte : WideToUtf8(name)) {
        // isalnum follows the locale and may accept bytes from 0x80 up, hence the second test.
        if (std::isalnum(byte) && byte < 0x80) {
            stored.push_back(static_cast<wchar_t>(byte));
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            stored.push_back(L'%');
            stored.push_back(static_cast<wchar_t>(kHex[byte >> 4]));
            stored.push_back(static_cast<wchar_t>(kHex[byte & 15]));
        }
    }
    return stored;
}

std::wstring NameOfStored(const std::wstring& stored) {
    if (stored.compare(0, kEncodedPrefix.size(), kEncodedPrefix) != 0) {
        return stored;
    }
    std::string bytes;
    for (size_t i = kEncodedPrefix.size(); i < stored.size(); ++i) {
        // A % without two hex digits after it stays an ordinary character, so stoi gets only text
        // it can convert.
        if (stored[i] == L'%' && i + 2 < stored.size() && std::iswxdigit(stored[i + 1]) &&
            std::iswxdigit(stored[i + 2])) {
            bytes.push_back(
                static_cast<char>(std::stoi(std::wstring(stored, i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            bytes.push_back(static_cast<char>(stored[i]));
        }
    }
    // Converted once all bytes are together, since one letter may span several: %D0%96 is the
    // single letter Ж.
    return Utf8ToWide(bytes);
}

}  // namespace

std::wstring ChosenUploaderName() {
    wchar_t buffer[1024] = {};
    // A missing file, section or key gives the empty default, which means that no uploader is
    // chosen.
    const DWORD length =
        ::GetPrivateProfileStringW(kSection, kKey, L"", buffer, 1024, SettingsPath().c_str());
    return NameOfStored(std::wstring(buffer, length));
}

void WriteChosenUploaderName(const std::wstring& name) {
    // A line break would end the ini line early and a NUL would cut the name at c_str(), so both
    // are refused before the file is touched.
    if (name.find_first_of(L"\r\n", 0) != std::wstring::npos ||
        name.find(L'\0') != std::wstring::npos) {
        throw SettingsWriteError(SettingsPath(), ERROR_INVALID_DATA);
    }
    if (!::WritePrivateProfileStringW(kSection, kKey, StoredName(name).c_str(),
                                      SettingsPath().c_str())) {
        throw SettingsWriteError(SettingsPath(), ::GetLastError());
    }
}

ExtraSetting ChosenUploaderSetting(const std::wstring& name) {
    return {kSection, kKey, StoredName(name)};
}

void SetCustomPrompts(CustomPrompts* prompts) {
    chosenPrompts = prompts;
}

CustomPrompts& CurrentCustomPrompts() {
    static NoPrompts none;
    // Read once, so that the null test and the dereference see the same pointer.
    CustomPrompts* prompts = chosenPrompts;
    return prompts != nullptr ? *prompts : none;
}

CustomUploadResult UploadToImportedUploader(const std::wstring& name, UploadWindowPort& window,
                                            SettingsPort& settings) {
    // Loaded before the run is created: a missing uploader raises before the window is involved.
    const CustomUploader uploader = LoadImportedUploader(name);
    ClientRun run(window, settings);
    run.http().AttachProgress(window.WindowProgressHandlers());
    // The name the host sees: the dated copy's name (time and date, no path).
    return UploadToCustom(uploader, run.PngHandOffPath(), WideToUtf8(AnsiToWide(DatedCopyName())),
                          run.http(), CurrentCustomPrompts());
}

void AppendDeletionLink(const std::string& link, const std::string& deletionLink) {
    const std::wstring path = (AppDataDir() / L"deletion.txt").wstring();
    // Append access puts the write at the end of the file, and OPEN_ALWAYS creates it for the
    // first link. Others may read meanwhile, but a second writer fails to open it.
    const UniqueFile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        ThrowLastError("Cannot open " + WideToUtf8(path));
    }
    const std::string line = link + "\t" + deletionLink + "\r\n";
    DWORD written = 0;
    if (!::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size()) {
        ThrowLastError("Cannot write " + WideToUtf8(path));
    }
}

}  // namespace tarmikon
