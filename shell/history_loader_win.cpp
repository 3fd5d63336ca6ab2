#include "shell/history_loader_win.h"

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include "storage/history_file.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

// The width in pixels of the widest line. Each line's width is first summed from the widths of
// its characters (one call per distinct character, not per line); the widest by that sum is then
// measured as a whole, as the list draws it.
int WidestLine(const HistoryLines& lines, const LOGFONTW& logFont) {
    if (lines.empty()) {
        return 0;
    }
    const UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    const UniqueFont font(::CreateFontIndirectW(&logFont));
    if (!dc || !font) {
        return 0;
    }
    const SelectedObject selected(dc.get(), font.get());
    std::vector<int> charWidths(0x10000, -1);
    long long widestSum = -1;
    size_t widestLine = 0;
    std::wstring text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text = AnsiToWide(std::string(lines[i]));
        long long sum = 0;
        for (const wchar_t c : text) {
            int& width = charWidths[static_cast<size_t>(c)];
            if (width < 0) {
                INT measured = 0;
                width = ::GetCharWidth32W(dc.get(), c, c, &measured) ? measured : 0;
            }
            sum += width;
        }
        if (sum > widestSum) {
            widestSum = sum;
            widestLine = i;
        }
    }
    text = AnsiToWide(std::string(lines[widestLine]));
    SIZE size{};
    const int widest =
        ::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size)
            ? static_cast<int>(size.cx)
            : static_cast<int>(std::min<long long>(widestSum, INT_MAX));
    return widest;
}

void PostMeasured(const HistoryLoaderMessages& to, WPARAM showing, const HistoryLines& lines,
                  const LOGFONTW& font) {
    ::PostMessageW(to.window, to.measured, showing, WidestLine(lines, font));
}

}  // namespace

void StartHistoryLoad(const HistoryLoaderMessages& to, WPARAM showing, std::filesystem::path path,
                      const LOGFONTW& font) {
    // Made here, where a failure is the window's to report: the thread itself cannot fail to hold
    // its result.
    auto result = std::make_unique<HistoryLoaded>();
    std::thread([to, showing, path = std::move(path), font,
                 loaded = std::move(result)]() mutable noexcept {
        // The thread's exception boundary: a failure travels to the window as the result.
        try {
            try {
                loaded->lines = std::make_shared<const HistoryLines>(ReadHistoryLines(path));
            } catch (const Win32Error& error) {
                // No history yet (or deleted): an empty list. Any other failure is reported.
                if (error.code() != ERROR_FILE_NOT_FOUND && error.code() != ERROR_PATH_NOT_FOUND) {
                    throw;
                }
                loaded->lines = std::make_shared<const HistoryLines>();
            }
        } catch (...) {
            loaded->error = std::current_exception();
        }
        const std::shared_ptr<const HistoryLines> lines = loaded->lines;
        if (!::PostMessageW(to.window, to.loaded, showing,
                            reinterpret_cast<LPARAM>(loaded.get()))) {
            return;  // the window is gone
        }
        loaded.release();  // the window's now
        if (lines) {
            try {
                PostMeasured(to, showing, *lines, font);
            } catch (...) {
                // Out of memory while measuring: the list keeps its sideways extent.
            }
        }
    }).detach();
}

void StartHistoryMeasure(const HistoryLoaderMessages& to, WPARAM showing,
                         std::shared_ptr<const HistoryLines> lines, const LOGFONTW& font) {
    std::thread([to, showing, lines = std::move(lines), font]() noexcept {
        try {
            PostMeasured(to, showing, *lines, font);
        } catch (...) {
            // Out of memory while measuring: the list keeps its sideways extent.
        }
    }).detach();
}

}  // namespace tarmikon
