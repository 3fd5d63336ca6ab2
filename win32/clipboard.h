#pragma once
// Putting a text on the clipboard, as Unicode text and as ANSI text, so that every program reads
// it right whatever its code page; and putting data of other formats (a picture) on it.

#include <windows.h>

#include <initializer_list>
#include <span>
#include <string>

namespace tarmikon {

// Replaces the clipboard's contents by `text`. Another program may hold the clipboard for a
// moment, so opening it is tried for about a quarter of a second. Raises Win32Error when the
// clipboard cannot be opened or the text cannot be put on it; the clipboard is closed on every
// path.
void CopyTextToClipboard(HWND owner, const std::wstring& text);

// One format of what goes on the clipboard, and its bytes.
struct ClipboardData {
    UINT format;
    std::span<const uint8_t> bytes;
};

// Replaces the clipboard's contents by `data`, opened and raising as CopyTextToClipboard does.
void PutOnClipboard(HWND owner, std::initializer_list<ClipboardData> data);

}  // namespace tarmikon
