// tarmikon.exe: one copy per user session. The first start creates the program's windows, shows
// the tray icon and runs the message loop until "Выйти из программы"; a later start hands its
// command line to the running copy and ends. `--upload FILE` uploads in whichever copy runs and
// prints the link (or the error) on the standard output (or error) of this start.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <memory>

#include "shell/command_line.h"
#include "shell/command_line_upload_win.h"
#include "shell/console_output_win.h"
#include "shell/program_windows_win.h"
#include "shell/prompt_forms_win.h"
#include "shell/single_instance_win.h"
#include "upload/custom/custom_destination_win.h"
#include "upload/http/tls_stream.h"
#include "win32/win32_util.h"
#include "win32/window_base.h"

namespace {

using tarmikon::ProgramCommand;

// COM for the shell calls (the browser of the discussion page, the folder picker).
class ComApartment {
  public:
    ComApartment()
        : initialised_(SUCCEEDED(
              ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComApartment() {
        if (initialised_) {
            ::CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

  private:
    bool initialised_;
};

// How long a later start looks for the running copy's window (it may be starting still) or
// waits for the copy that holds the session to end.
constexpr auto kFindRunningCopyFor = std::chrono::seconds(60);
constexpr auto kLookAgainAfter = std::chrono::milliseconds(250);

std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> result;
    if (arguments == nullptr) {
        return result;
    }
    for (int i = 1; i < count; ++i) {
        result.push_back(tarmikon::WideToUtf8(arguments[i]));
    }
    ::LocalFree(arguments);
    return result;
}

// A file named on the command line, made absolute here: the running copy has a working folder
// of its own.
std::string FullPath(const std::string& file) {
    const std::wstring wide = tarmikon::Utf8ToWide(file);
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return file;
    }
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return file;
    }
    full.resize(length);
    return tarmikon::WideToUtf8(full);
}

// A message for the user of this start: on its standard error, or in a box when it has none
// (started from the desktop).
void TellError(tarmikon::ConsoleOutput& console, const std::string& text) {
    if (!console.Error(tarmikon::Utf8ToWide(text))) {
        tarmikon::ReportError(nullptr, tarmikon::Utf8ToWide(text));
    }
}

int PrintOutcome(const tarmikon::UploadOutcome& outcome) {
    tarmikon::ConsoleOutput console;
    if (outcome.succeeded) {
        console.Out(tarmikon::Utf8ToWide(outcome.text));
        return 0;
    }
    TellError(console, outcome.text);
    return 1;
}

// This start is the session's copy.
int RunFirst(const ProgramCommand& command) {
    if (command.kind == ProgramCommand::Kind::Upload) {
        tarmikon::WindowPrompts prompts;
        tarmikon::SetCustomPrompts(&prompts);
        const auto outcome =
            tarmikon::RunCommandLineUpload(tarmikon::Utf8ToWide(command.file), command.destination);
        tarmikon::SetCustomPrompts(nullptr);
        return PrintOutcome(outcome);
    }
    auto windows = std::make_unique<tarmikon::ProgramWindows>();
    tarmikon::WarmUpTls();  // the first https upload then starts without the wait
    if (command.kind == ProgramCommand::Kind::Import) {
        windows->QueueHandOver({command, 0});
    }
    return windows->Run();
}

// Another copy holds the session: the command goes to it, or, should that copy end meanwhile,
// this start becomes the session's copy.
int HandOverOrRunFirst(tarmikon::SingleInstance& instance, const ProgramCommand& command) {
    const auto until = std::chrono::steady_clock::now() + kFindRunningCopyFor;
    while (std::chrono::steady_clock::now() < until) {
        if (HWND running = tarmikon::FindRunningCopy()) {
            if (command.kind != ProgramCommand::Kind::Upload) {
                if (tarmikon::SendHandOver(running, {command, 0})) {
                    return 0;
                }
            } else {
                tarmikon::UploadOutcomeWindow reply;
                if (tarmikon::SendHandOver(
                        running, {command, reinterpret_cast<std::uintptr_t>(reply.handle())})) {
                    const auto outcome = reply.Wait(running);
                    return PrintOutcome(
                        outcome ? *outcome
                                : tarmikon::UploadOutcome{false,
                                                          "Ошибка: Tarmikon закрылся, не "
                                                          "закончив загрузку"});
                }
            }
        }
        if (instance.WaitToBecomeFirst(kLookAgainAfter)) {
            return RunFirst(command);
        }
    }
    tarmikon::ConsoleOutput console;
    TellError(console, "Tarmikon уже запущен, но не отвечает");
    return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    ComApartment com;
    try {
        ProgramCommand command;
        try {
            command = tarmikon::ParseCommandLine(Arguments());
        } catch (const tarmikon::CommandLineError& error) {
            tarmikon::ConsoleOutput console;
            TellError(console, error.what());
            return 1;
        }
        if (command.kind != ProgramCommand::Kind::Start) {
            command.file = FullPath(command.file);
        }
        tarmikon::SingleInstance instance;
        return instance.IsFirst() ? RunFirst(command) : HandOverOrRunFirst(instance, command);
    } catch (const std::exception& error) {
        // The windows could not be made: nothing runs without them.
        tarmikon::ReportError(nullptr, error);
    } catch (...) {
        tarmikon::ReportError(nullptr, L"Unknown error");
    }
    return 1;
}
