#pragma once
// Two sets of all the settings in which every value differs, shared by the settings store
// test and the helper process that saves them in a loop; and how a test failure prints settings.

#include <ostream>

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

}  // namespace tarmikon::testing
