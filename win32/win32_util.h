#pragma once
// Small Win32 helpers shared by every Windows-side subsystem: the platform's error text, and
// conversions between the ANSI code page and UTF-16. The owning handle wrappers come with it.

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "win32/unique_handle.h"

namespace tarmikon {

// An error raised from a failed Win32 call; what() is the program's message for it.
class Win32Error : public std::runtime_error {
  public:
    Win32Error(const std::string& message, DWORD code) : std::runtime_error(message), code_(code) {}
    DWORD code() const { return code_; }

  private:
    DWORD code_;
};

// The system's text for an error code, in the ANSI code page, without the trailing line break.
std::string SystemErrorText(DWORD code);

// Throws Win32Error with `message`, the system's text for GetLastError() appended.
[[noreturn]] void ThrowLastError(const std::string& message);

// Throws Win32Error `<action> "<path>": <system text>` for GetLastError(), all in UTF-8 (a path
// may hold what the ANSI code page cannot).
[[noreturn]] void ThrowLastFileError(const std::string& action, const std::filesystem::path& path);

// The rectangles a region is made of (none for an empty region or when it cannot be read).
std::vector<RECT> RegionRects(HRGN region);

std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
// Whether the ANSI code page (in which setting.ini stores texts) has a byte for every character
// of `text`; the others would be stored as "?".
bool FitsAnsiCodePage(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace tarmikon
