// close_tarmikon.exe: asks every running copy of the program to end as its menu's exit does
// (WM_CLOSE to each main window), so that the tests end a copy the normal way between cases.
// Exit code 0 when at least one copy was asked, 1 when none runs.

#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

BOOL CALLBACK CollectMainWindow(HWND window, LPARAM found) {
    wchar_t name[32] = {};
    if (::GetClassNameW(window, name, 32) > 0 && std::wcscmp(name, L"TMainForm") == 0) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    }
    return TRUE;
}

}  // namespace

int wmain() {
    // All are found before any is asked: a copy that ends at once takes its window with it,
    // and a search that goes on from that window would find nothing more.
    std::vector<HWND> windows;
    ::EnumWindows(&CollectMainWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return windows.empty() ? 1 : 0;
}
