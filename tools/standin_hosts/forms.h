#pragma once
// What a request carries besides its header: the url-encoded form, the multipart parts in the
// order sent, and the cookies of its Cookie field.

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmikon::standin {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body.
struct Part {
    std::string name;
    std::string filename;      // empty when the part has none
    std::string content_type;  // empty when the part has no Content-Type line
    std::string content;
};

struct Body {
    bool multipart = false;
    bool complete = true;  // false when a multipart body did not parse or the transfer broke
    std::string raw;       // the bytes of a body that is not multipart
    std::vector<Part> parts;
    std::size_t size = 0;  // bytes received
};

// Reads the body of a POST through the server's content reader: the parts of a
// multipart/form-data body in order, or the raw bytes of any other body.
Body ReadBody(const httplib::Request& request, const httplib::ContentReader& reader);

// The fields of an application/x-www-form-urlencoded body, in order, names and values
// percent-decoded ("+" is a blank, as form decoders read it).
Pairs ParseUrlEncoded(std::string_view body);

// The name=value pairs of a Cookie header field, in order.
Pairs ParseCookieField(std::string_view field);

// The value of the first pair named `name`.
std::optional<std::string> Find(const Pairs& pairs, std::string_view name);

}  // namespace tarmikon::standin
