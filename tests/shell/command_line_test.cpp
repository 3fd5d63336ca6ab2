// The command line of tarmikon.exe, and the forms in which a second start hands it over to the
// running copy and gets an upload's result back (outside input: only these forms are taken).

#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace tarmikon {
namespace {

using Kind = ProgramCommand::Kind;

// Each command is compared whole, so a field that should stay empty is checked too. An empty
// argument list must give a default-made command.
TEST(CommandLine, TakesTheThreeForms) {
    // An argument without an option counts as an import when it ends in .sxcu, in either letter
    // case; host.json needs --import. The last row puts --to before --upload, so the order of the
    // options must not matter.
    const struct {
        std::vector<std::string> arguments;
        ProgramCommand command;
    } kCases[] = {
        {{}, {}},
        {{"C:\\dl\\host.sxcu"}, {Kind::Import, "C:\\dl\\host.sxcu", ""}},
        {{"HOST.SXCU"}, {Kind::Import, "HOST.SXCU", ""}},
        {{"--import", "host.json"}, {Kind::Import, "host.json", ""}},
        {{"--upload", "shot.png"}, {Kind::Upload, "shot.png", ""}},
        {{"--upload", "shot.png", "--to", "fastpic.ru"}, {Kind::Upload, "shot.png", "fastpic.ru"}},
        {{"--to", "Мой хост", "--upload", "снимок.jpg"}, {Kind::Upload, "снимок.jpg", "Мой хост"}},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ParseCommandLine(c.arguments), c.command) << testing::PrintToString(c.arguments);
    }
}

// A refusal is a CommandLineError whose text holds the usage; an exception of another type escapes
// the catch and fails the test.
TEST(CommandLine, RefusesAnythingElseWithTheUsage) {
    const std::vector<std::string> kRefused[] = {
        {"shot.png"},
        {"--help"},
        {"--upload"},
        {"--upload", ""},
        {"--upload", "a.png", "--to"},
        {"--to", "fastpic.ru"},
        {"--import", "a.sxcu", "--to", "fastpic.ru"},
        {"--upload", "a.png", "--upload", "b.png"},
        {"--upload", "a.png", "--import", "b.sxcu"},
        {"--upload", "a.png", "--to", "x", "--to", "y"},
        {"a.sxcu", "b.sxcu"},
    };
    for (const auto& arguments : kRefused) {
        try {
            ParseCommandLine(arguments);
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "taken: " << testing::PrintToString(arguments);
        } catch (const CommandLineError& error) {
            EXPECT_NE(std::string(error.what()).find("Использование:"), std::string::npos);
        }
    }
}

TEST(HandOver, ComesBackAsItWasSent) {
    const HandOver kHandOvers[] = {
        {{}, 0},
        {{Kind::Import, "C:\\Пользователи\\a.sxcu", ""}, 0},
        {{Kind::Upload, "C:\\shot.png", "ipicture.ru → 127.0.0.1:52179"}, 0x1234ABCD},
    };
    for (const HandOver& handOver : kHandOvers) {
        EXPECT_EQ(DecodeHandOver(EncodeHandOver(handOver)), handOver);
    }
    // An outcome's text may be empty or hold a line break, unlike a file name in a hand-over,
    // which is refused with one.
    const UploadOutcome kOutcomes[] = {{true, "http://127.0.0.1:8005/1.png"},
                                       {false, "Ошибка: нет связи с 127.0.0.1\nстрока"},
                                       {false, ""}};
    for (const UploadOutcome& outcome : kOutcomes) {
        EXPECT_EQ(DecodeUploadOutcome(EncodeUploadOutcome(outcome)), outcome);
    }
}

TEST(HandOver, TakesNothingButItsOwnForm) {
    using namespace std::string_literals;
    // Fields are separated by NUL bytes, which the s suffix keeps in the string. An octal escape
    // takes at most three digits, so \0000 is a NUL followed by the digit 0: the start rows that
    // end so have 0 as their last field. In the oversized row the digits alone number
    // kMostHandOverBytes, so the text before them takes it over that size.
    const std::string kRefused[] = {
        "",
        "Tarmikon.HandOver.1"s,
        "Tarmikon.HandOver.2\0start\0\0\0000"s,
        "Tarmikon.HandOver.1\0start\0\0\0"s,             // no reply window
        "Tarmikon.HandOver.1\0start\0\0\0000\0extra"s,   // a field too many
        "Tarmikon.HandOver.1\0delete\0a\0\0000"s,        // no such kind
        "Tarmikon.HandOver.1\0upload\0\0\0000"s,         // no file
        "Tarmikon.HandOver.1\0start\0a.png\0\0000"s,     // a file where none belongs
        "Tarmikon.HandOver.1\0import\0a.sxcu\0x\0000"s,  // --to with an import
        "Tarmikon.HandOver.1\0upload\0a\r\nb\0\0000"s,   // a line break in a file name
        "Tarmikon.HandOver.1\0upload\0a\xff\0\0000"s,    // not UTF-8
        "Tarmikon.HandOver.1\0upload\0a\0\0-1"s,         // not a window
        "Tarmikon.HandOver.1\0upload\0a\0\0" + std::string(kMostHandOverBytes, '1'),
        "Tarmikon.Result.1\0000\0http://x"s,
    };
    for (const std::string& bytes : kRefused) {
        EXPECT_FALSE(DecodeHandOver(bytes)) << testing::PrintToString(bytes);
    }
    // The field after the tag is 2, which is no valid outcome; the next check feeds a well-formed
    // hand-over to the outcome decoder, as the last row above does the reverse.
    EXPECT_FALSE(DecodeUploadOutcome("Tarmikon.Result.1\0002\0x"s));
    EXPECT_FALSE(DecodeUploadOutcome("Tarmikon.HandOver.1\0upload\0a\0\0000"s));
}

}  // namespace
}  // namespace tarmikon
