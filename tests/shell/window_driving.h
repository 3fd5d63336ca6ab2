#pragma once
// Test helpers for driving windows as a person does: real X input and the X clipboard through
// XHands; a thread of their own for the windows under test, so that the test can drive their
// modal loops (menus, message boxes, the folder picker) while they run; finding the boxes and
// menus that open, and answering message boxes.

#include <windows.h>

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "screen/x_hands.h"
#include "storage/app_data_sandbox.h"
#include "win32/win32_util.h"

namespace tarmikon::testing {

// Waits (without serving messages: the windows have a thread of their own) until `done` holds;
// false when `limit` passed first.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        ::Sleep(10);
    }
    return true;
}

// Real input as a person gives it (tests/screen/with-x-hands.sh carries it out).
class XDriver {
  public:
    XDriver() {
        if (!XHands::Available()) {
            throw std::runtime_error("run through tests/screen/with-x-hands.sh");
        }
    }
    // Runs xdotool with `arguments` (its commands may be chained).
    void Xdotool(const std::vector<std::string>& arguments) { XHands::Xdotool(arguments); }
    void Click(POINT at, int button = 1, int repeat = 1) {
        Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat",
                 std::to_string(repeat), std::to_string(button)});
    }
    // Presses keys in xdotool's names ("Tab", "shift+Tab", "Return").
    void Key(const std::string& keys) { Xdotool({"key", "--delay", "30", keys}); }
    void Type(const std::string& utf8) { Xdotool({"type", "--delay", "30", utf8}); }
    std::string Clipboard() { return XHands::Clipboard(); }
    // Whether keys pressed now reach `window`: the X keyboard focus is on its X window. Wine sets
    // the focus inside the program at once and hands the X focus over after, when its X window is
    // mapped and its requests have reached the X server; keys pressed in between go elsewhere.
    bool KeysReach(HWND window) {
        const uintptr_t xWindow = XWindowOf(window);
        const auto focus = XHands::XdotoolAnswer({"getwindowfocus", "-f"});
        return xWindow != 0 && focus && *focus == std::to_string(xWindow);
    }
    // Waits until keys pressed now reach `window`. There is no window manager on the test's
    // display: Wine hands the X keyboard focus to the window it activates itself, stamping the
    // request with the time of the thread's last message, and the X server drops a request older
    // than its last change of the focus (a window destroyed a moment before, a message box's,
    // changes it). Then the focus stays where it was, for good. When it has not come within two
    // seconds and the program has made `window` the active window, the focus is given to it here
    // as a window manager would; what the display held is said on stderr first.
    bool WaitUntilKeysReach(HWND window) {
        if (WaitUntil([&] { return KeysReach(window); }, std::chrono::seconds(2))) {
            return true;
        }
        const uintptr_t xWindow = XWindowOf(window);
        const HWND active = ::GetForegroundWindow();
        const auto focus = XHands::XdotoolAnswer({"getwindowfocus", "-f"});
        std::fprintf(stderr,
                     "keys: the X keyboard focus is on X window %s, not on %p's (X window %llu);"
                     " the active window is %p%s\n",
                     focus ? focus->c_str() : "(no answer)", static_cast<void*>(window),
                     static_cast<unsigned long long>(xWindow), static_cast<void*>(active),
                     active == window ? ": the focus is given to it" : "");
        if (active != window || xWindow == 0) {
            return false;
        }
        Xdotool({"windowfocus", std::to_string(xWindow)});
        return WaitUntil([&] { return KeysReach(window); });
    }

  private:
    // The X window that Wine made for a top-level window (0 when it has none).
    static uintptr_t XWindowOf(HWND window) {
        return reinterpret_cast<uintptr_t>(::GetPropW(window, L"__wine_x11_whole_window"));
    }
};

// The centre of a window (or of `rect` inside its client area) on the screen.
inline POINT ScreenCentre(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}
inline POINT ScreenPoint(HWND window, POINT client) {
    ::ClientToScreen(window, &client);
    return client;
}

// A thread that owns the windows under test and serves their messages. Work is handed over as
// messages to a window of the thread, so that modal loops running there (menus, boxes, a
// scroll bar held down) carry it out too.
class UiThread {
  public:
    UiThread() {
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            WNDCLASSEXW info{};
            info.cbSize = sizeof info;
            info.lpfnWndProc = &UiThread::Procedure;
            info.hInstance = ::GetModuleHandleW(nullptr);
            info.lpszClassName = L"TarmikonTestUiThread";
            ::RegisterClassExW(&info);
            window_ = ::CreateWindowExW(0, info.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, info.hInstance, nullptr);
            ready.set_value();
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
                HWND root = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
                if (root == nullptr || !::IsDialogMessageW(root, &message)) {
                    ::TranslateMessage(&message);
                    ::DispatchMessageW(&message);
                }
            }
            ::DestroyWindow(window_);
        });
        ready.get_future().wait();
    }
    ~UiThread() {
        Start([] { ::PostQuitMessage(0); });
        thread_.join();
    }
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // Runs `work` on the windows' thread and waits for it; its exception is raised here.
    void Run(std::function<void()> work) { Start(std::move(work)).get(); }
    // Starts `work` there (it may enter a modal loop); the future tells when it is done.
    std::future<void> Start(std::function<void()> work) {
        auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
        auto done = task->get_future();
        tasks_.push_back(task);
        ::PostMessageW(window_, kRunMessage, 0, reinterpret_cast<LPARAM>(task.get()));
        return done;
    }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kRunMessage) {
            (*reinterpret_cast<std::packaged_task<void()>*>(lParam))();
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    static constexpr UINT kRunMessage = WM_APP + 0x300;
    std::thread thread_;
    HWND window_ = nullptr;
    std::vector<std::shared_ptr<std::packaged_task<void()>>> tasks_;
};

// The visible top-level window of class `className` (a menu "#32768", a box "#32770") of this
// process (owned by `owner` and with the caption `caption`, where given), or null.
inline HWND FindVisibleWindow(const wchar_t* className, HWND owner = nullptr,
                              const wchar_t* caption = nullptr) {
    struct Search {
        const wchar_t* className;
        HWND owner;
        const wchar_t* caption;
        HWND found = nullptr;
    } search{className, owner, caption};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) &&
                std::wstring(name) == s->className &&
                (s->owner == nullptr || ::GetWindow(window, GW_OWNER) == s->owner)) {
                if (s->caption != nullptr) {
                    wchar_t text[128] = {};
                    ::GetWindowTextW(window, text, 128);
                    if (std::wstring(text) != s->caption) {
                        return TRUE;
                    }
                }
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The text of a window, UTF-8.
inline std::string WindowText(HWND window) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return WideToUtf8(text);
}

// The text of the static control of a message box (the error's text), UTF-8.
inline std::string MessageBoxText(HWND box) {
    std::string text;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t name[32] = {};
            ::GetClassNameW(child, name, 32);
            if (std::wstring(name) == L"Static" && ::GetWindowTextLengthW(child) > 0) {
                *reinterpret_cast<std::string*>(data) += WindowText(child);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

// A message box that was answered: its text (UTF-8) and its owner.
struct AnsweredBox {
    std::string text;
    HWND owner = nullptr;
};

// Waits up to `limit` for a message box of this process (with `caption` and owned by `owner`,
// where given), reads it, presses its OK and waits until it has gone; nothing when none came.
inline std::optional<AnsweredBox> AnswerMessageBox(
    const std::wstring& caption = L"", HWND owner = nullptr,
    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    HWND box = nullptr;
    WaitUntil(
        [&] {
            box = FindVisibleWindow(L"#32770", owner, caption.empty() ? nullptr : caption.c_str());
            return box != nullptr;
        },
        limit);
    if (box == nullptr) {
        return std::nullopt;
    }
    AnsweredBox answered{MessageBoxText(box), ::GetWindow(box, GW_OWNER)};
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitUntil([&] { return !::IsWindow(box); });
    return answered;
}

// Answers every message box with `caption` that opens while it lives, on a thread of its own: a
// box runs its modal loop on the thread that shows it, which may be the test's own.
class MessageBoxAnswerer {
  public:
    explicit MessageBoxAnswerer(std::wstring caption)
        : caption_(std::move(caption)), thread_([this] {
              while (!stop_) {
                  if (auto box =
                          AnswerMessageBox(caption_, nullptr, std::chrono::milliseconds(50))) {
                      const std::lock_guard lock(mutex_);
                      boxes_.push_back(*box);
                  }
              }
          }) {}
    ~MessageBoxAnswerer() { Stop(); }
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    size_t answered() const {
        const std::lock_guard lock(mutex_);
        return boxes_.size();
    }
    std::vector<AnsweredBox> boxes() const {
        const std::lock_guard lock(mutex_);
        return boxes_;
    }
    // Stops answering; every box answered, including one closed just now.
    std::vector<AnsweredBox> Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return boxes();
    }

  private:
    const std::wstring caption_;
    mutable std::mutex mutex_;
    std::vector<AnsweredBox> boxes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tarmikon::testing
