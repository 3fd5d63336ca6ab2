/*
 * Settles by a named mutex which copy of the program runs in a session, and carries encoded
 * commands and upload outcomes between copies as WM_COPYDATA messages. A hand-over goes out
 * through SendHandOver and is read by ReceivedHandOver; its outcome returns through
 * SendUploadOutcome to the window of an UploadOutcomeWindow. Both directions share SendCopyData
 * and CopyDataBytes, and the tag tells them apart. The procedure stores the outcome that Wait,
 * pumping messages on the window's thread, is looking for.
 */
#include "shell/single_instance_win.h"

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

// "Local\": one name per session, so each user session has one copy.
constexpr wchar_t kMutexName[] = L"Local\\Tarmikon.OneCopyPerSession";
// FindRunningCopy matches class and caption together, so the main window must be created with
// exactly these two texts.
constexpr wchar_t kMainWindowClass[] = L"TMainForm";
constexpr wchar_t kMainWindowCaption[] = L"Tarmikon";
constexpr wchar_t kOutcomeWindowClass[] = L"TarmikonUploadOutcome";
// A running copy answers a hand-over at once; one that does not is hung.
constexpr UINT kAnswerTimeoutMs = 15000;

// True needs both a reply in time and the answer TRUE. After a timeout the receiver may still have
// acted on the message. `bytes` is only borrowed, so it must live until the call returns.
bool SendCopyData(HWND to, HWND from, std::uint32_t tag, const std::string& bytes) {
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = const_cast<char*>(bytes.data());
    DWORD_PTR answer = 0;
    return ::SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from),
                                 reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                 kAnswerTimeoutMs, &answer) != 0 &&
           answer == TRUE;
}

// The bytes of a WM_COPYDATA message, or none when it is not of `tag` or too long.
std::optional<std::string_view> CopyDataBytes(const COPYDATASTRUCT& data, std::uint32_t tag) {
    if (data.dwData != tag || data.cbData > kMostHandOverBytes ||
        (data.cbData > 0 && data.lpData == nullptr)) {
        return std::nullopt;
    }
    // The view points into the message's own memory, so callers decode it before they return from
    // handling the message.
    return std::string_view(static_cast<const char*>(data.lpData), data.cbData);
}

}  // namespace

SingleInstance::SingleInstance() {
    mutex_.reset(::CreateMutexW(nullptr, TRUE, kMutexName));
    if (!mutex_) {
        ThrowLastError("Cannot create the program's session mutex");
    }
    // Creating a mutex that exists still succeeds, without ownership; only the last error tells,
    // so no other system call may come between.
    first_ = ::GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
    // A mutex belongs to a thread: the release works only on the thread that acquired it.
    if (first_) {
        ::ReleaseMutex(mutex_.get());
    }
}

bool SingleInstance::WaitToBecomeFirst(std::chrono::milliseconds wait) {
    if (!first_) {
        const DWORD result = ::WaitForSingleObject(mutex_.get(), static_cast<DWORD>(wait.count()));
        // Abandoned: the holder ended without releasing it; it is ours all the same.
        first_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    return first_;
}

HWND FindRunningCopy() {
    return ::FindWindowW(kMainWindowClass, kMainWindowCaption);
}

bool SendHandOver(HWND running, const HandOver& handOver) {
    return SendCopyData(running, nullptr, kHandOverTag, EncodeHandOver(handOver));
}

std::optional<HandOver> ReceivedHandOver(const COPYDATASTRUCT& data) {
    const auto bytes = CopyDataBytes(data, kHandOverTag);
    return bytes ? DecodeHandOver(*bytes) : std::nullopt;
}

bool SendUploadOutcome(HWND replyWindow, const UploadOutcome& outcome) {
    return ::IsWindow(replyWindow) &&
           SendCopyData(replyWindow, nullptr, kResultTag, EncodeUploadOutcome(outcome));
}

UploadOutcomeWindow::UploadOutcomeWindow()
    : window_(kOutcomeWindowClass, &UploadOutcomeWindow::Procedure, this) {}

LRESULT CALLBACK UploadOutcomeWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) noexcept {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<UploadOutcomeWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != nullptr) {
        const auto bytes =
            CopyDataBytes(*reinterpret_cast<const COPYDATASTRUCT*>(lParam), kResultTag);
        if (!bytes) {
            return FALSE;
        }
        try {
            // The first outcome wins; a second one, or bytes that don't decode, is answered FALSE,
            // which its sender sees as a failure.
            if (auto outcome = DecodeUploadOutcome(*bytes); outcome && !self->outcome_) {
                self->outcome_ = std::move(outcome);
                return TRUE;
            }
        } catch (...) {
            // Out of memory: taken as no answer.
        }
        return FALSE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

std::optional<UploadOutcome> UploadOutcomeWindow::Wait(HWND running) {
    DWORD processId = 0;
    ::GetWindowThreadProcessId(running, &processId);
    // Without a process handle, the loop instead checks each second or sooner whether `running`
    // still exists.
    UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    while (!outcome_) {
        HANDLE handles[] = {process.get()};
        const DWORD count = process ? 1 : 0;
        const DWORD result =
            ::MsgWaitForMultipleObjects(count, handles, FALSE, 1000, QS_ALLINPUT | QS_SENDMESSAGE);
        // With no handles, WAIT_OBJECT_0 means a message arrived, hence the check of `count`; with
        // one handle, a message gives WAIT_OBJECT_0 + 1.
        if (count == 1 && result == WAIT_OBJECT_0) {
            break;  // the running copy has ended
        }
        if (!process && !::IsWindow(running)) {
            break;
        }
        MSG message;
        // A sent WM_COPYDATA reaches the procedure inside PeekMessageW itself, even when that
        // returns false, so `outcome_` can change without a dispatch.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
    }
    // An answer sent just before the copy ended is still taken.
    MSG message;
    while (!outcome_ && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::DispatchMessageW(&message);
    }
    return outcome_;
}

}  // namespace tarmikon
