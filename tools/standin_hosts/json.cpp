/*
 * Builds JSON text by appending to strings, with no tree of values behind it. The typed members of
 * JsonObject first call Key, which places the comma and the name, then append the value, and str()
 * adds the braces. JsonPairs writes each pair as a two-item array and leaves the joining to
 * JsonArray. Raw and JsonArray copy their input unchanged, so it must already be valid JSON.
 * Repeated keys are not detected.
 */
#include "tools/standin_hosts/json.h"

namespace tarmikon::standin {

std::string JsonString(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : bytes) {
        // Where char is signed, byte 0xCE would be negative, pass the test for control characters
        // and give a negative index into kHex.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void JsonObject::Key(std::string_view key) {
    // An empty members_ means that this is the first member, which takes no comma.
    if (!members_.empty()) {
        members_ += ',';
    }
    members_ += JsonString(key);
    members_ += ':';
}

JsonObject& JsonObject::String(std::string_view key, std::string_view value) {
    Key(key);
    members_ += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Number(std::string_view key, std::int64_t value) {
    Key(key);
    members_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    Key(key);
    members_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
    Key(key);
    members_ += "null";
    return *this;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    Key(key);
    members_ += json;
    return *this;
}

std::string JsonPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> items;
    for (const auto& [name, value] : pairs) {
        items.push_back("[" + JsonString(name) + "," + JsonString(value) + "]");
    }
    return JsonArray(items);
}

std::string JsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ",") + items[i];
    }
    return out + "]";
}

}  // namespace tarmikon::standin
