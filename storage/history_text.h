#pragma once
// Text rules of the history file: splitting a text on a separator, cutting the file's bytes into
// lines, and picking the link out of one history line.

#include <string>
#include <string_view>
#include <vector>

namespace tarmikon {

// The pieces of `text` between occurrences of `separator` (exact bytes). A separator at the very
// end yields no empty last piece, and an empty text yields no piece at all.
std::vector<std::string> SplitString(std::string_view separator, std::string_view text);

// The link of a history line "date / time | link": the second piece of the line split on " | ".
// Returns false when the line has fewer than two pieces.
bool ExtractHistoryLink(std::string_view line, std::string& link);

// The lines of a history file's bytes. A line ends at CR LF, a lone CR or a lone LF; text after
// the last line break is one more line.
std::vector<std::string> SplitHistoryLines(std::string_view bytes);

// The same lines without copying them: the file's bytes are held once, with where each line
// starts, so a history of any size costs little more than its file.
class HistoryLines {
  public:
    HistoryLines() = default;
    explicit HistoryLines(std::string bytes);

    size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    // Line `index` (< size()), without its line break.
    std::string_view operator[](size_t index) const;
    // Every line as a string of its own.
    std::vector<std::string> Copy() const;

  private:
    std::string bytes_;
    std::vector<size_t> starts_;
};

// The bytes that store `lines`, each followed by CR LF.
std::string JoinHistoryLines(const std::vector<std::string>& lines);

}  // namespace tarmikon
