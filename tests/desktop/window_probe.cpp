// window_probe.exe: tells the desktop tests where the program's windows and controls are and
// what they say, so that the tests can click them with real X input as a person would. Wine's
// child controls are no X windows of their own, so xdotool alone cannot find them.
//
//   window_probe windows            every visible top-level window, one per line:
//                                   CLASS X Y W H OWNER-CLASS TEXT
//   window_probe list CLASS         every control inside the first visible top-level window of
//                                   CLASS, one per line: ID CLASS X Y W H FLAGS TEXT, where
//                                   FLAGS is v (visible), e (enabled), c (checked) or "-",
//                                   followed by sel=N for a list, combo box or tab control
//                                   (its selected item)
//   window_probe rect CLASS ID      "X Y W H" of the control ID inside it
//   window_probe text CLASS [ID]    the text of the window, or of its control ID
//   window_probe lines CLASS ID     the lines of the list box (or drop-down list) ID inside it,
//                                   one per line
//   window_probe focus CLASS        the ID of the control that has the keyboard focus inside it
//   window_probe answers CLASS      whether the first top-level window of CLASS, shown or hidden,
//                                   answers a message sent to it: its thread has finished what it
//                                   was doing and waits for messages again
//   window_probe answers CLASS N    whether there are at least N such windows and each answers
//   window_probe count CLASS ID     how many lines the list box ID inside it has (also for a
//                                   list that holds no text of its own, whose lines no other
//                                   process can read)
//
// Places are in screen pixels (the probe is per-monitor DPI aware), texts in UTF-8 with line
// breaks shown as "\n". Classes are given rather than captions: the captions are Russian, and a
// shell's arguments reach a Wine program in whatever code page its locale says.
// Exit code 0 when found, 1 when not, 2 for a wrong call.

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          size, nullptr, nullptr);
    return result;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

// The text on one line: line breaks shown as \n.
std::string TextOf(HWND window) {
    // Asked of the window itself: GetWindowText gives only the caption stored at creation for a
    // window of another process, which is not what an edit field holds once typed into.
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return {};
    }
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(),
                               reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                               &copied)) {
        return {};
    }
    text.resize(std::min<size_t>(static_cast<size_t>(copied), text.size() - 1));
    std::string line;
    for (char c : Utf8(text)) {
        if (c == '\r') {
            continue;
        }
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return line;
}

std::string Place(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    char place[64];
    std::snprintf(place, sizeof place, "%ld %ld %ld %ld", r.left, r.top, r.right - r.left,
                  r.bottom - r.top);
    return place;
}

std::string Flags(HWND control) {
    std::string flags;
    if (::IsWindowVisible(control)) {
        flags += 'v';
    }
    if (::IsWindowEnabled(control)) {
        flags += 'e';
    }
    const std::wstring name = ClassOf(control);
    if (_wcsicmp(name.c_str(), L"Button") == 0 &&
        ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) {
        flags += 'c';
    }
    LRESULT selected = -2;
    if (_wcsicmp(name.c_str(), L"ComboBox") == 0) {
        selected = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
    } else if (_wcsicmp(name.c_str(), L"ListBox") == 0) {
        selected = ::SendMessageW(control, LB_GETCURSEL, 0, 0);
    } else if (_wcsicmp(name.c_str(), L"SysTabControl32") == 0) {
        selected = ::SendMessageW(control, TCM_GETCURSEL, 0, 0);
    }
    if (flags.empty()) {
        flags = "-";
    }
    if (selected != -2) {
        flags += " sel=" + std::to_string(selected);
    }
    return flags;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            if (::IsWindowVisible(window)) {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND FirstOfClass(const wchar_t* name) {
    for (HWND window : TopLevelWindows()) {
        if (ClassOf(window) == name) {
            return window;
        }
    }
    return nullptr;
}

std::vector<HWND> Descendants(HWND window) {
    std::vector<HWND> found;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND ControlById(HWND window, int id) {
    for (HWND child : Descendants(window)) {
        if (::GetDlgCtrlID(child) == id) {
            return child;
        }
    }
    return nullptr;
}

int Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    return 0;
}

// The lines of a list box or a drop-down list with strings (their texts cross processes).
int PrintLines(HWND list) {
    const bool combo = _wcsicmp(ClassOf(list).c_str(), L"ComboBox") == 0;
    const LRESULT count = ::SendMessageW(list, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(list, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
                                              static_cast<WPARAM>(i), 0);
        if (length == LB_ERR) {
            return 1;
        }
        std::wstring line(static_cast<size_t>(length) + 1, L'\0');
        ::SendMessageW(list, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<size_t>(length));
        Print(Utf8(line));
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"windows" && argc == 2) {
        for (HWND window : TopLevelWindows()) {
            HWND owner = ::GetWindow(window, GW_OWNER);
            Print(Utf8(ClassOf(window)) + " " + Place(window) + " " +
                  (owner ? Utf8(ClassOf(owner)) : "-") + " " + TextOf(window));
        }
        return 0;
    }
    if (command == L"answers" && argc == 3) {
        HWND any = ::FindWindowW(argv[2], nullptr);
        DWORD_PTR ignored = 0;
        return any != nullptr &&
                       ::SendMessageTimeoutW(any, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored)
                   ? Print("answered")
                   : 1;
    }
    if (command == L"answers" && argc == 4) {
        // At least COUNT top-level windows of CLASS, shown or hidden, and every one answers.
        const int count = _wtoi(argv[3]);
        int answered = 0;
        for (HWND window = ::FindWindowExW(nullptr, nullptr, argv[2], nullptr); window != nullptr;
             window = ::FindWindowExW(nullptr, window, argv[2], nullptr)) {
            DWORD_PTR ignored = 0;
            if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored)) {
                return 1;
            }
            ++answered;
        }
        return count > 0 && answered >= count ? Print("answered " + std::to_string(answered)) : 1;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: window_probe windows | list CLASS | rect CLASS ID | "
                     "text CLASS [ID] | lines CLASS ID | focus CLASS | answers CLASS [N] | "
                     "count CLASS ID\n");
        return 2;
    }
    HWND window = FirstOfClass(argv[2]);
    if (window == nullptr) {
        return 1;
    }
    if (command == L"list" && argc == 3) {
        for (HWND child : Descendants(window)) {
            Print(std::to_string(::GetDlgCtrlID(child)) + " " + Utf8(ClassOf(child)) + " " +
                  Place(child) + " " + Flags(child) + " " + TextOf(child));
        }
        return 0;
    }
    if (command == L"focus" && argc == 3) {
        GUITHREADINFO thread{};
        thread.cbSize = sizeof thread;
        if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &thread) ||
            thread.hwndFocus == nullptr || !::IsChild(window, thread.hwndFocus)) {
            return 1;
        }
        return Print(std::to_string(::GetDlgCtrlID(thread.hwndFocus)));
    }
    HWND control = window;
    if (argc == 4) {
        control = ControlById(window, _wtoi(argv[3]));
        if (control == nullptr) {
            return 1;
        }
    }
    if (command == L"rect" && argc == 4) {
        return Print(Place(control));
    }
    if (command == L"text" && (argc == 3 || argc == 4)) {
        return Print(TextOf(control));
    }
    if (command == L"lines" && argc == 4) {
        return PrintLines(control);
    }
    if (command == L"count" && argc == 4) {
        const LRESULT count = ::SendMessageW(control, LB_GETCOUNT, 0, 0);
        return count == LB_ERR ? 1 : Print(std::to_string(count));
    }
    std::fprintf(stderr, "window_probe: unknown call\n");
    return 2;
}
