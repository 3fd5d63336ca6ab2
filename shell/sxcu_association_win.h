#pragma once
// Tarmikon as the program that opens .sxcu files, for this user only: the file type
// "Tarmikon.sxcu" under HKEY_CURRENT_USER\Software\Classes, whose open command is
// `"…\tarmikon.exe" --import "%1"`, and ".sxcu" pointing at it. Turning it off removes both,
// unless another program has taken ".sxcu" since.

#include <string>

namespace tarmikon {

inline constexpr wchar_t kSxcuExtensionKey[] = L"Software\\Classes\\.sxcu";
inline constexpr wchar_t kSxcuFileTypeKey[] = L"Software\\Classes\\Tarmikon.sxcu";
inline constexpr wchar_t kSxcuFileType[] = L"Tarmikon.sxcu";

// The open command for the executable at `path`.
std::wstring SxcuOpenCommand(const std::wstring& path);

// Writes the association for the running executable; raises Win32Error when it cannot.
void EnableSxcuAssociation();
// Removes it; what cannot be removed stays, and nothing is reported.
void DisableSxcuAssociation() noexcept;
// Whether .sxcu files open with this program's file type.
bool IsSxcuAssociationEnabled() noexcept;

}  // namespace tarmikon
