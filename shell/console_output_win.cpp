/*
 * Finds where a program's output and error text can go, then writes it a line at a time. The
 * constructor keeps standard handles that already lead somewhere and fills gaps from the parent's
 * console; Write adapts the encoding to the target and returns false when there is none.
 */
#include "shell/console_output_win.h"

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

// The standard handle `which` when it leads somewhere (a console, pipe or file).
HANDLE UsableHandle(DWORD which) {
    HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return ::GetFileType(handle) != FILE_TYPE_UNKNOWN ? handle : nullptr;
}

}  // namespace

ConsoleOutput::ConsoleOutput()
    : out_(UsableHandle(STD_OUTPUT_HANDLE)), error_(UsableHandle(STD_ERROR_HANDLE)) {
    // With output piped and no error handle, the pipe stays and just errors go to the console. If
    // attaching fails, the gap stays null.
    if ((out_ == nullptr || error_ == nullptr) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        consoleOut_.reset(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
        HANDLE console = consoleOut_ ? consoleOut_.get() : nullptr;
        out_ = out_ != nullptr ? out_ : console;
        error_ = error_ != nullptr ? error_ : console;
    }
}

bool ConsoleOutput::Write(HANDLE handle, const std::wstring& text) {
    if (handle == nullptr) {
        return false;
    }
    DWORD mode = 0;
    DWORD written = 0;
    // GetConsoleMode succeeds for consoles alone, so it serves as the test: they get UTF-16, files
    // and pipes UTF-8.
    if (::GetConsoleMode(handle, &mode)) {
        const std::wstring line = text + L"\r\n";
        return ::WriteConsoleW(handle, line.c_str(), static_cast<DWORD>(line.size()), &written,
                               nullptr) != FALSE;
    }
    const std::string line = WideToUtf8(text) + "\n";
    return ::WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) !=
               FALSE &&
           written == line.size();
}

}  // namespace tarmikon
