#pragma once
// A small JSON writer for the request records. Strings are byte strings: a byte from 0x80 to
// 0xFF is written as \u0080 to \u00FF, so a reader gets one code point per byte and so the exact
// bytes back (Windows-1251 and UTF-8 texts alike), and every line stays valid JSON.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmikon::standin {

std::string JsonString(std::string_view bytes);

// Builds one object, members in the order added.
class JsonObject {
  public:
    JsonObject& String(std::string_view key, std::string_view value);
    JsonObject& Number(std::string_view key, std::int64_t value);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    JsonObject& Raw(std::string_view key, std::string_view json);
    std::string str() const { return "{" + members_ + "}"; }

  private:
    void Key(std::string_view key);
    std::string members_;
};

// [["name","value"],...]
std::string JsonPairs(const std::vector<std::pair<std::string, std::string>>& pairs);
// [item,...] of already written JSON values.
std::string JsonArray(const std::vector<std::string>& items);

}  // namespace tarmikon::standin
