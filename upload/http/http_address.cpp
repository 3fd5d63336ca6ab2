/*
 * Turns address text into the parts a request needs and joins them again for the request head.
 * ResolveAddress takes the text for each request: when it holds "://" it goes through
 * SplitAddress, otherwise it is laid over a copy of the previous address. Both routes cut the path
 * with SplitPath, so a directory keeps its trailing "/" and a query its leading "?". No state is
 * shared between calls.
 */
#include "upload/http/http_address.h"

#include <algorithm>
#include <vector>

#include "upload/http/http_error.h"
#include "upload/http/http_text.h"

namespace tarmikon {
namespace {

// Backslashes as "/", without the fragment.
std::string Normalised(std::string_view address) {
    std::string text(address.substr(0, address.find('#')));
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The cast matters because char may be signed: a byte such as 0xE9 would turn negative and count
// as below 0x20.
bool HasUnsafeByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

// Splits "directory file ?query" (a path that may be empty) into the address's three parts.
void SplitPath(std::string_view path, HttpAddress& address) {
    // "/a/b.php?x=/1" gives directory "/a/", file "b.php" and query "?x=/1". The query is cut off
    // first so that a "/" inside it is not taken for the end of the directory.
    const std::size_t question = path.find('?');
    const std::string_view beforeQuery = path.substr(0, question);
    address.query = question == std::string_view::npos ? "" : std::string(path.substr(question));
    const std::size_t slash = beforeQuery.rfind('/');
    if (slash == std::string_view::npos) {
        address.directory.clear();
        address.file = std::string(beforeQuery);
    } else {
        address.directory = std::string(beforeQuery.substr(0, slash + 1));
        address.file = std::string(beforeQuery.substr(slash + 1));
    }
}

// Removes "." segments and lets every ".." segment remove the segment before it (never the root).
std::string WithoutDotSegments(std::string_view directory) {
    // "/a/b/../c/" ends as "/a/c/", because ".." pops "b". The input must begin and end with "/":
    // the final "/" lets every find succeed, so that end + 1 stays a valid position.
    std::vector<std::string_view> segments;
    std::size_t start = 1;  // directory begins with "/"
    while (start < directory.size()) {
        const std::size_t end = directory.find('/', start);
        const std::string_view segment = directory.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result = "/";
    for (std::string_view segment : segments) {
        result += segment;
        result += '/';
    }
    return result;
}

}  // namespace

std::string HttpAddress::Target() const {
    std::string target = directory + file + query;
    // A blank or control byte would break the request line; send it percent-encoded.
    std::string safe;
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        // An existing "%" passes unchanged, so "%20" in an address is not encoded twice; a raw
        // blank becomes "%20" and a tab "%09".
        if (byte <= 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            safe += '%';
            safe += kHex[byte >> 4];
            safe += kHex[byte & 0xF];
        } else {
            safe += c;
        }
    }
    return safe;
}

std::string HttpAddress::HostField() const {
    const std::uint16_t own = Secure() ? 443 : 80;
    return port == own ? host : host + ":" + std::to_string(port);
}

HttpAddress SplitAddress(std::string_view text) {
    const std::string address = Normalised(text);
    const std::size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) {
        throw HttpAddressError("not an absolute address: " + address);
    }
    HttpAddress result;
    result.scheme = Lower(std::string_view(address).substr(0, schemeEnd));
    if (result.Secure()) {
        result.port = 443;
    }
    const std::size_t hostStart = schemeEnd + 3;
    // When nothing follows the host, hostEnd is npos and the count below runs past the text;
    // substr then stops at its end.
    const std::size_t hostEnd = address.find_first_of("/:?", hostStart);
    result.host = address.substr(hostStart, hostEnd - hostStart);
    // HostField later copies the host as it stands, and a blank or line break there would corrupt
    // the request head.
    if (result.host.empty() || HasUnsafeByte(result.host)) {
        throw HttpAddressError("no usable host in the address: " + address);
    }
    std::size_t pathStart = hostEnd;
    if (hostEnd != std::string::npos && address[hostEnd] == ':') {
        pathStart = address.find_first_of("/?", hostEnd + 1);
        const std::string digits = address.substr(hostEnd + 1, pathStart - hostEnd - 1);
        unsigned long port = 0;
        // Five digits at most keep stoul within range, and the digit test rules out the signs and
        // blanks stoul would accept. "host:/" has no digits and is refused; 65536 passes here but
        // fails the range check below, before the cast could wrap it to 0.
        const bool allDigits =
            !digits.empty() && digits.size() <= 5 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (allDigits) {
            port = std::stoul(digits);
        }
        if (!allDigits || port == 0 || port > 65535) {
            throw HttpAddressError("bad port in the address: " + address);
        }
        result.port = static_cast<std::uint16_t>(port);
    }
    if (pathStart == std::string::npos) {
        return result;  // no path: directory "/"
    }
    SplitPath(std::string_view(address).substr(pathStart), result);
    if (result.directory.empty()) {
        result.directory = '/';  // "host?query": the query of the root
    }
    return result;
}

HttpAddress ResolveAddress(std::string_view text, const HttpAddress* previous) {
    const std::string address = Normalised(text);
    HttpAddress result;
    if (address.find("://") != std::string::npos) {
        result = SplitAddress(address);
    } else {
        if (previous == nullptr) {
            throw HttpAddressError("a relative address needs a previous request: " + address);
        }
        HttpAddress relative;
        SplitPath(address, relative);
        if (relative.file == "." || relative.file == "..") {  // "a/.." names a directory
            relative.directory += relative.file + "/";
            relative.file.clear();
        }
        result = *previous;
        if (!relative.directory.empty() && relative.directory.front() == '/') {
            result.directory = WithoutDotSegments(relative.directory);
        } else {
            // With the previous directory "/a/b/", the text "../c.php" first gives "/a/b/../" and
            // then "/a/", with "c.php" as the file.
            result.directory = WithoutDotSegments(previous->directory + relative.directory);
        }
        result.file = relative.file;
        result.query = relative.query;
    }
    // Checked after both branches, since SplitAddress itself accepts whatever scheme it finds.
    if (result.scheme != "http" && result.scheme != "https") {
        throw HttpAddressError("unsupported scheme \"" + result.scheme + "\": " + address);
    }
    return result;
}

}  // namespace tarmikon
