#pragma once
// Reads the history file and finds its widest line on a thread of its own, so that a history of
// any size never holds up the user-interface thread (the tray, the hot keys). Each result is
// posted to the history window, tagged with the showing it belongs to; the window drops results
// of an earlier showing.

#include <windows.h>

#include <exception>
#include <filesystem>
#include <memory>

#include "storage/history_text.h"

namespace tarmikon {

// What a load posts as the lParam of its "loaded" message; the window takes it over and deletes
// it. Either the lines or the error of reading them.
struct HistoryLoaded {
    std::shared_ptr<const HistoryLines> lines;
    std::exception_ptr error;
};

// The messages a load posts to `window`: wParam is the showing; lParam is a HistoryLoaded* for
// `loaded`, and the widest line's width in pixels (in `font`) for `measured`.
struct HistoryLoaderMessages {
    HWND window;
    UINT loaded;
    UINT measured;
};

// Reads the file at `path` (a missing file is an empty history), posts `loaded`, then measures
// every line in `font` and posts `measured`.
void StartHistoryLoad(const HistoryLoaderMessages& to, WPARAM showing, std::filesystem::path path,
                      const LOGFONTW& font);

// Measures every line of `lines` in `font` and posts `measured`.
void StartHistoryMeasure(const HistoryLoaderMessages& to, WPARAM showing,
                         std::shared_ptr<const HistoryLines> lines, const LOGFONTW& font);

}  // namespace tarmikon
