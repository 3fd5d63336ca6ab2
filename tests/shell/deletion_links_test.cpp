// deletion.txt as the history window reads it.

#include "shell/deletion_links.h"

#include <gtest/gtest.h>

namespace tarmikon {
namespace {

TEST(DeletionLinks, MapsEachLinkToItsDeletionLink) {
    const std::vector<std::string> lines = {
        "https://i.example.net/a.png\thttps://i.example.net/delete/a?key=1",
        "no tab here",
        "\thttps://x/only-deletion",
        "https://x/only-link\t",
        "https://i.example.net/b.png\thttps://x/first",
        "https://i.example.net/b.png\thttps://x/second",
        "https://i.example.net/c.png\thttps://x/with\ta tab",
    };
    const std::map<std::string, std::string> expected = {
        {"https://i.example.net/a.png", "https://i.example.net/delete/a?key=1"},
        {"https://i.example.net/b.png", "https://x/second"},
        {"https://i.example.net/c.png", "https://x/with\ta tab"},
    };
    EXPECT_EQ(DeletionLinks(lines), expected);
    EXPECT_TRUE(DeletionLinks({}).empty());
}

}  // namespace
}  // namespace tarmikon
