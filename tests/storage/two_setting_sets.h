#pragma once
// Two sets of the seventeen settings in which every value differs, shared by the settings store
// test and the helper process that saves them in a loop; the first-run values, one table for the
// storage tests; and how a test failure prints settings.

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "storage/settings_table.h"

namespace tarmikon {

inline void PrintTo(const AllSettings& settings, std::ostream* out) {
    for (const SettingRow& row : SettingRows()) {
        *out << "\n  " << row.section << "." << row.key << "=";
        if (row.kind == SettingKind::Integer) {
            *out << settings.*row.integer;
        } else {
            *out << settings.*row.text;
        }
    }
}

}  // namespace tarmikon

namespace tarmikon::testing {

inline AllSettings SettingSetA() {
    return AllSettings{.mainMode = 0,
                       .mainUpload = 1,
                       .mainSave = 1,
                       .mainDirectory = "C:\\Shots A",
                       .radikalEnable = 1,
                       .radikalLogin = "radikal-a",
                       .radikalPassword = "pass-a-1",
                       .imagesHackEnable = 0,
                       .imagesHackLogin = "a@example.com",
                       .imagesHackPassword = "pass-a-2",
                       .ipictureEnable = 1,
                       .ipictureLogin = "ipicture-a",
                       .ipicturePassword = "pass-a-3",
                       .otherHistory = 1,
                       .hotKeyEnable = 1,
                       .hotKeyKey1 = 2,
                       .hotKeyKey2 = 3};
}

inline AllSettings SettingSetB() {
    return AllSettings{.mainMode = 1,
                       .mainUpload = 3,
                       .mainSave = 0,
                       .mainDirectory = "D:\\Other\\B",
                       .radikalEnable = 0,
                       .radikalLogin = "radikal-b",
                       .radikalPassword = "pass-b-1",
                       .imagesHackEnable = 1,
                       .imagesHackLogin = "b@example.org",
                       .imagesHackPassword = "pass-b-2",
                       .ipictureEnable = 0,
                       .ipictureLogin = "ipicture-b",
                       .ipicturePassword = "pass-b-3",
                       .otherHistory = 0,
                       .hotKeyEnable = 0,
                       .hotKeyKey1 = -5,
                       .hotKeyKey2 = 2};
}

// A fresh installation's settings, in file order: what the first read writes into setting.ini.
struct FirstRunValue {
    const char* section;
    const char* key;
    const char* value;
};
inline constexpr FirstRunValue kFirstRunValues[] = {
    {"Main", "Mode", "0"},          {"Main", "Upload", "4"},       {"Main", "Save", "0"},
    {"Main", "Directory", ""},      {"Radikal", "Enable", "0"},    {"Radikal", "Login", ""},
    {"Radikal", "Password", ""},    {"ImagesHack", "Enable", "0"}, {"ImagesHack", "Login", ""},
    {"ImagesHack", "Password", ""}, {"Ipicture", "Enable", "0"},   {"Ipicture", "Login", ""},
    {"Ipicture", "Password", ""},   {"Other", "History", "1"},     {"HotKey", "Enable", "1"},
    {"HotKey", "Key1", "1"},        {"HotKey", "Key2", "0"},
};

// The first-run values as settings (each value put in the field of the row of its name).
inline AllSettings FirstRunValuesAsSettings() {
    AllSettings settings;
    for (const FirstRunValue& value : kFirstRunValues) {
        for (const SettingRow& row : SettingRows()) {
            if (std::string(row.section) == value.section && std::string(row.key) == value.key) {
                if (row.kind == SettingKind::Integer) {
                    settings.*row.integer = std::atoi(value.value);
                } else {
                    settings.*row.text = value.value;
                }
            }
        }
    }
    return settings;
}

// The first-run setting.ini as its lines, blank ones left out: "[Section]", then "Key=Value".
inline std::vector<std::string> FirstRunIniLines() {
    std::vector<std::string> lines;
    std::string section;
    for (const FirstRunValue& value : kFirstRunValues) {
        if (section != value.section) {
            section = value.section;
            lines.push_back("[" + section + "]");
        }
        lines.push_back(std::string(value.key) + "=" + value.value);
    }
    return lines;
}

}  // namespace tarmikon::testing
