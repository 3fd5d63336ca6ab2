#pragma once
// The history file history.txt: one line per finished upload, in the ANSI code page, each line
// ending in CR LF. Every operation opens the file, works and closes it within the call, and shares
// it so that two operations never interleave inside the file: the appender lets others read but
// not write, the whole-file writer admits nobody, the reader admits no writer. The appender and
// the reader wait out a short meeting (about three seconds, long enough for the reader of a very
// large history); the writer does not, since it runs on the user-interface thread. An operation
// that cannot get in fails with Win32Error naming the file and the system's reason.

#include <filesystem>
#include <string>
#include <vector>

#include "storage/history_text.h"

namespace tarmikon {

// The path of history.txt in the data folder (which is created when missing).
std::filesystem::path HistoryPath();

// Appends `line` (without a line break) and CR LF to history.txt in the data folder, creating the
// file when it is missing. Nothing is put before the line: it follows whatever the file ends with.
void AppendHistory(const std::string& line);

// The lines of the file at `path`; a line ends at CR LF, a lone CR or a lone LF. The file's bytes
// are read at once and the file is closed before the lines are found.
HistoryLines ReadHistoryLines(const std::filesystem::path& path);
std::vector<std::string> ReadHistory(const std::filesystem::path& path);

// Creates or truncates the file at `path` and writes each line followed by CR LF. An empty list
// leaves a file of zero bytes.
void WriteHistory(const std::filesystem::path& path, const std::vector<std::string>& lines);

}  // namespace tarmikon
