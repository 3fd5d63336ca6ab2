/*
 * Lists an uploader's headers, arguments and parameters as flat rows for editing, and writes
 * edited rows back. The group name stored in each row is the link between the two directions: it
 * selects the list to change when the row returns. A separate test on the value's text decides
 * which rows are marked as still waiting for the user.
 */
#include "upload/custom/editable_values.h"

#include <algorithm>

#include "upload/http/http_text.h"

namespace tarmikon {
namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ContainsWord(const std::string& text, std::string_view word) {
    return text.find(word) != std::string::npos;
}

// The pointer refers into the given uploader, so writing through it changes that uploader. The
// names match exactly, letter case included, and must agree with those EditableValues puts into
// its rows; another name gives null.
std::vector<NameValue>* Rows(CustomUploader& uploader, const std::string& where) {
    if (where == "Headers") {
        return &uploader.headers;
    }
    if (where == "Parameters") {
        return &uploader.parameters;
    }
    if (where == "Arguments") {
        return &uploader.arguments;
    }
    return nullptr;
}

}  // namespace

bool IsPlaceholderValue(const std::string& value) {
    const std::string text = Trim(value);
    if (text.empty()) {
        return true;
    }
    // An authorization scheme with nothing after it.
    for (std::string_view scheme : {"Bearer", "Basic", "Token", "Client-ID"}) {
        // Trimming has already removed the blank after the scheme, so "Bearer " equals "Bearer"
        // here, while "Bearer abc" does not match and goes on to the tests below.
        if (EqualsNoCase(text, scheme)) {
            return true;
        }
    }
    if (text.front() == '<' && text.back() == '>') {
        return true;
    }
    if (text.front() == '[' && text.back() == ']') {
        return true;
    }
    // Words in capitals left for the user: YOUR_API_KEY, API_KEY_HERE, INSERT_TOKEN, ...
    std::string upper;
    for (char c : text) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (std::string_view word : {"YOUR_", "YOUR-", "YOUR ", "_HERE", " HERE", "INSERT"}) {
        // The word is sought in the upper-case copy, but the original must hold no lower-case
        // ASCII letter. "YOUR_KEY" passes both tests; "Your_key" contains the word once raised,
        // yet fails the second.
        if (ContainsWord(upper, word) &&
            text.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
            return true;
        }
    }
    // These words are sought in the original text, with lower-case letters allowed around them:
    // "Bearer API_KEY" counts as a placeholder, "Bearer api_key" does not.
    for (std::string_view word : {"API_KEY", "APIKEY", "ACCESS_TOKEN", "SECRET_KEY"}) {
        if (ContainsWord(text, word)) {
            return true;
        }
    }
    return false;
}

std::vector<UploaderValue> EditableValues(const CustomUploader& uploader) {
    std::vector<UploaderValue> values;
    // The lists are held by pointer, so no rows are copied just to walk them, and the order here
    // is the order of the returned rows.
    for (const auto& [where, rows] :
         {std::pair{"Headers", &uploader.headers}, std::pair{"Arguments", &uploader.arguments},
          std::pair{"Parameters", &uploader.parameters}}) {
        for (const NameValue& row : *rows) {
            values.push_back({where, row.name, row.value, IsPlaceholderValue(row.value)});
        }
    }
    return values;
}

void ApplyValues(CustomUploader& uploader, const std::vector<UploaderValue>& values) {
    for (const UploaderValue& value : values) {
        std::vector<NameValue>* rows = Rows(uploader, value.where);
        if (rows == nullptr) {
            continue;
        }
        // HTTP field names ignore letter case, whereas form fields and query parameters may differ
        // by case alone and so need an exact match.
        const bool anyCase = value.where == "Headers";
        for (NameValue& row : *rows) {
            if (anyCase ? EqualsNoCase(row.name, value.key) : row.name == value.key) {
                row.value = value.value;
                break;
            }
        }
    }
}

}  // namespace tarmikon
