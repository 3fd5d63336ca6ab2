#include "storage/history_text.h"

namespace tarmikon {

std::vector<std::string> SplitString(std::string_view separator, std::string_view text) {
    std::vector<std::string> pieces;
    std::string_view rest = text;
    while (!rest.empty()) {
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
    if (pieces.size() < 2) {
        return false;
    }
    link = std::move(pieces[1]);
    return true;
}

std::vector<std::string> SplitHistoryLines(std::string_view bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(bytes.substr(start, i - start));
            i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < bytes.size()) {
        lines.emplace_back(bytes.substr(start));
    }
    return lines;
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
