#pragma once
// Two sets of all the settings in which every value differs, shared by the settings store
// test and the helper process that saves them in a loop; the first-run values, one table for the
// storage tests; and how a test failure prints settings.

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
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
                       .hotKeyKey2 = 3,
                       .otherEdit = 1};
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
                       .hotKeyKey2 = 2,
                       .otherEdit = 0};
}

// A fresh installation's settings, in the table's order: what the first read writes into
// setting.ini.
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
    {"HotKey", "Key1", "1"},        {"HotKey", "Key2", "0"},       {"Other", "Edit", "0"},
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
    // A key of a section already written joins it (Other.Edit, the table's last row, goes into
    // [Other]), as the profile functions write it.
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    for (const FirstRunValue& value : kFirstRunValues) {
        auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const auto& s) { return s.first == value.section; });
        if (section == sections.end()) {
            sections.push_back({value.section, {}});
            section = sections.end() - 1;
        }
        section->second.push_back(std::string(value.key) + "=" + value.value);
    }
    std::vector<std::string> lines;
    for (const auto& [name, keys] : sections) {
        lines.push_back("[" + name + "]");
        lines.insert(lines.end(), keys.begin(), keys.end());
    }
    return lines;
}

}  // namespace tarmikon::testing
