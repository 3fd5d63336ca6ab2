#pragma once
// Start with Windows: the string value "Tarmikon" under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, holding the command that
// starts the running executable. The key is opened, never created.

#include <string>

namespace tarmikon {

inline constexpr wchar_t kAutostartKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kAutostartValue[] = L"Tarmikon";

// Writes the value. Raises Win32Error "Failed to set data for 'Tarmikon'" when the key cannot be
// opened or the value cannot be written.
void EnableAutostart();
// Deletes the value; a value that cannot be deleted stays, and nothing is reported.
void DisableAutostart() noexcept;
// Whether the value exists; a key that cannot be opened reads as absent.
bool IsAutostartEnabled() noexcept;

// The command that starts the executable at `path`: the full path itself, in quotes when it holds
// a space (else Windows would try "C:\Program.exe" first for "C:\Program Files\...").
std::wstring AutostartCommand(const std::wstring& path);

// The full path of the running executable.
std::wstring RunningExecutablePath();

}  // namespace tarmikon
