#pragma once
// The numbers by which ReadSettingInt and ReadSettingString select a setting.

namespace tarmikon {

enum IntSettingNumber : int {
    kMainMode = 1,
    kMainUpload = 2,
    kMainSave = 3,
    kRadikalEnable = 4,
    kImagesHackEnable = 5,
    kIpictureEnable = 6,
    kOtherHistory = 7,
    kHotKeyEnable = 8,
    kHotKeyKey1 = 9,
    kHotKeyKey2 = 10,
    kOtherEdit = 11,  // 1: the markup editor opens before every upload
};

enum TextSettingNumber : int {
    kMainDirectory = 1,
    kRadikalLogin = 2,
    kRadikalPassword = 3,
    kImagesHackLogin = 4,
    kImagesHackPassword = 5,
    kIpictureLogin = 6,
    kIpicturePassword = 7,
};

}  // namespace tarmikon
