// tarmikon.exe: creates the program's windows, shows the tray icon and runs the message loop
// until "Выйти из программы".

#include <windows.h>

#include <objbase.h>

#include <memory>

#include "shell/program_windows_win.h"
#include "upload/http/tls_stream.h"
#include "win32/window_base.h"

namespace {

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

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    ComApartment com;
    try {
        auto windows = std::make_unique<tarmikon::ProgramWindows>();
        tarmikon::WarmUpTls();  // the first https upload then starts without the wait
        return windows->Run();
    } catch (const std::exception& error) {
        // The windows could not be made: nothing runs without them.
        tarmikon::ReportError(nullptr, error);
    } catch (...) {
        tarmikon::ReportError(nullptr, L"Unknown error");
    }
    return 1;
}
