/*
 * Ties each setting to its section and key, its kind, its defaults and its member of AllSettings,
 * and parses the integer values. A caller selects one row by number, through a list of positions,
 * or walks the whole table with SettingRows. The row's kind tells which member pointer to follow:
 * integer for Integer rows, text for Text and Password rows; the other pointer is null.
 */
#include "storage/settings_table.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace tarmikon {

namespace {

using S = AllSettings;
constexpr SettingKind kInt = SettingKind::Integer;
constexpr SettingKind kText = SettingKind::Text;
constexpr SettingKind kPassword = SettingKind::Password;

// section, key, kind, read default, first-run value, field
const std::array<SettingRow, 18> kRows = {{
    {"Main", "Mode", kInt, 0, 0, &S::mainMode, nullptr},
    {"Main", "Upload", kInt, 4, 4, &S::mainUpload, nullptr},
    {"Main", "Save", kInt, 1, 0, &S::mainSave, nullptr},
    {"Main", "Directory", kText, 0, 0, nullptr, &S::mainDirectory},
    {"Radikal", "Enable", kInt, 0, 0, &S::radikalEnable, nullptr},
    {"Radikal", "Login", kText, 0, 0, nullptr, &S::radikalLogin},
    {"Radikal", "Password", kPassword, 0, 0, nullptr, &S::radikalPassword},
    {"ImagesHack", "Enable", kInt, 0, 0, &S::imagesHackEnable, nullptr},
    {"ImagesHack", "Login", kText, 0, 0, nullptr, &S::imagesHackLogin},
    {"ImagesHack", "Password", kPassword, 0, 0, nullptr, &S::imagesHackPassword},
    {"Ipicture", "Enable", kInt, 0, 0, &S::ipictureEnable, nullptr},
    {"Ipicture", "Login", kText, 0, 0, nullptr, &S::ipictureLogin},
    {"Ipicture", "Password", kPassword, 0, 0, nullptr, &S::ipicturePassword},
    {"Other", "History", kInt, 0, 1, &S::otherHistory, nullptr},
    {"HotKey", "Enable", kInt, 0, 1, &S::hotKeyEnable, nullptr},
    {"HotKey", "Key1", kInt, 0, 1, &S::hotKeyKey1, nullptr},
    {"HotKey", "Key2", kInt, 1, 0, &S::hotKeyKey2, nullptr},
    // Not one of the original settings: the markup editor before the upload, off unless chosen.
    {"Other", "Edit", kInt, 0, 0, &S::otherEdit, nullptr},
}};

// Positions in kRows of the settings that the read numbers select.
constexpr std::array<size_t, 11> kIntegerNumbers = {0, 1, 2, 4, 7, 10, 13, 14, 15, 16, 17};
// Number n is entry n - 1: text number 3 gives position 6, the Radikal password. Inserting or
// moving a row shifts the positions after it, so both lists must change too; a row added at the
// end leaves them valid. The order here must also match the enums in setting_numbers.h.
constexpr std::array<size_t, 7> kTextNumbers = {3, 5, 6, 8, 9, 11, 12};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Takes the digits after the prefix as a 32-bit pattern, so "FFFFFFFF" becomes -1 rather than an
// overflow.
bool ParseHex(std::string_view digits, int32_t& value) {
    if (digits.empty()) {
        return false;
    }
    uint64_t result = 0;
    for (const char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        result = result * 16 + static_cast<uint64_t>(digit);
        // Checked after each digit, so the 64-bit sum cannot wrap however long the text is;
        // leading zeros do no harm.
        if (result > std::numeric_limits<uint32_t>::max()) {
            return false;
        }
    }
    value = static_cast<int32_t>(static_cast<uint32_t>(result));
    return true;
}

// The whole text must be digits after one optional sign: "12a" and " 12" fail rather than giving
// 12. value is written only on success.
bool ParseDecimal(std::string_view text, int32_t& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    // Accumulated as a magnitude so that the most negative value still fits.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (magnitude > limit) {
            return false;
        }
    }
    // Negated in 64 bits because the magnitude 2147483648, allowed for a negative number, does not
    // fit in int32_t.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    return true;
}

}  // namespace

// The span refers to the static table, so it stays valid after the call. WriteAllSettings pairs
// rows with their texts by position and relies on this fixed order.
std::span<const SettingRow> SettingRows() {
    return kRows;
}

const SettingRow& IntegerSetting(int number) {
    // Numbers start at 1; checking before the subtraction keeps 0 and negative numbers from
    // becoming huge indexes.
    if (number < 1 || number > static_cast<int>(kIntegerNumbers.size())) {
        throw std::out_of_range("No integer setting has the number " + std::to_string(number));
    }
    return kRows[kIntegerNumbers[static_cast<size_t>(number - 1)]];
}

const SettingRow& TextSetting(int number) {
    if (number < 1 || number > static_cast<int>(kTextNumbers.size())) {
        throw std::out_of_range("No text setting has the number " + std::to_string(number));
    }
    return kRows[kTextNumbers[static_cast<size_t>(number - 1)]];
}

// Works from the table, so a new row is covered without a change here. Text and password rows
// start empty, and their firstRunValue is not used.
AllSettings FirstRunSettings() {
    AllSettings settings;
    for (const SettingRow& row : kRows) {
        if (row.kind == SettingKind::Integer) {
            settings.*row.integer = row.firstRunValue;
        } else {
            (settings.*row.text).clear();
        }
    }
    return settings;
}

// Hexadecimal is written "0x1F" or "$1F", both 31. A bare "0x" is too short for the first branch
// and fails as decimal at the 'x'; a bare "$" fails for lack of digits. Both then give
// readDefault, as does an empty text.
int32_t ParseSettingInt(std::string_view text, int32_t readDefault) {
    int32_t value = 0;
    bool parsed = false;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        parsed = ParseHex(text.substr(2), value);
    } else if (!text.empty() && text[0] == '$') {
        parsed = ParseHex(text.substr(1), value);
    } else {
        parsed = ParseDecimal(text, value);
    }
    return parsed ? value : readDefault;
}

}  // namespace tarmikon
