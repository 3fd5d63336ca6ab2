/*
 * Turns failed Win32 calls into exceptions with readable text, and converts strings between UTF-16
 * and the ANSI or UTF-8 code page. The throwing helpers must be called right after the failed
 * call, because they read the thread's last error, which later calls may replace. Both conversion
 * directions share one measure-then-fill helper each, with the code page as the parameter.
 */
#include "win32/win32_util.h"

#include <vector>

namespace tarmikon {

std::string SystemErrorText(DWORD code) {
    char* buffer = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    // A code without a system text gives, for example, "error 12345"; the buffer then stays null,
    // which LocalFree accepts.
    std::string text = length ? std::string(buffer, length) : "error " + std::to_string(code);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

void ThrowLastError(const std::string& message) {
    // Read first, since formatting the message makes system calls that can change the last error.
    const DWORD code = ::GetLastError();
    throw Win32Error(message + ": " + SystemErrorText(code), code);
}

void ThrowLastFileError(const std::string& action, const std::filesystem::path& path) {
    const DWORD code = ::GetLastError();
    // The system text arrives in the ANSI code page and goes through UTF-16, so that the message
    // does not mix two encodings.
    throw Win32Error(action + " \"" + WideToUtf8(path.native()) +
                         "\": " + WideToUtf8(AnsiToWide(SystemErrorText(code))),
                     code);
}

namespace {

std::wstring ToWide(UINT codePage, const std::string& text) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call only measures. The length is passed explicitly, so no terminating null is
    // counted and nulls inside the text are kept.
    const int n =
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

}  // namespace

std::vector<RECT> RegionRects(HRGN region) {
    // The size varies with the number of rectangles, so it is asked for first; 0 means failure.
    const DWORD size = ::GetRegionData(region, 0, nullptr);
    if (size == 0) {
        return {};
    }
    std::vector<uint8_t> data(size);
    auto* header = reinterpret_cast<RGNDATA*>(data.data());
    if (::GetRegionData(region, size, header) != size) {
        return {};
    }
    // The rectangles lie one after another behind the header, nCount of them; they are copied out
    // because `data` ends with this function.
    const RECT* rects = reinterpret_cast<const RECT*>(header->Buffer);
    return std::vector<RECT>(rects, rects + header->rdh.nCount);
}

std::wstring AnsiToWide(const std::string& text) {
    return ToWide(CP_ACP, text);
}
std::wstring Utf8ToWide(const std::string& text) {
    return ToWide(CP_UTF8, text);
}

namespace {

std::string FromWide(UINT codePage, const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int n = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                          nullptr, nullptr);
    return bytes;
}

}  // namespace

std::string WideToAnsi(const std::wstring& text) {
    return FromWide(CP_ACP, text);
}
bool FitsAnsiCodePage(const std::wstring& text) {
    if (text.empty()) {
        return true;
    }
    BOOL lossy = FALSE;
    // Nothing is written; the call just reports whether a default character would be needed.
    // Without WC_NO_BEST_FIT_CHARS a character replaced by a similar-looking one would pass as
    // fitting.
    const int size =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
    return size > 0 && !lossy;
}
std::string WideToUtf8(const std::wstring& text) {
    return FromWide(CP_UTF8, text);
}

}  // namespace tarmikon
