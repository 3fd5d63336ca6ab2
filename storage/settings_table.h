#pragma once
// The settings of setting.ini: where each lives, its kind, its read default and its
// first-run value, in the order in which a freshly written file holds them; the numbering by which
// ReadSettingInt and ReadSettingString select a setting; and the rule that turns a key's text into
// an integer.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarmikon {

// Every setting at once, as WriteAllSettings takes them. Passwords are plain here.
struct AllSettings {
    int32_t mainMode = 0;
    int32_t mainUpload = 0;
    int32_t mainSave = 0;
    std::string mainDirectory;
    int32_t radikalEnable = 0;
    std::string radikalLogin;
    std::string radikalPassword;
    int32_t imagesHackEnable = 0;
    std::string imagesHackLogin;
    std::string imagesHackPassword;
    int32_t ipictureEnable = 0;
    std::string ipictureLogin;
    std::string ipicturePassword;
    int32_t otherHistory = 0;
    int32_t hotKeyEnable = 0;
    int32_t hotKeyKey1 = 0;
    int32_t hotKeyKey2 = 0;
    int32_t otherEdit = 0;

    bool operator==(const AllSettings&) const = default;
};

enum class SettingKind {
    Integer,
    Text,
    Password,  // text, stored in protected form
};

struct SettingRow {
    const char* section;
    const char* key;
    SettingKind kind;
    int32_t readDefault;             // integers only: the value of a missing or unparseable key
    int32_t firstRunValue;           // integers only; texts start empty
    int32_t AllSettings::*integer;   // set for integers
    std::string AllSettings::*text;  // set for texts and passwords
};

// The settings in file order, which is also the order of WriteAllSettings.
std::span<const SettingRow> SettingRows();

// The setting that ReadSettingInt selects by `number` (1 to 11); std::out_of_range otherwise.
const SettingRow& IntegerSetting(int number);

// The setting that ReadSettingString selects by `number` (1 to 7); std::out_of_range otherwise.
const SettingRow& TextSetting(int number);

// The values a fresh installation starts with.
AllSettings FirstRunSettings();

// The integer that a key's text stands for, or `readDefault` when the text is empty or not a
// number. A text longer than two characters that begins with "0x" or "0X", and a text "$" followed
// by hexadecimal digits, is hexadecimal: a value of up to 32 bits is taken as the two's
// complement bit pattern (so "0xFFFFFFFF" is -1), a larger value yields the default. Anything else
// must be a signed decimal number within 32 bits. No spaces are allowed (the profile functions
// strip them).
int32_t ParseSettingInt(std::string_view text, int32_t readDefault);

}  // namespace tarmikon
