/*
 * Takes apart what a request carries into ordered lists that keep duplicates. ReadBody drains the
 * server's content reader into a Body, either as parts or as raw bytes. ParseUrlEncoded and
 * ParseCookieField then split text into Pairs, and Find looks a name up in them. The functions
 * share no state, and their results own copies of the text.
 */
#include "tools/standin_hosts/forms.h"

namespace tarmikon::standin {
namespace {

// Returns -1 for anything but a hex digit, which PercentDecode uses to tell a real escape from a
// plain "%".
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A "%" without two hex digits after it stays as it is, as form decoders leave it.
std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the slash. The result is one byte, so a UTF-8 letter
            // is put together from several escapes in turn.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

Body ReadBody(const httplib::Request& request, const httplib::ContentReader& reader) {
    Body body;
    body.multipart = request.is_multipart_form_data();
    if (!body.multipart) {
        body.complete = reader([&](const char* data, std::size_t length) {
            body.raw.append(data, length);
            body.size += length;
            return true;
        });
        return body;
    }
    body.complete = reader(
        [&](const httplib::MultipartFormData& header) {
            // Each header opens a new part, and the data callback appends to the last one, since a
            // part's content may arrive in several pieces.
            body.parts.push_back({header.name, header.filename, header.content_type, {}});
            return true;
        },
        [&](const char* data, std::size_t length) {
            body.parts.back().content.append(data, length);
            // Counts content bytes alone; boundaries and part headers are not in the total.
            body.size += length;
            return true;
        });
    return body;
}

// Splits before decoding, so an escaped "&" or "=" stays inside its value: "a=1%262&b" gives ("a",
// "1&2") and ("b", ""). An empty item between two "&" becomes a pair of empty strings, while a
// trailing "&" adds nothing.
Pairs ParseUrlEncoded(std::string_view body) {
    Pairs fields;
    while (!body.empty()) {
        const std::size_t amp = body.find('&');
        const std::string_view item = body.substr(0, amp);
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            fields.emplace_back(PercentDecode(item), "");
        } else {
            fields.emplace_back(PercentDecode(item.substr(0, eq)),
                                PercentDecode(item.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        body.remove_prefix(amp + 1);
    }
    return fields;
}

// Values are not percent-decoded, and only the first "=" of an item splits it: "a=1; b=x=y" gives
// ("a", "1") and ("b", "x=y"). Empty items are skipped.
Pairs ParseCookieField(std::string_view field) {
    Pairs cookies;
    while (!field.empty()) {
        const std::size_t semicolon = field.find(';');
        const std::string_view item = Trim(field.substr(0, semicolon));
        if (!item.empty()) {
            const std::size_t eq = item.find('=');
            if (eq == std::string_view::npos) {
                cookies.emplace_back(std::string(item), "");
            } else {
                cookies.emplace_back(std::string(Trim(item.substr(0, eq))),
                                     std::string(Trim(item.substr(eq + 1))));
            }
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        field.remove_prefix(semicolon + 1);
    }
    return cookies;
}

// A name that is present with an empty value returns an empty string, which differs from nullopt
// for a missing name.
std::optional<std::string> Find(const Pairs& pairs, std::string_view name) {
    for (const auto& [key, value] : pairs) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tarmikon::standin
