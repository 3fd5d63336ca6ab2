/*
 * Checks the settings table and the text formats that the stored values use. The table is compared
 * with lists written out by hand, by position, by name and by the field each row points to,
 * because the store reaches the fields of AllSettings through its rows. The parsing, base64 and
 * password cases work on strings alone and touch no file. They fix which malformed input gives a
 * default and which is reported as a failure.
 */
#include "storage/settings_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "storage/password_text.h"
#include "storage/two_setting_sets.h"

namespace tarmikon {
namespace {

// The section is needed to tell rows apart: the key Enable, for one, occurs in four sections.
std::string Name(const SettingRow& row) {
    return std::string(row.section) + "." + row.key;
}

TEST(SettingRows, ListTheSeventeenSettingsInFileOrder) {
    struct Expected {
        const char* name;
        SettingKind kind;
        int32_t readDefault;
    };
    const SettingKind I = SettingKind::Integer, T = SettingKind::Text, P = SettingKind::Password;
    // The 0 beside text and password rows only fills the column; the default is compared for
    // integer rows alone.
    const Expected expected[] = {
        {"Main.Mode", I, 0},           {"Main.Upload", I, 4},       {"Main.Save", I, 1},
        {"Main.Directory", T, 0},      {"Radikal.Enable", I, 0},    {"Radikal.Login", T, 0},
        {"Radikal.Password", P, 0},    {"ImagesHack.Enable", I, 0}, {"ImagesHack.Login", T, 0},
        {"ImagesHack.Password", P, 0}, {"Ipicture.Enable", I, 0},   {"Ipicture.Login", T, 0},
        {"Ipicture.Password", P, 0},   {"Other.History", I, 0},     {"HotKey.Enable", I, 0},
        {"HotKey.Key1", I, 0},         {"HotKey.Key2", I, 1},
    };
    const auto rows = SettingRows();
    // Both sizes are asserted before the loop, which uses one index for all three lists and would
    // otherwise run past the end of a shorter one.
    ASSERT_EQ(rows.size(), std::size(expected));
    ASSERT_EQ(rows.size(), std::size(testing::kFirstRunValues));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(Name(rows[i]), expected[i].name);
        EXPECT_EQ(Name(rows[i]), std::string(testing::kFirstRunValues[i].section) + "." +
                                     testing::kFirstRunValues[i].key);
        EXPECT_EQ(rows[i].kind, expected[i].kind);
        // The kind decides which of the two member pointers a row uses, so only that one is
        // required to be set.
        if (rows[i].kind == SettingKind::Integer) {
            EXPECT_EQ(rows[i].readDefault, expected[i].readDefault);
            EXPECT_EQ(rows[i].firstRunValue, std::atoi(testing::kFirstRunValues[i].value));
            EXPECT_NE(rows[i].integer, nullptr);
        } else {
            EXPECT_NE(rows[i].text, nullptr);
        }
    }
}

TEST(SettingRows, EachRowNamesItsOwnField) {
    // Give every field a value of its own through the table and compare with the fields by name.
    AllSettings settings;
    // Integers count up from 100 in table order and texts get their row's name. If two rows shared
    // a field, the later would overwrite the earlier and another field would keep its initial
    // value, so the comparison would fail.
    int32_t next = 100;
    for (const SettingRow& row : SettingRows()) {
        if (row.kind == SettingKind::Integer) {
            settings.*row.integer = next++;
        } else {
            settings.*row.text = Name(row);
        }
    }
    const AllSettings expected{.mainMode = 100,
                               .mainUpload = 101,
                               .mainSave = 102,
                               .mainDirectory = "Main.Directory",
                               .radikalEnable = 103,
                               .radikalLogin = "Radikal.Login",
                               .radikalPassword = "Radikal.Password",
                               .imagesHackEnable = 104,
                               .imagesHackLogin = "ImagesHack.Login",
                               .imagesHackPassword = "ImagesHack.Password",
                               .ipictureEnable = 105,
                               .ipictureLogin = "Ipicture.Login",
                               .ipicturePassword = "Ipicture.Password",
                               .otherHistory = 106,
                               .hotKeyEnable = 107,
                               .hotKeyKey1 = 108,
                               .hotKeyKey2 = 109};
    EXPECT_EQ(settings, expected);
}

TEST(SettingNumbers, SelectTheNumberedSettings) {
    // Numbers start at 1 and count integer rows only: number 4 is Radikal.Enable, although the
    // fourth row of the table is Main.Directory.
    const char* integers[] = {
        "Main.Mode",       "Main.Upload",   "Main.Save",     "Radikal.Enable", "ImagesHack.Enable",
        "Ipicture.Enable", "Other.History", "HotKey.Enable", "HotKey.Key1",    "HotKey.Key2"};
    for (int number = 1; number <= 10; ++number) {
        EXPECT_EQ(Name(IntegerSetting(number)), integers[number - 1]);
    }
    // Plain texts and passwords share one numbering, so 3, 5 and 7 select passwords.
    const char* texts[] = {"Main.Directory",   "Radikal.Login",       "Radikal.Password",
                           "ImagesHack.Login", "ImagesHack.Password", "Ipicture.Login",
                           "Ipicture.Password"};
    for (int number = 1; number <= 7; ++number) {
        EXPECT_EQ(Name(TextSetting(number)), texts[number - 1]);
    }
    // 0 and 11 lie just outside the range 1 to 10; a bad number must throw and not select a
    // neighbouring row.
    for (const int bad : {0, 11, -1}) {
        EXPECT_THROW(IntegerSetting(bad), std::out_of_range) << bad;
    }
    for (const int bad : {0, 8}) {
        EXPECT_THROW(TextSetting(bad), std::out_of_range) << bad;
    }
}

TEST(FirstRunSettings, AreTheFreshInstallationValues) {
    EXPECT_EQ(FirstRunSettings(), testing::FirstRunValuesAsSettings());
}

TEST(ParseSettingInt, FollowsTheIntegerRules) {
    struct Case {
        const char* text;
        int32_t value;  // with the default 77
    };
    // No valid case here has the value 77, so a 77 can only be the default. Decimal is limited by
    // value and hex by width: 2147483648 is refused, while 0x80000000, the same magnitude, fits 32
    // bits and gives INT32_MIN.
    const Case cases[] = {
        {"3", 3},
        {"-12", -12},
        {"+5", 5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0x3", 3},
        {"0X1f", 31},
        {"$1F", 31},
        {"$ff", 255},
        {"0xFFFFFFFF", -1},  // a hex value is a 32-bit pattern
        {"0x80000000", INT32_MIN},
        {"0x000000000001", 1},  // leading zeros do not count as bits
        {"0", 0},
        // the default:
        {"", 77},
        {"abc", 77},
        {"0x", 77},  // two characters: decimal, and not a number
        {"0x1G", 77},
        {"$", 77},
        {"$-1", 77},
        {"0x100000000", 77},  // beyond 32 bits
        {"2147483648", 77},
        {"-2147483649", 77},
        {"99999999999999999999", 77},
        {"-", 77},
        {"+", 77},
        {"1.5", 77},
        {"12a", 77},
        {" 3", 77},
        {"3 ", 77},
        {"-0x3", 77},
    };
    for (const Case& c : cases) {
        // The brackets make leading and trailing spaces visible in a failure message.
        EXPECT_EQ(ParseSettingInt(c.text, 77), c.value) << "text: [" << c.text << "]";
    }
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x10, 0x80, 0x7F, 0x01, 0xFE};
    // Lengths 0 to 7 cover the empty input and each remainder of a division by three, and so each
    // amount of padding: none, two "=" or one.
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        std::vector<uint8_t> back;
        ASSERT_TRUE(Base64Decode(Base64Encode(part), back)) << n;
        EXPECT_EQ(back, part);
    }
    EXPECT_EQ(Base64Encode({'f', 'o', 'o', 'b', 'a'}), "Zm9vYmE=");
    EXPECT_EQ(Base64Encode({'f'}), "Zg==");

    std::vector<uint8_t> out = {1, 2};
    // Besides wrong lengths and characters, unused bits must be zero. One byte fills only two bits
    // of the second character: "g" is 32, with its low four bits clear, but "h" is 33, so "Zg=="
    // is accepted and "Zh==" is not.
    for (const char* bad : {"Zg=", "Zg", "Z===", "====", "Zm9=Zm9v", "Zh==", "Zm9vYmF=", "Zm 9v",
                            "Zm9v\n", "Zm-_", "Z=g="}) {
        EXPECT_FALSE(Base64Decode(bad, out)) << bad;
    }
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));  // untouched by a failed decode
}

TEST(ProtectedPasswordText, CarriesThePrefixAndTheBlob) {
    const std::vector<uint8_t> blob = {1, 0, 0, 0, 0xD0, 0x8C, 0x9D};
    const std::string text = ProtectedPasswordText(blob);
    // Seven bytes are two groups of three and one left over, hence twelve characters ending in
    // "==" after the prefix.
    EXPECT_EQ(text, "dpapi:AQAAANCMnQ==");
    EXPECT_TRUE(IsProtectedPasswordText(text));
    std::vector<uint8_t> back;
    ASSERT_TRUE(ProtectedPasswordBlob(text, back));
    EXPECT_EQ(back, blob);

    // Hand-written passwords: no prefix, so taken in the clear.
    for (const char* plain : {"", "secret", "DPAPI:AQAA", " dpapi:AQAA", "dpapi"}) {
        // The prefix counts only at the very start, in lower case and with its colon; any other
        // text is a plain password.
        EXPECT_FALSE(IsProtectedPasswordText(plain)) << plain;
        EXPECT_FALSE(ProtectedPasswordBlob(plain, back)) << plain;
    }
    // The prefix alone is not enough: the blob is refused when the rest does not decode.
    EXPECT_FALSE(ProtectedPasswordBlob("dpapi:not base64!", back));
}

}  // namespace
}  // namespace tarmikon
