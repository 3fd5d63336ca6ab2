#pragma once
// Standard output and standard error of the program, a GUI-subsystem program that a script or a
// console may start for a command-line upload: the handles it inherited (a pipe or a file that a
// script reads, as Wine also gives them), else the console of the program that started it.

#include <windows.h>

#include <string>

#include "win32/unique_handle.h"

namespace tarmikon {

class ConsoleOutput {
  public:
    // Attaches to the parent's console when a standard handle is missing.
    ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    // `text` and a line break: a console gets the wide text, a pipe or file UTF-8 with "\n".
    // False when there is nowhere to write.
    bool Out(const std::wstring& text) { return Write(out_, text); }
    bool Error(const std::wstring& text) { return Write(error_, text); }

  private:
    static bool Write(HANDLE handle, const std::wstring& text);

    HANDLE out_ = nullptr;
    HANDLE error_ = nullptr;
    UniqueFile consoleOut_;  // CONOUT$ of the attached console, when opened here
};

}  // namespace tarmikon
