#pragma once
// The request head of the HTTP object: the request line and the header fields in their fixed
// order, each only when its value is not empty, with over-long lines folded.

#include <string>
#include <string_view>

namespace tarmikon {

struct RequestHead {
    std::string method;   // "GET" or "POST"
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
