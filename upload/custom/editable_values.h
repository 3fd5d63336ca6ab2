#pragma once
// The values of an uploader that a person may fill in or change at import (keys, tokens, user
// names): every header, argument and parameter, with the rows that still hold a placeholder
// marked.

#include <string>
#include <vector>

#include "upload/custom/sxcu_reader.h"

namespace tarmikon {

struct UploaderValue {
    std::string where;  // "Headers", "Parameters" or "Arguments"
    std::string key;
    std::string value;  // template text
    bool placeholder = false;
    bool operator==(const UploaderValue&) const = default;
};

// Whether `value` is empty or a placeholder left for the user: YOUR_API_KEY-like words
// (YOUR_..., ..._HERE, API_KEY, TOKEN in capitals), "<...>", "[INSERT ... HERE]", "Bearer " or
// "Basic " with nothing after it.
bool IsPlaceholderValue(const std::string& value);

// Every header, argument and parameter of `uploader`, in that order, each in file order.
std::vector<UploaderValue> EditableValues(const CustomUploader& uploader);

// Sets the values of `uploader` from `values`: each row replaces the value of the row with the
// same `where` and `key` (keys of headers compare without case); rows without a match are
// ignored, so values saved for an older version of the file never add fields.
void ApplyValues(CustomUploader& uploader, const std::vector<UploaderValue>& values);

}  // namespace tarmikon
