#pragma once
// The per-user data folder and the settings file setting.ini in it. Nothing is cached: every call
// finds the folder anew and opens, reads or replaces the file within the call.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/settings_table.h"
#include "win32/win32_util.h"

namespace tarmikon {

// "%AppData%" expanded and "\Tarmikon\" appended, ending in a backslash; a wide path, so a user
// folder named outside the ANSI code page works. Creates the folder when it is missing (one level;
// a failure to create it shows up at the next file access). Raises Win32Error when %AppData%
// expands to more than 255 characters.
std::filesystem::path AppDataDir();

// What a read does when setting.ini is missing. Only the user-interface thread writes the file
// (a worker's write could overwrite a save of the settings dialog made at the same moment);
// reads elsewhere take the read defaults and leave the file missing.
enum class MissingSettingsFile { WriteFirstRunValues, UseReadDefaults };

// The integer setting that `number` (1 to 11) selects; its read default when the key is missing
// or not a number. The first read on a machine without setting.ini writes the first-run values,
// unless `missing` says otherwise.
int32_t ReadSettingInt(int number,
                       MissingSettingsFile missing = MissingSettingsFile::WriteFirstRunValues);

// The text setting that `number` (1 to 7) selects, the empty text when the key is missing. For the
// passwords (3, 5, 7) the plain password: a protected value is unprotected, a value without the
// protected prefix is taken as written; a protected value that cannot be unprotected (written by
// another user or machine, or damaged) reads as the empty password, so it has to be entered again.
std::string ReadSettingString(
    int number, MissingSettingsFile missing = MissingSettingsFile::WriteFirstRunValues);

// Writes all the settings, the passwords protected. The new file replaces setting.ini in one
// step, so setting.ini always holds either all old or all new values; every other section and key
// of the file is kept. Raises SettingsWriteError and leaves setting.ini as it was on failure.
// Values the file cannot hold are refused the same way, with ERROR_INVALID_DATA: a text with a
// line break or NUL (it would write other keys), and a password whose protected form would not
// fit a profile read (2047 characters).
// `alongside`: settings of other parts of the program, written into the same new file.
struct ExtraSetting {
    std::wstring section;
    std::wstring key;
    std::wstring value;
};
void WriteAllSettings(const AllSettings& settings, const std::vector<ExtraSetting>& alongside = {});

// `folder` as setting.ini can hold it in the ANSI code page: unchanged when the code page holds
// it, else its short (8.3) form when the volume has one and the code page holds that; otherwise
// unchanged, and the save refuses it.
std::wstring FolderPathForSetting(const std::wstring& folder);

// A value of the optional [Services] section of setting.ini (base addresses of the hosting
// services), or the empty text. Never creates or changes the file.
std::string ReadServiceSetting(const char* key);

// The protected text of a secret ("dpapi:" and the base64 of its DPAPI blob, for this Windows
// account), or false when the system refused to protect it. An empty secret stays empty.
bool ProtectPassword(const std::string& password, std::string& stored);
// The plain secret of a protected text; a text without the prefix is taken as written; one that
// cannot be unprotected (another account or machine, or damaged) reads as the empty text.
std::string UnprotectPassword(const std::string& stored);

// WriteAllSettings could not store the settings; what() is "Unable to write to <path>" (UTF-8)
// and code() the system's error code of the step that failed.
class SettingsWriteError : public Win32Error {
  public:
    SettingsWriteError(const std::filesystem::path& path, DWORD code)
        : Win32Error("Unable to write to " + WideToUtf8(path.native()), code) {}
};

}  // namespace tarmikon
