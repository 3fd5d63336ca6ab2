/*
 * Pins the exact results of cutting history text into pieces and lines and of joining lines again.
 * The round trip at the end ties splitting and joining together, so a change to one has to agree
 * with the other.
 */
#include "storage/history_text.h"

#include <gtest/gtest.h>

namespace tarmikon {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitString, FollowsTheSeparatorTable) {
    struct Case {
        std::string text;
        Pieces pieces;
    };
    // A separator closes the piece before it, so a trailing one adds nothing: "A | " gives one
    // piece, while " | B" keeps the empty piece in front.
    const Case cases[] = {
        {"A", {"A"}},
        {"A | B | C", {"A", "B", "C"}},
        {"A | ", {"A"}},
        {" | B", {"", "B"}},
        {"A |  | B", {"A", "", "B"}},
        {" | ", {""}},
        {"", {}},
        {"A |B", {"A |B"}},  // compares the whole separator, byte for byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitString(" | ", c.text), c.pieces) << "text: [" << c.text << "]";
    }
}

TEST(ExtractHistoryLink, TakesTheSecondPiece) {
    std::string link;
    ASSERT_TRUE(ExtractHistoryLink("19.06.2009 / 14:05:09 | http://x/a.png", link));
    EXPECT_EQ(link, "http://x/a.png");
    // A " | " inside the link cuts it short: of the three pieces here only the middle one is
    // returned.
    ASSERT_TRUE(ExtractHistoryLink("d / t | http://x/?a | b", link));
    EXPECT_EQ(link, "http://x/?a");
    // An empty link leaves the line ending in " | ": there is no second piece.
    EXPECT_FALSE(ExtractHistoryLink("19.06.2009 / 14:05:09 | ", link));
    EXPECT_FALSE(ExtractHistoryLink("", link));
}

TEST(SplitHistoryLines, AcceptsEveryLineEnd) {
    EXPECT_EQ(SplitHistoryLines(""), Pieces{});
    EXPECT_EQ(SplitHistoryLines("A\r\nB\r\n"), (Pieces{"A", "B"}));
    EXPECT_EQ(SplitHistoryLines("A\rB\nC"), (Pieces{"A", "B", "C"}));
    EXPECT_EQ(SplitHistoryLines("A\r\n\r\nB"), (Pieces{"A", "", "B"}));
    EXPECT_EQ(SplitHistoryLines("A\n\rB"), (Pieces{"A", "", "B"}));  // LF then a lone CR
    EXPECT_EQ(SplitHistoryLines("\r\n"), (Pieces{""}));
    EXPECT_EQ(SplitHistoryLines("A\r"), (Pieces{"A"}));
}

TEST(JoinHistoryLines, EndsEveryLineWithCrLf) {
    EXPECT_EQ(JoinHistoryLines({}), "");
    EXPECT_EQ(JoinHistoryLines({"A", "", "B"}), "A\r\n\r\nB\r\n");
    // The empty middle line survives because it gets a CR LF of its own.
    EXPECT_EQ(SplitHistoryLines(JoinHistoryLines({"A", "", "B"})), (Pieces{"A", "", "B"}));
}

}  // namespace
}  // namespace tarmikon
