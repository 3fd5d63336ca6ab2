#include "upload/services/first_group.h"

#include <gtest/gtest.h>

#include <string>

namespace tarmikon {
namespace {

using namespace std::string_literals;

struct Case {
    std::string pattern;
    std::string text;
    std::string group;
};

void ExpectGroups(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(FirstGroup(c.pattern, c.text), c.group)
            << "pattern [" << c.pattern << "] text [" << c.text << "]";
    }
}

TEST(FirstGroup, FollowsThePatternRules) {
    ExpectGroups({
        // The leftmost match wins; the lazy group ends at the first closing tag.
        {R"p(\[IMG\](.*?)\[/IMG\])p", "[IMG]a[/IMG] [IMG]b[/IMG]", "a"},
        // "." takes CR and LF, so the group runs across lines.
        {R"p(\[IMG\](.*?)\[/IMG\])p", "[IMG]a\r\nb[/IMG]", "a\r\nb"},
        {R"p(\[IMG\](.*?)\[/IMG\])p", "no tag here", ""},
        {R"p(\[IMG\](.*?)\[/IMG\])p", "[IMG][/IMG]", ""},
        {R"p(\[IMG\](.*?)\[/IMG\])p", "[img]a[/img]", ""},  // case-sensitive
        // The text ends at its first NUL.
        {R"p(\[IMG\](.*?)\[/IMG\])p", "[IMG]a\0[/IMG]"s, ""},
        {R"p(\[IMG\](.*?)\[/IMG\])p", "[IMG]a[/IMG]\0[IMG]b[/IMG]"s, "a"},
        // The earliest start wins over a shorter match that starts later.
        {"a(.*?)b", "xa1a2b", "1a2"},
        // An unescaped dot is any byte, an escaped one only a dot.
        {R"p(x(.)y)p", "x.y", "."},
        {R"p(x(.)y)p", "x\ny", "\n"},
        {R"p((.*?)\.html)p", "page-html page.html", "page-html page"},
        // A lazy repetition of a literal takes as few as lets the rest match, none at the end.
        {"a(b*?)c", "abbbc xac", "bbb"},
        {"a(b*?)", "abbb", ""},
        {"(.*?)", "abc", ""},
        {"(.*?)x", "abcx", "abc"},
        {"a(.*?)", "zab", ""},
        // Bytes, not characters: one "." is one byte of a two-byte UTF-8 letter.
        {"<(.)>", "<\xd0\x96>", ""},
        {"<(..)>", "<\xd0\x96>", "\xd0\x96"},
        {"\xd0(.)", "\xd0\x96", "\x96"},
        // Group 1 is the first opening parenthesis; no group gives the empty text.
        {"(a)(b)", "ab", "a"},
        {"((a)b)", "xab", "ab"},
        {"(a(b))c", "abc", "ab"},
        {"()b", "ab", ""},
        {"abc", "abc", ""},
        // Every other character stands for itself.
        {R"p(<a href="(.*?)">)p", R"p(<a href='x'><a href="y">)p", "y"},
        {R"p(\(\*\?\)(.*?)\\)p", R"p(=(*?)abc\)p", "abc"},
    });
}

TEST(FirstGroup, CutsTheClientValuesOutOfRealisticReplies) {
    const std::string refresh = "Refresh: 0;url=(.*?)\\.html";
    const std::string headers =
        "HTTP/1.1 200 OK\r\nDate: Fri, 19 Jun 2009 14:05:09 GMT\r\nServer: Apache\r\n"
        "Refresh: 0;url=http://ipicture.example/Upload/view/1f3a.html\r\n"
        "Content-Type: text/html; charset=windows-1251\r\n";
    const std::string fastpic_page =
        "<ul>\r\n<li><input type=\"text\" size=\"85\" value=\"http://i.fastpic.example/big/"
        "2009/0619/ab/cd.png\"></li>\r\n<li><input type=\"text\" size=\"85\" "
        "value=\"[IMG]x[/IMG]\"></li>\r\n</ul>";
    const std::string radikal_page =
        "<input type=\"hidden\" id=\"url3res\" value=\"http://r.example/t.png\" />\r\n"
        "<input id=\"url4res\" type=\"hidden\" value=\"http://r.example/wrong.png\" />\r\n"
        "<input type=\"hidden\" id=\"url4res\" value=\"http://r.example/u/a.png\" />";
    const std::string imageshack_auth =
        "{status:true,userid:42,\r\nid:7331,myimages:'9f86d081',username:'ivan'}";
    ExpectGroups({
        {refresh, headers, "http://ipicture.example/Upload/view/1f3a"},
        {refresh, "Refresh: 0;url=view/1f3a.html\r\n", "view/1f3a"},
        // Another form of the refresh line is not recognised.
        {refresh, "refresh: 0;url=view/a.html\r\n", ""},
        {refresh, "Refresh: 0; url=view/a.html\r\n", ""},
        {refresh, "Refresh: 1;url=view/a.html\r\n", ""},
        // Without ".html" on its own line the group runs on to the next one.
        {refresh, "Refresh: 0;url=/view/a\r\nLink: </s.html>\r\n", "/view/a\r\nLink: </s"},
        {R"p(size="85" value="(.*?)">)p",
         "<td><input type=\"text\" size=\"85\" value=\"http://ipicture.example/i/a.png?x=1&amp;y"
         "\"></td>",
         "http://ipicture.example/i/a.png?x=1&amp;y"},
        {R"p(size="85" value="(.*?)"></li>)p", fastpic_page,
         "http://i.fastpic.example/big/2009/0619/ab/cd.png"},
        // A first value not closed by "></li>" makes the group run on to the next such place.
        {R"p(size="85" value="(.*?)"></li>)p",
         "<input size=\"85\" value=\"a\"><br>\r\n<li><input size=\"85\" value=\"b\"></li>",
         "a\"><br>\r\n<li><input size=\"85\" value=\"b"},
        {R"p(size="85" value="(.*?)"></li>)p", "<input size=\"85\" value=\"a\">", ""},
        {R"p(readonly="readonly" value="(.*?)" />)p",
         "<input type=\"text\" readonly=\"readonly\" value=\"http://habreffect.example/f/1.png\" "
         "/>",
         "http://habreffect.example/f/1.png"},
        {R"p(readonly="readonly" value="(.*?)" />)p", "readonly=\"readonly\" value=\"a\"/> b\" />",
         "a\"/> b"},
        {R"p(<input type="hidden" id="url4res" value="(.*?)")p", radikal_page,
         "http://r.example/u/a.png"},
        // ImageShack sign-in values: the first "id:", even at the end of a longer key.
        {"id:(.*?),", imageshack_auth, "42"},
        {"id:(.*?),", "{id:73\r\n31,x}", "73\r\n31"},
        {"myimages:'(.*?)'", imageshack_auth, "9f86d081"},
        {"username:'(.*?)'", imageshack_auth, "ivan"},
        {"username:'(.*?)'", "{status:false}", ""},
    });
}

TEST(FirstGroup, RejectsPatternsOutsideTheGrammar) {
    const std::string bad[] = {
        "a*",  "*?a", "(*?)", "a*?*?", "(a)*?",  "a+",   "a?",   "a??",     "[ab]",  "a{2}",
        "a}",  "a]",  "a|b",  "^a",    "a$",     "(a",   "a)",   "((a)",    "(?:a)", "\\d",
        "\\1", "\\",  "a\\",  "\\ ",   "\\\xd0", "a*?+", "(.*?", "x(.*)?y",
    };
    for (const std::string& pattern : bad) {
        try {
            FirstGroup(pattern, "aaa");
            ADD_FAILURE() << "accepted [" << pattern << "]";
        } catch (const PatternError& e) {
            EXPECT_NE(std::string(e.what()).find("at offset"), std::string::npos) << e.what();
        }
    }
}

// A reply of 16 MiB: the matcher has to get through it without a match, with the constant
// stack of a non-recursive simulation, and still find a link that stands at its very end.
TEST(FirstGroup, HandlesASixteenMebibyteReply) {
    constexpr std::size_t kSize = 16u << 20;
    std::string html;
    html.reserve(kSize + 128);
    const std::string row =
        "<tr><td class=\"size\">85</td><td><a href=\"/view/a.html\">value=\"x\"</a></td></tr>\r\n";
    while (html.size() < kSize) {
        html += row;
    }
    const std::string patterns[] = {
        R"p(size="85" value="(.*?)">)p",
        R"p(size="85" value="(.*?)"></li>)p",
        R"p(readonly="readonly" value="(.*?)" />)p",
        R"p(<input type="hidden" id="url4res" value="(.*?)")p",
        R"p(\[IMG\](.*?)\[/IMG\])p",
        "Refresh: 0;url=(.*?)\\.html",
    };
    for (const std::string& pattern : patterns) {
        EXPECT_EQ(FirstGroup(pattern, html), "") << pattern;
    }

    // The opening text early and no closing text: the lazy group runs to the end.
    const std::string open = "<input size=\"85\" value=\"" + html;
    EXPECT_EQ(FirstGroup(R"p(size="85" value="(.*?)"></li>)p", open), "");
    // A text made only of the pattern's first byte, and one of its repeated opening text.
    EXPECT_EQ(FirstGroup(R"p(size="85" value="(.*?)">)p", std::string(kSize, 's')), "");
    std::string near_misses;
    while (near_misses.size() < kSize) {
        near_misses += "[IMG]x[/IM";
    }
    EXPECT_EQ(FirstGroup(R"p(\[IMG\](.*?)\[/IMG\])p", near_misses), "");
    // The link at the very end is still found.
    EXPECT_EQ(FirstGroup(R"p(\[IMG\](.*?)\[/IMG\])p", near_misses + "[IMG]end[/IMG]"),
              near_misses.substr(5) + "[IMG]end");
    EXPECT_EQ(FirstGroup(R"p(size="85" value="(.*?)">)p", html + "size=\"85\" value=\"end\">"),
              "end");
}

}  // namespace
}  // namespace tarmikon
