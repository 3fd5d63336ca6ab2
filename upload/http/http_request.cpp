#include "upload/http/http_request.h"

#include <algorithm>

#include "upload/http/http_text.h"

namespace tarmikon {

std::string FoldHeaderLine(std::string_view line) {
    std::string folded;
    std::string_view prefix;  // "" on the first line, the fold's blank on continuation lines
    std::string_view rest = line;
    // No cut inside the field name or at the blank after its colon; later, no empty piece.
    const std::size_t valueStart = line.find(": ");
    std::size_t minCut = valueStart == std::string_view::npos ? 1 : valueStart + 2;
    while (prefix.size() + rest.size() > kFoldLength) {
        // A blank or tab at i leaves prefix + rest[0, i); a comma at i leaves prefix + rest[0, i].
        const std::size_t limit = std::min(rest.size() - 1, kFoldLength - prefix.size());
        std::size_t cut = std::string_view::npos;
        for (std::size_t i = limit + 1; i-- > minCut;) {
            const char c = rest[i];
            if (c == ' ' || c == '\t' || (c == ',' && prefix.size() + i + 1 <= kFoldLength)) {
                cut = i;
                break;
            }
        }
        if (cut == std::string_view::npos) {
            break;  // nowhere to cut: the line goes out whole
        }
        folded.append(prefix);
        folded.append(rest.substr(0, rest[cut] == ',' ? cut + 1 : cut));
        folded += "\r\n";
        rest.remove_prefix(cut + 1);
        prefix = " ";
        minCut = 1;
    }
    folded.append(prefix);
    folded.append(rest);
    return folded;
}

std::string WriteRequestHead(const RequestHead& head) {
    std::string text = head.method + " " + head.target + " HTTP/" + head.version + "\r\n";
    const auto replaced = [&head](std::string_view name) {
        return std::any_of(head.extraFields.begin(), head.extraFields.end(),
                           [&](const auto& f) { return EqualsNoCase(f.first, name); });
    };
    const auto field = [&text, &replaced](std::string_view name, const std::string& value) {
        const bool fixed = name == "Host" || name == "Content-Length" || name == "Connection";
        if (!value.empty() && (fixed || !replaced(name))) {
            text += FoldHeaderLine(std::string(name) + ": " + value);
            text += "\r\n";
        }
    };
    field("Connection", head.connection);
    field("Content-Type", head.contentType);
    field("Content-Length", head.contentLength);
    field("Host", head.host);
    field("Accept", head.accept);
    field("Accept-Encoding", head.acceptEncoding);
    field("User-Agent", head.userAgent);
    field("Cookie", head.cookie);
    for (const auto& [name, value] : head.extraFields) {
        if (!EqualsNoCase(name, "Host") && !EqualsNoCase(name, "Content-Length") &&
            !EqualsNoCase(name, "Connection")) {
            text += FoldHeaderLine(name + ": " + value);
            text += "\r\n";
        }
    }
    text += "\r\n";
    return text;
}

}  // namespace tarmikon
