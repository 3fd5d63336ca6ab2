/*
 * Runs the settings store against a real setting.ini: a first read that creates it, full saves,
 * single reads, and saves that are refused or cut off. Each test starts with its own sandbox,
 * under whose data folder the store then works, so the sandbox has to come before the first store
 * call. Sets A and B differ in every value, which makes a mix of two saves visible as a result
 * equal to neither. The last two tests need that: one reads from a second thread during saves, the
 * other kills a saving process and inspects what is left.
 */
#include "storage/settings_store.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "storage/app_data_sandbox.h"
#include "storage/two_setting_sets.h"

namespace tarmikon {
namespace {

using testing::AppDataSandbox;
using testing::FileExists;
using testing::FolderExists;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Collects the settings with seventeen separate reads, ten integers and seven texts, each put in
// its field through the table's member pointer. It is no snapshot: compare the result with a whole
// set only while nobody is saving. On a missing file the first of these reads writes the first-run
// values.
AllSettings ReadAllSettings() {
    AllSettings settings;
    for (int number = 1; number <= 10; ++number) {
        settings.*IntegerSetting(number).integer = ReadSettingInt(number);
    }
    for (int number = 1; number <= 7; ++number) {
        settings.*TextSetting(number).text = ReadSettingString(number);
    }
    return settings;
}

// The "[Section]" and "Key=Value" lines of an INI text, blank lines left out.
std::vector<std::string> IniLines(const std::string& text) {
    // getline cuts at LF only, so the CR of a CR LF is still at the end of the line and is taken
    // off before the test for a blank line; otherwise a blank line would count as "\r".
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The files in a folder, "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // The folder must end in a backslash, because the "*" is appended directly. A folder that
    // cannot be searched gives an empty list, not an error.
    const HANDLE search = ::FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        // FindFirstFileA has already filled in the first entry, so it is handled before
        // FindNextFileA is asked for another.
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    return names;
}

TEST(SettingsStore, FirstReadWritesTheFirstRunValuesInTableOrder) {
    AppDataSandbox sandbox;
    // The folder has to be missing here, or its existence further down would not prove that the
    // read created it.
    ASSERT_FALSE(FolderExists(sandbox.dataDir()));

    // Main.Save: the first-run value, not the read default 1.
    EXPECT_EQ(ReadSettingInt(3), std::atoi(testing::kFirstRunValues[2].value));
    EXPECT_TRUE(FolderExists(sandbox.dataDir()));
    EXPECT_EQ(AppDataDir(), sandbox.dataDir());
    const std::string path = sandbox.dataDir() + "setting.ini";
    ASSERT_TRUE(FileExists(path));
    // The lines are compared as an ordered list, so a key written in another order or under
    // another section fails too.
    EXPECT_EQ(IniLines(ReadFileBytes(path)), testing::FirstRunIniLines());
    EXPECT_EQ(ReadAllSettings(), testing::FirstRunValuesAsSettings());
}

TEST(SettingsStore, DeletedFileIsWrittenAgainWithFirstRunValues) {
    AppDataSandbox sandbox;
    WriteAllSettings(testing::SettingSetB());
    // Main.Mode is 1 in set B and 0 on a first run, so the 0 read after the deletion cannot be a
    // remembered value of the save.
    EXPECT_EQ(ReadSettingInt(1), 1);
    const std::string path = sandbox.dataDir() + "setting.ini";
    ASSERT_TRUE(::DeleteFileA(path.c_str()));

    EXPECT_EQ(ReadSettingInt(1), 0);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(ReadAllSettings(), FirstRunSettings());
}

TEST(SettingsStore, MissingKeysReadTheirDefaults) {
    AppDataSandbox sandbox;
    // Called for its effect, the result being unused: the data folder has to exist before the file
    // is written straight into it.
    AppDataDir();
    const std::string path = sandbox.dataDir() + "setting.ini";
    WriteFileBytes(path, "[Main]\r\nMode=1\r\n");

    AllSettings expected;  // read defaults: 0 and empty texts except these
    expected.mainMode = 1;
    expected.mainUpload = 4;
    expected.mainSave = 1;
    expected.hotKeyKey2 = 1;
    // Read defaults and first-run values differ, for example Main.Save 1 against 0 and
    // Other.History 0 against 1. An existing file that lacks keys must give the former; first-run
    // values belong to a missing file only.
    EXPECT_EQ(ReadAllSettings(), expected);
    EXPECT_EQ(ReadFileBytes(path), "[Main]\r\nMode=1\r\n");  // a read never writes an existing file
}

TEST(SettingsStore, IntegerTextsFollowTheParsingRules) {
    AppDataSandbox sandbox;
    AppDataDir();
    // The two cases that give 4 are texts that are no number: they fall back to the read default
    // of Main.Upload. The others show hex with either prefix, a sign, and a full 32-bit pattern
    // that turns negative.
    const std::pair<const char*, int32_t> cases[] = {{"0x3", 3}, {"abc", 4}, {"", 4},
                                                     {"$A", 10}, {"-7", -7}, {"0xFFFFFFFF", -1}};
    for (const auto& [text, value] : cases) {
        WriteFileBytes(sandbox.dataDir() + "setting.ini",
                       std::string("[main]\r\nupload=") + text + "\r\n");  // names ignore case
        EXPECT_EQ(ReadSettingInt(2), value) << "Upload=" << text;
    }
}

TEST(SettingsStore, SavedValuesReadBack) {
    AppDataSandbox sandbox;
    AllSettings settings = testing::SettingSetB();
    settings.mainDirectory = "C:\\\xC8\xEC\xE0\xE3\xE5\xF1";  // high ANSI bytes pass unchanged
    // The lowest value has no positive counterpart in 32 bits, so code that writes the sign and
    // then negates the number would overflow. The text in the file is checked as well as the value
    // read back.
    settings.hotKeyKey1 = INT32_MIN;
    WriteAllSettings(settings);
    EXPECT_EQ(ReadAllSettings(), settings);
    EXPECT_THAT(ReadFileBytes(sandbox.dataDir() + "setting.ini"),
                ::testing::HasSubstr("Key1=-2147483648"));

    WriteAllSettings(testing::SettingSetA());  // every key replaced in place
    EXPECT_EQ(ReadAllSettings(), testing::SettingSetA());
    // Seventeen keys and six section headers make 23 lines; a key or section appended a second
    // time would raise the count.
    EXPECT_EQ(IniLines(ReadFileBytes(sandbox.dataDir() + "setting.ini")).size(), 23u);
}

TEST(SettingsStore, PasswordsAreStoredProtected) {
    AppDataSandbox sandbox;
    AllSettings settings = FirstRunSettings();
    settings.radikalPassword = "r-secret-1";
    settings.imagesHackPassword = "i-secret-2";
    settings.ipicturePassword = "p-secret-3";
    WriteAllSettings(settings);

    // The raw bytes are searched, since reading through the store would give the plain passwords
    // back.
    const std::string file = ReadFileBytes(sandbox.dataDir() + "setting.ini");
    for (const char* secret : {"r-secret-1", "i-secret-2", "p-secret-3"}) {
        EXPECT_THAT(file, ::testing::Not(::testing::HasSubstr(secret)));
    }
    EXPECT_THAT(file, ::testing::HasSubstr("Password=dpapi:"));
    // Texts 3, 5 and 7 are the three passwords, in the order Radikal, ImagesHack, Ipicture; the
    // even numbers are the logins.
    EXPECT_EQ(ReadSettingString(3), "r-secret-1");
    EXPECT_EQ(ReadSettingString(5), "i-secret-2");
    EXPECT_EQ(ReadSettingString(7), "p-secret-3");
}

TEST(SettingsStore, StoredPasswordTextsRead) {
    AppDataSandbox sandbox;
    AppDataDir();
    // The two prefixed cases fail at different steps, one when the blob is unprotected and one
    // already when the text is decoded. Both must read as an empty password, neither as an
    // exception nor as the stored text.
    const std::pair<const char*, const char*> cases[] = {
        {"typed by hand", "typed by hand"},  // no prefix: the plain password
        {"dpapi:AAAAAAAAAAAA", ""},          // a blob that does not unprotect
        {"dpapi:%%%", ""},                   // not base64
        {"", ""},
    };
    for (const auto& [stored, password] : cases) {
        WriteFileBytes(sandbox.dataDir() + "setting.ini",
                       std::string("[Ipicture]\r\nPassword=") + stored + "\r\n");
        EXPECT_EQ(ReadSettingString(7), password) << "Password=" << stored;
    }
}

TEST(SettingsStore, OtherSectionsAndKeysSurviveASave) {
    AppDataSandbox sandbox;
    AppDataDir();
    const std::string path = sandbox.dataDir() + "setting.ini";
    // Two kinds of foreign content: a whole section that is not in the settings table, and an
    // unknown key inside a section that a save does write.
    WriteFileBytes(path,
                   "[Services]\r\nIPicture=http://127.0.0.1:8080\r\nFastPic=http://fp.test\r\n"
                   "[Main]\r\nMode=1\r\nExtra=kept\r\n");
    EXPECT_EQ(ReadServiceSetting("IPicture"), "http://127.0.0.1:8080");

    WriteAllSettings(testing::SettingSetA());
    EXPECT_EQ(ReadServiceSetting("IPicture"), "http://127.0.0.1:8080");
    EXPECT_EQ(ReadServiceSetting("FastPic"), "http://fp.test");
    EXPECT_EQ(ReadServiceSetting("Radikal"), "");
    // Extra has no row in the table, so it is read with the Windows call instead of a store
    // function.
    char extra[64] = {};
    ::GetPrivateProfileStringA("Main", "Extra", "", extra, sizeof extra, path.c_str());
    EXPECT_STREQ(extra, "kept");
    EXPECT_EQ(ReadAllSettings(), testing::SettingSetA());
    // The name list also shows that a successful save leaves no temporary file behind.
    EXPECT_EQ(FolderEntries(sandbox.dataDir()), std::vector<std::string>{"setting.ini"});
}

// Reads off the user-interface thread (the upload worker's) never write: a first-run write there
// could overwrite a save of the settings dialog made at the same moment.
TEST(SettingsStore, ReadsThatMayNotWriteTakeTheReadDefaultsAndLeaveTheFileMissing) {
    AppDataSandbox sandbox;
    const std::string path = sandbox.dataDir() + "setting.ini";
    // Main.Save tells the two modes apart: its read default is 1 and its first-run value 0. Upload
    // is 4 in both and shows only that a value comes back without a file.
    EXPECT_EQ(ReadSettingInt(3, MissingSettingsFile::UseReadDefaults), 1);  // Main.Save's default
    EXPECT_EQ(ReadSettingInt(2, MissingSettingsFile::UseReadDefaults), 4);
    EXPECT_EQ(ReadSettingString(4, MissingSettingsFile::UseReadDefaults), "");
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(ReadSettingInt(3), 0);  // the user-interface thread's first read writes
    EXPECT_TRUE(FileExists(path));
}

TEST(SettingsStore, ServiceSettingsNeverCreateTheFile) {
    AppDataSandbox sandbox;
    EXPECT_EQ(ReadServiceSetting("IPicture"), "");
    EXPECT_FALSE(FileExists(sandbox.dataDir() + "setting.ini"));
}

// setting.ini held open by another program: with no sharing the copy fails, with read sharing
// only the final replace does. Either way the old file stays as it was and no temporary is left.
TEST(SettingsStore, FailedSaveLeavesTheOldFile) {
    AppDataSandbox sandbox;
    WriteAllSettings(testing::SettingSetA());
    const std::string path = sandbox.dataDir() + "setting.ini";
    const std::string before = ReadFileBytes(path);

    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
        SCOPED_TRACE(share);
        {
            // The handle lives in an inner block so that it is closed before the checks that
            // follow; with a share mode of 0 even reading the file for the comparison would be
            // refused.
            UniqueFile holder(::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder);
            try {
                WriteAllSettings(testing::SettingSetB());
                ADD_FAILURE() << "the save succeeded";
            } catch (const SettingsWriteError& error) {
                EXPECT_STREQ(error.what(), ("Unable to write to " + path).c_str());
                // Only a nonzero code is asked for, as the two share modes stop the save at
                // different steps.
                EXPECT_NE(error.code(), 0u);
            }
        }
        EXPECT_EQ(ReadFileBytes(path), before);
        EXPECT_EQ(FolderEntries(sandbox.dataDir()), std::vector<std::string>{"setting.ini"});
        EXPECT_EQ(ReadAllSettings(), testing::SettingSetA());
    }
}

// A read-only setting.ini is not replaced: its owner does not want it changed.
TEST(SettingsStore, ReadOnlyFileIsNotReplaced) {
    AppDataSandbox sandbox;
    WriteAllSettings(testing::SettingSetA());
    const std::string path = sandbox.dataDir() + "setting.ini";
    const std::string before = ReadFileBytes(path);
    // The attribute is taken off again at the end of the test, because Windows refuses to delete a
    // file while it is read-only.
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        WriteAllSettings(testing::SettingSetB());
        ADD_FAILURE() << "the save succeeded";
    } catch (const SettingsWriteError& error) {
        EXPECT_STREQ(error.what(), ("Unable to write to " + path).c_str());
        EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(FolderEntries(sandbox.dataDir()), std::vector<std::string>{"setting.ini"});
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(SettingsStore, DataFolderThatCannotBeCreatedFailsWritesAndFirstReads) {
    AppDataSandbox sandbox;
    // A plain file that has the folder's name makes creating the folder impossible, without any
    // change to access rights.
    WriteFileBytes(sandbox.root() + "\\Tarmikon", "a file in the folder's place");
    const std::string message = "Unable to write to " + sandbox.dataDir() + "setting.ini";

    try {
        WriteAllSettings(testing::SettingSetA());
        ADD_FAILURE() << "the save succeeded";
    } catch (const SettingsWriteError& error) {
        EXPECT_EQ(error.what(), message);
    }
    try {
        // This read asks for a value only, but with setting.ini missing it has to write the
        // first-run values first, so it fails with the same message as a save.
        ReadSettingInt(8);
        ADD_FAILURE() << "the first read succeeded";
    } catch (const SettingsWriteError& error) {
        EXPECT_EQ(error.what(), message);
    }
    EXPECT_EQ(ReadFileBytes(sandbox.root() + "\\Tarmikon"), "a file in the folder's place");
}

TEST(SettingsStore, ValuesTheFileCannotHoldAreRefused) {
    AppDataSandbox sandbox;
    WriteAllSettings(testing::SettingSetA());
    const std::string path = sandbox.dataDir() + "setting.ini";
    const std::string before = ReadFileBytes(path);

    AllSettings injected = testing::SettingSetB();
    // Written as it stands, this login would end its own line and add a second [Main] section with
    // Mode=7. A value with a line break therefore has to be refused, not cut or escaped.
    injected.radikalLogin = "user\r\n[Main]\r\nMode=7";
    AllSettings lineFeed = testing::SettingSetB();
    lineFeed.mainDirectory = "C:\\a\nb";
    AllSettings longPassword = testing::SettingSetB();
    // The limit concerns the stored text, which is longer than the password: base64 turns three
    // bytes into four characters, so 3000 characters need more than 4000 once protected.
    longPassword.ipicturePassword = std::string(3000, 'p');
    for (const AllSettings& settings : {injected, lineFeed, longPassword}) {
        try {
            WriteAllSettings(settings);
            ADD_FAILURE() << "stored:" << ::testing::PrintToString(settings);
        } catch (const SettingsWriteError& error) {
            EXPECT_EQ(error.what(), "Unable to write to " + path);
            EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_INVALID_DATA));
        }
        // Checked after each refusal: the other sixteen values of the set are valid, and none of
        // them may reach the file.
        EXPECT_EQ(ReadFileBytes(path), before);
    }
    AllSettings longestPassword = testing::SettingSetB();  // what fits is stored
    longestPassword.ipicturePassword = std::string(1000, 'p');
    WriteAllSettings(longestPassword);
    EXPECT_EQ(ReadSettingString(7), longestPassword.ipicturePassword);
}

TEST(SettingsStore, AppDataLongerThanTheBufferIsAnError) {
    AppDataSandbox sandbox;
    // Pads the sandbox path with "y" to exactly 255 characters. The root must not be longer than
    // that, or the unsigned subtraction would wrap round to a huge count.
    const std::string longest = sandbox.root() + std::string(255 - sandbox.root().size(), 'y');
    ::SetEnvironmentVariableA("APPDATA", longest.c_str());  // 255 characters and the NUL fit
    // The path returned has 255 + 10 = 265 characters, so the limit applies to APPDATA itself and
    // not to the finished path. One character more in APPDATA must throw.
    EXPECT_EQ(AppDataDir(), longest + "\\Tarmikon\\");
    ::SetEnvironmentVariableA("APPDATA", (longest + "y").c_str());
    EXPECT_THROW(AppDataDir(), Win32Error);
}

// A second thread keeps reading while settings are saved: every value it sees belongs to one of
// the two sets, so it never met a half-written or a missing file.
TEST(SettingsStore, ReadsDuringSavesSeeOldOrNewValues) {
    AppDataSandbox sandbox;
    const AllSettings sets[] = {testing::SettingSetA(), testing::SettingSetB()};
    WriteAllSettings(sets[0]);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // Needs no lock: only the reader thread adds to it, and the test looks at it after join. The
    // flag and the counter are used by both threads at once and so are atomic.
    std::vector<std::string> foreign;
    std::thread reader([&] {
        while (!stop) {
            // The two reads are separate calls and a save may fall between them, so each value is
            // checked by itself; set A's upload with set B's login is a legal result.
            const int32_t upload = ReadSettingInt(2);
            const std::string login = ReadSettingString(4);
            if ((upload != sets[0].mainUpload && upload != sets[1].mainUpload) ||
                (login != sets[0].imagesHackLogin && login != sets[1].imagesHackLogin)) {
                foreign.push_back(std::to_string(upload) + " " + login);
            }
            ++reads;
        }
    });
    int saved = 0;
    // Runs at least 40 rounds, and longer until the reader has made 100 reads, so a slow start of
    // the thread cannot leave the saves unobserved. Round 0 writes set B, since set A is already
    // in the file.
    for (int i = 0; i < 40 || reads < 100; ++i) {
        try {
            WriteAllSettings(sets[(i + 1) % 2]);
            ++saved;
        } catch (const SettingsWriteError&) {
            // the reader held the file through every attempt of the replace; the next save retries
        }
    }
    // Must come before join, as the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(foreign, std::vector<std::string>{});
    // Refused saves are tolerated above, so without this check a run in which every save failed
    // would pass.
    EXPECT_GT(saved, 0);
    std::cout << reads << " reads during " << saved << " saves\n";
}

// A process that keeps saving the two setting sets is killed at random moments; every time,
// setting.ini must hold all seventeen values of one of the sets.
TEST(SettingsStore, KillDuringSaveLeavesOldOrNewSettings) {
    AppDataSandbox sandbox;
    const AllSettings a = testing::SettingSetA();
    const AllSettings b = testing::SettingSetB();
    WriteAllSettings(a);
    const std::string path = sandbox.dataDir() + "setting.ini";

    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string helper = self;
    // The helper is expected beside the test program. Cutting one past the last backslash keeps
    // that backslash; with none in the path, npos + 1 is 0 and the bare file name remains.
    helper = helper.substr(0, helper.find_last_of('\\') + 1) + "settings_save_loop.exe";
    ASSERT_TRUE(FileExists(helper)) << helper;

    std::random_device device;
    // A new seed for every run varies the moments of the kills; the trace prints it on a failure,
    // so the same delays can be used again, though not the same scheduling.
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 80);

    int sawA = 0, sawB = 0;
    constexpr int kKills = 150;
    for (int kill = 0; kill < kKills; ++kill) {
        // TRUE makes the event handle inheritable. Together with the inherit flag of
        // CreateProcessA the handle has the same value in the helper, which is why it can be
        // passed as a decimal number.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // A new event for each round, manual-reset and not yet set, so a signal from an earlier
        // helper cannot be taken for this one's.
        UniqueKernelHandle ready(::CreateEventA(&inherit, TRUE, FALSE, nullptr));
        ASSERT_TRUE(ready);
        // The quotes keep a path with spaces as one argument; the helper exits unless it gets
        // exactly one more.
        std::string command =
            "\"" + helper + "\" " + std::to_string(reinterpret_cast<uintptr_t>(ready.get()));
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // Under heavy load Wine now and then loses a new process before its first instruction
        // (CreateProcess fails with ERROR_INTERNAL_ERROR); only that start is tried again.
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            started = ::CreateProcessA(helper.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                       nullptr, nullptr, &startup, &process);
            if (!started) {
                // Fetched before anything is printed, because the output may itself change the
                // thread's last error.
                const DWORD error = ::GetLastError();
                std::cout << "start " << kill << ": " << SystemErrorText(error) << "\n";
                ASSERT_EQ(error, static_cast<DWORD>(ERROR_INTERNAL_ERROR));
            }
        }
        ASSERT_TRUE(started);
        UniqueKernelHandle processHandle(process.hProcess);
        UniqueKernelHandle threadHandle(process.hThread);

        // Waiting for the process as well keeps the test from hanging: if the helper ends without
        // setting the event, the wait returns index 1 and the assertion fails.
        const HANDLE waitFor[] = {ready.get(), processHandle.get()};
        ASSERT_EQ(::WaitForMultipleObjects(2, waitFor, FALSE, INFINITE), WAIT_OBJECT_0)
            << "the helper's first save failed";
        ::Sleep(static_cast<DWORD>(delayMs(random)));
        // A zero timeout only asks whether the process still runs, so that the kill below is what
        // ends it.
        ASSERT_EQ(::WaitForSingleObject(processHandle.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the helper ended on its own";
        ASSERT_TRUE(::TerminateProcess(processHandle.get(), 9));
        // TerminateProcess only starts the termination. The file is looked at after the process is
        // gone and its handles are closed.
        ASSERT_EQ(::WaitForSingleObject(processHandle.get(), INFINITE), WAIT_OBJECT_0);

        // Has to come before ReadAllSettings: a read of a missing file would create it with
        // first-run values and hide that the save had lost it.
        ASSERT_TRUE(FileExists(path)) << "after kill " << kill;
        const AllSettings now = ReadAllSettings();
        if (now == a) {
            ++sawA;
        } else if (now == b) {
            ++sawB;
        } else {
            FAIL() << "after kill " << kill << " setting.ini holds neither set:\n"
                   << ReadFileBytes(path);
        }
    }
    // Each kill inside a save leaves the temporary copy that the save was working on.
    const size_t killedMidSave = FolderEntries(sandbox.dataDir()).size() - 1;
    std::cout << "set A found " << sawA << " times, set B " << sawB << " times; " << killedMidSave
              << " kills landed inside a save\n";
    // Without one such kill the checks above would have seen finished saves only and proved
    // nothing about interrupted ones.
    EXPECT_GT(killedMidSave, 0u) << "no kill landed inside a save";
}

}  // namespace
}  // namespace tarmikon
