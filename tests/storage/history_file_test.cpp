/*
 * Checks the history file on disk byte for byte, and the text of a new history line. AppendHistory
 * takes no path, so it meets path_ only because the fixture's sandbox points APPDATA at a fresh
 * folder; ReadHistory and WriteHistory are handed path_ itself. The file tests prepare or inspect
 * raw bytes with helpers that bypass the history functions, so a mistake shared by reader and
 * writer would still show. The last test needs no sandbox: it compares a generated line with
 * stamps taken around the call.
 */
#include "storage/history_file.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "storage/app_data_sandbox.h"
#include "storage/history_text.h"
#include "storage/local_time_text.h"
#include "storage/settings_store.h"
#include "win32/win32_util.h"

namespace tarmikon {
namespace {

using Lines = std::vector<std::string>;
using testing::AppDataSandbox;
using testing::FileExists;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

class HistoryFile : public ::testing::Test {
  protected:
    AppDataSandbox sandbox_;
    // Built from sandbox_, so it must stay declared after it: members are initialised in the order
    // of declaration.
    const std::string path_ = sandbox_.dataDir() + "history.txt";
};

TEST_F(HistoryFile, FirstAppendCreatesTheFileWithOneLine) {
    // The sandbox makes only its root, so the data folder below it is still absent here.
    ASSERT_FALSE(testing::FolderExists(sandbox_.dataDir()));
    AppendHistory("d / t | http://x/1.png");  // also creates the data folder
    EXPECT_EQ(ReadFileBytes(path_), "d / t | http://x/1.png\r\n");
    AppendHistory("d / t | ");  // an empty link is still a line
    EXPECT_EQ(ReadHistory(path_), (Lines{"d / t | http://x/1.png", "d / t | "}));
}

TEST_F(HistoryFile, AppendFollowsALastLineWithoutBreak) {
    // Called for its effect on disk: WriteFileBytes can create a file but not the folder it lies
    // in.
    AppDataDir();
    WriteFileBytes(path_, "A\r\nedited by hand");
    AppendHistory("B");
    // The append puts no break before its text, so "edited by hand" and "B" become one line.
    EXPECT_EQ(ReadFileBytes(path_), "A\r\nedited by handB\r\n");
    EXPECT_EQ(ReadHistory(path_), (Lines{"A", "edited by handB"}));
}

TEST_F(HistoryFile, ClearingLeavesZeroBytesAndTheNextAppendIsTheFirstLine) {
    AppendHistory("old 1");
    AppendHistory("old 2");
    WriteHistory(path_, {});
    // Clearing empties the file but keeps it, so the read below gives no lines instead of raising
    // the error for a missing file.
    ASSERT_TRUE(FileExists(path_));
    EXPECT_EQ(ReadFileBytes(path_), "");
    EXPECT_EQ(ReadHistory(path_), Lines{});
    AppendHistory("new");
    EXPECT_EQ(ReadFileBytes(path_), "new\r\n");
}

TEST_F(HistoryFile, ReadsEveryLineEndAndKeepsBytes) {
    AppDataDir();
    // CR, LF and CR LF endings, a last line without break, an ANSI (1251) byte string.
    WriteFileBytes(path_, "A\rB\nC\r\n\r\n\xC3\xEE\xF2\xEE\xE2\xEE!\r\nlast");
    // CR LF counts as one break: in "C\r\n\r\n" the first pair ends C and the second ends an empty
    // line. The closing "last" counts without a break.
    EXPECT_EQ(ReadHistory(path_), (Lines{"A", "B", "C", "", "\xC3\xEE\xF2\xEE\xE2\xEE!", "last"}));
    WriteHistory(path_, {"x", "", "\xFF\x80"});
    EXPECT_EQ(ReadFileBytes(path_), "x\r\n\r\n\xFF\x80\r\n");
}

TEST_F(HistoryFile, ReadingAMissingFileRaisesTheFileError) {
    AppDataDir();
    // Caught by hand, not with EXPECT_THROW, because the code and the message are examined too.
    try {
        ReadHistory(path_);
        ADD_FAILURE() << "read a missing file";
    } catch (const Win32Error& error) {
        EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_THAT(error.what(), ::testing::HasSubstr(path_));
    }
}

// Another operation holds the file open as the appender or the reader does. The operations that
// would write meanwhile fail with the sharing error, naming the file, and change nothing.
TEST_F(HistoryFile, OperationsThatMeetDoNotInterleave) {
    struct Case {
        const char* holder;
        DWORD access;
        DWORD share;
        bool readAllowed;
    };
    // Windows checks sharing in both directions. Neither holder shares writing, so writers are
    // refused; the appender does share reading, yet ReadHistory is still expected to fail against
    // its open write handle.
    const Case cases[] = {
        {"appender", GENERIC_WRITE, FILE_SHARE_READ, false},
        {"reader", GENERIC_READ, FILE_SHARE_READ, true},
    };
    const std::pair<const char*, std::function<void()>> writers[] = {
        {"AppendHistory", [] { AppendHistory("intruder"); }},
        {"WriteHistory", [this] { WriteHistory(path_, {"intruder"}); }},
    };
    AppDataDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        // Resets the content, since the appender round leaves a third line behind.
        WriteHistory(path_, {"one", "two"});
        {
            UniqueFile holder(::CreateFileA(path_.c_str(), c.access, c.share, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder);
            DWORD written = 0;
            // A new handle starts at offset 0, where the write would overwrite "one".
            if (c.access == GENERIC_WRITE) {  // the held appender writes half of its line
                ::SetFilePointer(holder.get(), 0, nullptr, FILE_END);
                ASSERT_TRUE(::WriteFile(holder.get(), "three, first", 12, &written, nullptr));
            }
            for (const auto& [name, write] : writers) {
                try {
                    write();
                    ADD_FAILURE() << name << " got in";
                } catch (const Win32Error& error) {
                    EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << name;
                    EXPECT_THAT(error.what(), ::testing::HasSubstr(path_));
                    EXPECT_THAT(error.what(),
                                ::testing::HasSubstr(SystemErrorText(ERROR_SHARING_VIOLATION)));
                }
            }
            if (c.readAllowed) {
                EXPECT_EQ(ReadHistory(path_), (Lines{"one", "two"}));
            } else {
                EXPECT_THROW(ReadHistory(path_), Win32Error);
            }
            if (c.access == GENERIC_WRITE) {
                ASSERT_TRUE(::WriteFile(holder.get(), " half\r\n", 7, &written, nullptr));
            }
        }
        // The two writes of 12 and 7 bytes must join into one unbroken line, and "intruder" must
        // appear nowhere. The holder is closed by now, so reading works in both rounds.
        const Lines after = c.access == GENERIC_WRITE ? Lines{"one", "two", "three, first half"}
                                                      : Lines{"one", "two"};
        EXPECT_EQ(ReadHistory(path_), after);
    }
}

// The user's short date and time of `time`, as the system formats them, in the ANSI code page
// of the history file.
struct Stamp {
    std::string date, time;
};
Stamp SystemStamp(const SYSTEMTIME& time) {
    wchar_t date[128] = {}, clock[128] = {};
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one.
    EXPECT_GT(::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 128), 0);
    EXPECT_GT(::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, 128), 0);
    const auto ansi = [](const wchar_t* text) {
        char bytes[256] = {};
        ::WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
        return std::string(bytes);
    };
    return {ansi(date), ansi(clock)};
}

TEST(HistoryLine, IsDateSlashTimeBarLink) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // The clock may tick while the line is made, so a stamp from either side of the call is
    // accepted.
    const Stamp before = SystemStamp(now);
    const std::string line = MakeHistoryLine("http://host/a.png");
    ::GetLocalTime(&now);
    const Stamp after = SystemStamp(now);

    const std::vector<std::string> halves = SplitString(" | ", line);
    ASSERT_EQ(halves.size(), 2u) << line;
    EXPECT_EQ(halves[1], "http://host/a.png");
    const std::vector<std::string> stamp = SplitString(" / ", halves[0]);
    ASSERT_EQ(stamp.size(), 2u) << line;
    EXPECT_FALSE(stamp[0].empty());
    EXPECT_FALSE(stamp[1].empty());
    EXPECT_THAT(stamp[0], ::testing::AnyOf(before.date, after.date));
    EXPECT_THAT(stamp[1], ::testing::AnyOf(before.time, after.time));
    // Two digits fit short and long years alike: for 2025, "25" is found in both "25" and "2025".
    EXPECT_NE(stamp[0].find(std::to_string(now.wYear % 100)), std::string::npos) << line;
    std::string link;
    ASSERT_TRUE(ExtractHistoryLink(line, link));
    EXPECT_EQ(link, "http://host/a.png");
}

}  // namespace
}  // namespace tarmikon
