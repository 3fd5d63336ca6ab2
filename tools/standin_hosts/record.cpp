/*
 * Reduces a received request to the JSON object kept for it. RecordPart runs while the request is
 * handled and boils a multipart part down to size, CRC-32 and, for a short text part, its content.
 * ToJson runs on the filled record and writes null for what was absent or too large to keep, so a
 * reader can tell that from an empty string. Both apply the same size limit.
 */
#include "tools/standin_hosts/record.h"

#include <zlib.h>

#include <algorithm>

#include "tools/standin_hosts/json.h"

namespace tarmikon::standin {
namespace {

// Inclusive: 65536 bytes are kept, 65537 are not.
constexpr std::size_t kKeptBody = 64 * 1024;

// Fills the digits from the right and keeps the leading zeros, so 0x1f gives "0000001f".
std::string Hex32(std::uint32_t value) {
    static const char kHex[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kHex[value & 15];
        value >>= 4;
    }
    return out;
}

// Returns finished JSON text, so its result goes to Raw; String would quote it a second time.
std::string NullOr(bool present, const std::string& value) {
    return present ? JsonString(value) : "null";
}

}  // namespace

PartRecord RecordPart(const Part& part) {
    PartRecord record;
    record.name = part.name;
    record.filename = part.filename;
    // Presence is derived from the text, so a part sent with an empty file name counts as having
    // none.
    record.has_filename = !part.filename.empty();
    record.content_type = part.content_type;
    record.has_content_type = !part.content_type.empty();
    record.size = part.content.size();
    // This call yields zlib's starting value, which is also the digest of an empty part.
    uLong crc = crc32(0L, Z_NULL, 0);
    std::string_view rest = part.content;
    while (!rest.empty()) {  // zlib takes at most a uInt at a time
        const std::size_t piece = std::min<std::size_t>(rest.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(piece));
        rest.remove_prefix(piece);
    }
    record.crc32 = static_cast<std::uint32_t>(crc);
    // File content is not kept, whatever its size; the digest and size stand for it.
    if (!record.has_filename && part.content.size() <= kKeptBody) {
        record.value = part.content;
    }
    return record;
}

std::string RequestRecord::ToJson(std::uint64_t seq) const {
    JsonObject json;
    json.Number("seq", static_cast<std::int64_t>(seq))
        .String("service", service)
        .Number("port", port)
        .String("scheme", scheme)
        .String("stage", stage)
        .String("method", method)
        .String("target", target)
        .String("version", version)
        .String("host", host)
        .Raw("headers", JsonPairs(headers))
        .Raw("cookies", JsonPairs(cookies))
        .Number("body_size", static_cast<std::int64_t>(body_size));
    // An empty body that was read is written as an empty string; null means multipart, no body
    // read, or over the limit. body_size still tells the length.
    json.Raw("body", NullOr(has_body && body.size() <= kKeptBody, body));
    json.Raw("form", has_form ? JsonPairs(form) : "null");
    if (has_parts) {
        std::vector<std::string> items;
        for (const PartRecord& part : parts) {
            JsonObject item;
            item.String("name", part.name)
                .Raw("filename", NullOr(part.has_filename, part.filename))
                .Raw("content_type", NullOr(part.has_content_type, part.content_type))
                .Number("size", static_cast<std::int64_t>(part.size))
                .String("crc32", Hex32(part.crc32))
                .Raw("value", NullOr(!part.has_filename && part.size <= kKeptBody, part.value))
                .Raw("png", NullOr(!part.png.empty(), part.png));
            items.push_back(item.str());
        }
        json.Raw("parts", JsonArray(items));
    } else {
        json.Null("parts");
    }
    json.Raw("signed_in_as", NullOr(!signed_in_as.empty(), signed_in_as))
        .Number("status", status)
        .String("verdict", verdict);
    std::vector<std::string> fault_items;
    for (const std::string& fault : faults) {
        fault_items.push_back(JsonString(fault));
    }
    json.Raw("fault", faults.empty() ? "null" : JsonArray(fault_items));
    json.Raw("link", NullOr(!link.empty(), link));
    return json.str();
}

}  // namespace tarmikon::standin
