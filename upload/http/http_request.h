#pragma once
// The request head of the HTTP object: the request line and the header fields in their fixed
// order, each only when its value is not empty, with over-long lines folded.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmikon {

struct RequestHead {
    std::string method;   // "GET", "POST", or a custom request's method
    std::string target;   // directory, file name and query
    std::string version;  // "1.0" or "1.1"
    std::string connection;
    std::string contentType;
    std::string contentLength;
    std::string host;
    std::string accept;
    std::string acceptEncoding;
    std::string userAgent;
    std::string cookie;
    // Fields a caller adds ("Authorization", ...), after the fixed ones; one of the same name as
    // a fixed field replaces it (any letter case), except Host, Content-Length and Connection.
    std::vector<std::pair<std::string, std::string>> extraFields;
};

// The longest header line sent unfolded, in characters without the line end.
inline constexpr std::size_t kFoldLength = 1024;
// The largest request head sent (request line, fields and the empty line), as servers commonly
// accept; the cookies a server set could otherwise grow it without bound.
inline constexpr std::size_t kMaxRequestHead = 64 * 1024;

// `line` (without its line end) folded when it is longer than kFoldLength: cut at the last blank,
// tab or comma of the value that keeps the piece within that length (a blank or tab is replaced by
// the fold, a comma stays), continued on a new line after CR LF and one blank. A line without such
// a place stays whole. The result has no final line end.
std::string FoldHeaderLine(std::string_view line);

// The request line, the header fields, each followed by CR LF, and the empty line.
std::string WriteRequestHead(const RequestHead& head);

}  // namespace tarmikon
