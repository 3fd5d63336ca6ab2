#include "storage/local_time_text.h"

#include <windows.h>

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

// LOCALE_USE_CP_ACP: the texts go into files kept in the system's ANSI code page, which may differ
// from the code page of the user's locale.
template <typename Format>
std::string FormatNow(Format format, DWORD flags, const char* what) {
    const int size =
        format(LOCALE_USER_DEFAULT, flags | LOCALE_USE_CP_ACP, nullptr, nullptr, nullptr, 0);
    if (size <= 0) {
        ThrowLastError(std::string("Cannot format the current ") + what);
    }
    std::string text(static_cast<size_t>(size), '\0');
    const int written =
        format(LOCALE_USER_DEFAULT, flags | LOCALE_USE_CP_ACP, nullptr, nullptr, text.data(), size);
    if (written <= 0) {
        ThrowLastError(std::string("Cannot format the current ") + what);
    }
    text.resize(static_cast<size_t>(written) - 1);  // without the terminating NUL
    return text;
}

}  // namespace

std::string LocalDateText() {
    return FormatNow(::GetDateFormatA, DATE_SHORTDATE, "date");
}

std::string LocalTimeText() {
    return FormatNow(::GetTimeFormatA, 0, "time");
}

std::string MakeHistoryLine(const std::string& link) {
    std::string line = LocalDateText();
    line += " / ";
    line += LocalTimeText();
    line += " | ";
    line += link;
    return line;
}

}  // namespace tarmikon
