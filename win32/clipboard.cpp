/*
 * Puts data on the clipboard in one or more formats. Both entry points take the same path: a scope
 * object opens the clipboard, the old contents are emptied, then Put copies the bytes for each
 * format into global memory that passes to the system. The owner must be a real window, because
 * emptying a clipboard opened without one makes the later SetClipboardData calls fail.
 */
#include "win32/clipboard.h"

#include <cstring>

#include "win32/win32_util.h"

namespace tarmikon {

namespace {

// Twelve tries with eleven sleeps of 20 ms between them wait at least 220 ms in all.
constexpr int kOpenAttempts = 12;

struct GlobalMemoryTraits {
    using Handle = HGLOBAL;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::GlobalFree(h); }
};
using UniqueGlobalMemory = UniqueHandle<GlobalMemoryTraits>;

// The clipboard, open for the scope.
class OpenClipboardScope {
  public:
    explicit OpenClipboardScope(HWND owner) {
        for (int attempt = 1; !::OpenClipboard(owner); ++attempt) {
            // Checked before the sleep, so the error reported is the one that the last
            // OpenClipboard left.
            if (attempt == kOpenAttempts) {
                ThrowLastError("Cannot open the clipboard");
            }
            ::Sleep(20);
        }
    }
    ~OpenClipboardScope() { ::CloseClipboard(); }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
};

// Puts `bytes` from `data` on the open clipboard in `format`; the clipboard then owns the memory.
void Put(UINT format, const void* data, size_t bytes) {
    UniqueGlobalMemory memory(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory) {
        ThrowLastError("Cannot put data on the clipboard");
    }
    void* target = ::GlobalLock(memory.get());
    if (target == nullptr) {
        ThrowLastError("Cannot put data on the clipboard");
    }
    std::memcpy(target, data, bytes);
    ::GlobalUnlock(memory.get());
    if (!::SetClipboardData(format, memory.get())) {
        ThrowLastError("Cannot put data on the clipboard");
    }
    // Given up only after SetClipboardData succeeded; on the throwing paths above the wrapper
    // still frees the block.
    memory.release();
}

}  // namespace

void CopyTextToClipboard(HWND owner, const std::wstring& text) {
    // Converted before the clipboard is opened, so a failed allocation here leaves the old
    // contents in place.
    const std::string ansi = WideToAnsi(text);
    OpenClipboardScope clipboard(owner);
    if (!::EmptyClipboard()) {
        ThrowLastError("Cannot empty the clipboard");
    }
    // The terminating null is part of both formats: "ab" takes 3 * 2 = 6 bytes here and 3 bytes as
    // CF_TEXT.
    Put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    Put(CF_TEXT, ansi.c_str(), ansi.size() + 1);
}

void PutOnClipboard(HWND owner, std::initializer_list<ClipboardData> data) {
    OpenClipboardScope clipboard(owner);
    if (!::EmptyClipboard()) {
        ThrowLastError("Cannot empty the clipboard");
    }
    for (const ClipboardData& one : data) {
        Put(one.format, one.bytes.data(), one.bytes.size());
    }
}

}  // namespace tarmikon
