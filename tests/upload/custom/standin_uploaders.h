#pragma once
// Our own .sxcu files (tests/upload/custom/sxcu/), one per shape of the stand-in host's custom
// API, with what the stand-in must have received for each and what the upload must give. The
// files point at http://standin.invalid; a test puts the stand-in's address in its place.

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/png_image.h"
#include "upload/http/http_client.h"

namespace tarmikon::testing {

struct StandinUploaderCase {
    const char* file;
    const char* method;
    const char* target;     // the request target the stand-in received
    const char* fileField;  // the multipart file part, last of the parts; "" for a Binary body
    std::vector<std::pair<std::string, std::string>> textParts;  // before it, in order
    const char* header;  // a header field it must have received ("Name: value"), or ""
    bool deletion;       // the uploader gives a deletion link
    const char* error;   // the failure text expected instead of a link, or nullptr
};

// `fileName` is the name the upload sends the picture under; empty: any name (a text part
// expected empty matches any non-empty value).
inline std::vector<StandinUploaderCase> StandinUploaderCases(const std::string& fileName) {
    return {
        {"json_nested.sxcu",
         "POST",
         "/json/upload",
         "file",
         {{"title", fileName}, {"tag", "a|b {c}"}},
         "",
         true,
         nullptr},
        {"json_nested_old.sxcu",
         "POST",
         "/json/upload",
         "file",
         {{"title", fileName}},
         "",
         true,
         nullptr},
        {"root_array.sxcu", "POST", "/array/upload", "image", {}, "", false, nullptr},
        {"text_pattern_old.sxcu", "POST", "/text/upload", "upload", {}, "", false, nullptr},
        {"text_pattern.sxcu", "POST", "/text/upload", "upload", {}, "", false, nullptr},
        {"xml_reply.sxcu", "POST", "/xml/upload", "file", {}, "", true, nullptr},
        {"redirect.sxcu", "POST", "/redirect/upload", "file", {}, "", false, nullptr},
        {"key_header.sxcu",
         "POST",
         "/key/upload",
         "file",
         {},
         "X-Api-Key: test-key-123",
         false,
         nullptr},
        {"key_wrong.sxcu",
         "POST",
         "/key/upload",
         "file",
         {},
         "X-Api-Key: YOUR_API_KEY",
         false,
         "неверный ключ API"},
        {"query_old.sxcu",
         "POST",
         "/query/"
         "upload?key=k1&album=%D0%BC%D0%BE%D0%B9%20%D0%B0%D0%BB%D1%8C%D0%B1%D0%BE%D0%BC%20%26%20co",
         "file",
         {},
         "",
         false,
         nullptr},
        {"binary_put.sxcu",
         "PUT",
         "/binary/upload",
         "",
         {},
         "Content-Type: image/png",
         false,
         nullptr},
    };
}

// Writes a small real PNG (which the stand-in decodes) to `path` and returns its bytes.
inline std::string WriteSamplePng(const std::string& path) {
    DibImage bitmap;
    bitmap.width = 37;
    bitmap.height = 21;
    bitmap.bitsPerPixel = 24;
    bitmap.pixels.resize(bitmap.stride() * static_cast<std::size_t>(bitmap.height));
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
        bitmap.pixels[i] = static_cast<uint8_t>(i * 29 + i / 89);
    }
    PngImage png;
    png.Assign(std::move(bitmap));
    png.SaveToFile(path);
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The file's bytes, with the stand-in's base address ("http://127.0.0.1:PORT") put in.
inline std::string StandinUploaderFile(const std::string& name, const std::string& base) {
    const std::string path =
        std::string(std::getenv("TARMIKON_SOURCE_DIR")) + "/tests/upload/custom/sxcu/" + name;
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    const std::string placeholder = "http://standin.invalid";
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
        text.replace(at, placeholder.size(), base);
    }
    return text;
}

// The stand-in's request records (JSON lines), of the custom API only.
inline std::vector<nlohmann::json> CustomApiRecords(const std::string& base) {
    HttpClient http;
    const std::string lines = http.Get(base + "/__standin/requests");
    std::vector<nlohmann::json> records;
    std::size_t start = 0;
    while (start < lines.size()) {
        const auto end = std::min(lines.find('\n', start), lines.size());
        if (end > start) {
            nlohmann::json record = nlohmann::json::parse(lines.substr(start, end - start));
            if (record["service"] == "custom") {
                records.push_back(std::move(record));
            }
        }
        start = end + 1;
    }
    return records;
}

// A record string as its bytes: the stand-in writes every byte as one character (\u00XX).
inline std::string RecordBytes(const nlohmann::json& value) {
    const std::string text = value.get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            bytes += static_cast<char>(((c & 0x1F) << 6) | (text[++i] & 0x3F));
        } else {
            bytes += static_cast<char>(c);
        }
    }
    return bytes;
}

// What the stand-in received for `c` matches it; the failure says what differs.
inline ::testing::AssertionResult ReceivedAsExpected(const StandinUploaderCase& c,
                                                     const nlohmann::json& record) {
    if (record["method"] != c.method || RecordBytes(record["target"]) != c.target) {
        return ::testing::AssertionFailure()
               << "received " << record["method"] << " " << record["target"];
    }
    std::vector<std::pair<std::string, std::string>> parts;
    std::string last;
    for (const auto& part : record["parts"]) {
        if (part["filename"].is_null()) {
            parts.emplace_back(RecordBytes(part["name"]), RecordBytes(part["value"]));
        } else {
            last = part["name"];
        }
    }
    bool same = parts.size() == c.textParts.size() && last == c.fileField;
    for (std::size_t i = 0; same && i < parts.size(); ++i) {
        same = parts[i].first == c.textParts[i].first &&
               (c.textParts[i].second.empty() ? !parts[i].second.empty()
                                              : parts[i].second == c.textParts[i].second);
    }
    if (!same) {
        return ::testing::AssertionFailure() << "received the parts " << record["parts"];
    }
    if (*c.header != '\0') {
        const std::string wanted = c.header;
        const std::string name = wanted.substr(0, wanted.find(':'));
        const std::string value = wanted.substr(wanted.find(':') + 2);
        bool found = false;
        for (const auto& field : record["headers"]) {
            found = found || (field[0] == name && field[1] == value);
        }
        if (!found) {
            return ::testing::AssertionFailure() << "no " << wanted << " in " << record["headers"];
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tarmikon::testing
