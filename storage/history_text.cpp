/*
 * Cuts history bytes into lines and a line into pieces, and joins lines back into bytes.
 * HistoryLines does the line cutting: its constructor records only where lines start, and
 * operator[] looks for the end when a line is asked for. Copy and SplitHistoryLines build on those
 * two.
 */
#include "storage/history_text.h"

#include <algorithm>

namespace tarmikon {

std::vector<std::string> SplitString(std::string_view separator, std::string_view text) {
    std::vector<std::string> pieces;
    std::string_view rest = text;
    while (!rest.empty()) {
        // An empty separator would be found at 0 and remove nothing, so the loop would not end;
        // the whole text becomes one piece instead.
        const size_t at = separator.empty() ? std::string_view::npos : rest.find(separator);
        if (at == std::string_view::npos) {
            pieces.emplace_back(rest);
            break;
        }
        pieces.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + separator.size());
    }
    return pieces;
}

bool ExtractHistoryLink(std::string_view line, std::string& link) {
    std::vector<std::string> pieces = SplitString(" | ", line);
    // A line that stops right after its first " | " has one piece and is refused, with link left
    // unchanged.
    if (pieces.size() < 2) {
        return false;
    }
    link = std::move(pieces[1]);
    return true;
}

std::vector<std::string> SplitHistoryLines(std::string_view bytes) {
    return HistoryLines(std::string(bytes)).Copy();
}

std::vector<std::string> HistoryLines::Copy() const {
    const HistoryLines& lines = *this;
    std::vector<std::string> result;
    result.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        result.emplace_back(lines[i]);
    }
    return result;
}

HistoryLines::HistoryLines(std::string bytes) : bytes_(std::move(bytes)) {
    const size_t size = bytes_.size();
    size_t at = 0;
    while (at < size) {
        starts_.push_back(at);
        while (at < size && bytes_[at] != '\r' && bytes_[at] != '\n') {
            ++at;
        }
        if (at == size) {
            break;
        }
        // CR LF counts as one break: "a\r\n\r\nb" gives the starts 0, 3 and 5, the middle line
        // being empty.
        at += (bytes_[at] == '\r' && at + 1 < size && bytes_[at + 1] == '\n') ? 2 : 1;
    }
}

// The view points into bytes_, so it must not outlive this object.
std::string_view HistoryLines::operator[](size_t index) const {
    const std::string_view rest = std::string_view(bytes_).substr(starts_[index]);
    return rest.substr(0, std::min(rest.find_first_of("\r\n"), rest.size()));
}

std::string JoinHistoryLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

}  // namespace tarmikon
