#include "upload/http/cookie_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tarmikon {
namespace {

constexpr std::int64_t kStart = 1'600'000'000;

// A store whose clock the test moves.
struct ClockedStore {
    std::int64_t now = kStart;
    CookieStore store{[this] { return now; }};
};

TEST(CookieStore, AcceptsOnlyDomainsTheHostBelongsTo) {
    struct Case {
        std::string host;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"x.com", "a=1", true},
        {"a.x.com", "a=1; domain=x.com", true},
        {"a.x.com", "a=1; Domain=.x.com", true},
        {"b.a.x.com", "a=1; domain=x.com", true},
        {"x.com", "a=1; domain=.x.com", true},
        {"A.X.COM", "a=1; domain=x.com", true},
        {"x.com", "a=1; domain=a.x.com", false},  // not the host's own domain
        {"other.com", "a=1; domain=x.com", false},
        {"evil-x.com", "a=1; domain=x.com", false},  // the tail is no label boundary
        {"x.com.evil.net", "a=1; domain=x.com", false},
        {"x.com", "a=1; domain=com", false},  // one label: every .com host
        // Public suffixes: only the host that is one may set a cookie for it (for itself).
        {"a.example.co.uk", "uk=1; Domain=.co.uk", false},
        {"a.example.co.uk", "a=1; Domain=example.co.uk", true},
        {"co.uk", "a=1; domain=co.uk", true},
        {"co.uk", "a=1", true},
        {"x.github.io", "a=1; domain=github.io", false},  // the list's private section
        {"b.x.github.io", "a=1; domain=x.github.io", true},
        {"a.b.kawasaki.jp", "a=1; domain=b.kawasaki.jp", false},       // a wildcard rule
        {"a.city.kawasaki.jp", "a=1; domain=city.kawasaki.jp", true},  // its exception
        {"a.example.test", "a=1; domain=test", false},  // an unlisted top-level domain
        // A trailing dot names the same host; it does not get a domain past the rules above.
        {"a.example.test.", "a=1; Domain=test.", false},
        {"a.example.co.uk.", "a=1; Domain=co.uk.", false},
        {"a.example.test.", "a=1; Domain=example.test.", true},
        {"a.example.test", "a=1; Domain=example.test.", true},
        {"x.com.", "a=1", true},
        {"x.com", "a=1; domain=x..com", false},  // an empty label
        {"x.com", "a=1; domain=..x.com", false},
        {"x.com", "a=1; domain=x.com..", false},
        // Name and value together up to 4096 bytes.
        {"x.com", "n=" + std::string(4095, 'v'), true},
        {"x.com", "n=" + std::string(4096, 'v'), false},
        {"x.com", std::string(4096, 'n') + "=", true},
        {"localhost", "a=1", true},
        {"localhost", "a=1; domain=localhost", true},
        {"10.0.0.1", "a=1", true},
        {"10.0.0.1", "a=1; domain=10.0.0.1", true},
        {"10.0.0.1", "a=1; domain=0.0.1", false},
        {"1.10.0.0.1", "a=1; domain=10.0.0.1", false},
        {".example.com", "a=1; path=/;", true},  // added by hand with a dotted host
        {".example.com", "a=1; domain=other.com", false},
        {"x.com", "novalue", false},  // no "=": not a cookie
        {"x.com", "=1", false},       // no name
        {"x.com", "a=b\r\nX-Injected: 1", false},
        {"x.com", "a=\x01", false},
        {"x.com", "", false},
    };
    for (const Case& c : cases) {
        CookieStore store;
        store.Add(c.text, c.host);
        EXPECT_EQ(store.Snapshot().size(), c.accepted ? 1u : 0u)
            << "host " << c.host << ", text [" << c.text << "]";
    }
}

TEST(CookieStore, SendsOnLabelBoundariesOnly) {
    CookieStore store;
    store.Add("site=1; domain=x.com", "www.x.com");
    store.Add("hand=2; path=/;", ".example.com");
    store.Add("ip=3", "10.0.0.1");
    store.Add("suffix=4; domain=co.uk.", "co.uk");  // the public suffix's own host cookie
    store.Add("local=5", "localhost");              // one label: a public suffix too
    store.Add("dotted=6; domain=example.test.", "a.example.test.");
    store.Add("uk=7; domain=.co.uk", "a.example.co.uk");  // refused
    struct Case {
        std::string host;
        std::string field;
    };
    const Case cases[] = {
        {"x.com", "site=1"},
        {"a.x.com", "site=1"},
        {"WWW.X.COM", "site=1"},
        {"x.com.", "site=1"},
        {"a.x.com.", "site=1"},
        {"evil-x.com", ""},
        {"x.com.evil.net", ""},
        {"upload.example.com", "hand=2"},
        {"example.com", "hand=2"},
        {"notexample.com", ""},
        {"10.0.0.1", "ip=3"},
        {"110.0.0.1", ""},
        {"10.0.0.10", ""},
        {"co.uk", "suffix=4"},
        {"co.uk.", "suffix=4"},
        {"evil.co.uk", ""},
        {"localhost", "local=5"},
        {"a.localhost", ""},
        {"example.test", "dotted=6"},
        {"b.example.test.", "dotted=6"},
        {"evil.test.", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.CookieField(c.host, "/"), c.field) << c.host;
    }
}

TEST(CookieStore, ReadsTheAttributes) {
    const std::optional<Cookie> cookie =
        ParseCookie(" id = abc ; Path=\"/up\"; DOMAIN=.X.com; secure; HttpOnly; Comment=c", kStart);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->name, "id");
    EXPECT_EQ(cookie->value, "abc");
    EXPECT_EQ(cookie->path, "/up");
    EXPECT_EQ(cookie->domain, "x.com");
    EXPECT_TRUE(cookie->secure);
    EXPECT_FALSE(cookie->expires);
    ASSERT_EQ(cookie->otherAttributes.size(), 2u);
    EXPECT_EQ(cookie->otherAttributes[0].first, "HttpOnly");
    EXPECT_EQ(cookie->otherAttributes[1], (std::pair<std::string, std::string>{"Comment", "c"}));

    EXPECT_EQ(ParseCookie("a=b; path=", kStart)->path, "/");
    EXPECT_EQ(ParseCookie("a=b=c", kStart)->value, "b=c");  // the name ends at the first "="
    EXPECT_EQ(ParseCookie("a=b; Domain=.X.Com.", kStart)->domain, "x.com");
}

TEST(CookieStore, KeepsAttributesSmall) {
    // An attribute value over 1024 bytes is ignored; the rest are kept up to 1024 bytes in all.
    const std::string long1025(1025, 'p');
    const std::optional<Cookie> cookie = ParseCookie(
        "a=1; path=/" + long1025 + "; domain=" + long1025 + ".com; X=" + long1025 +
            "; Y=" + std::string(1000, 'y') + "; Z=" + std::string(30, 'z') + "; HttpOnly",
        kStart);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->path, "/");
    EXPECT_EQ(cookie->domain, "");
    ASSERT_EQ(cookie->otherAttributes.size(), 2u);  // Y (1001 bytes) and HttpOnly; Z is over
    EXPECT_EQ(cookie->otherAttributes[0].first, "Y");
    EXPECT_EQ(cookie->otherAttributes[1].first, "HttpOnly");
    const std::optional<Cookie> exact = ParseCookie("a=1; path=/" + std::string(1023, 'p'), kStart);
    EXPECT_EQ(exact->path.size(), 1024u);
}

// "domain:name" of each cookie, in the order of the store.
std::vector<std::string> NamesOf(const std::vector<Cookie>& cookies) {
    std::vector<std::string> names;
    for (const Cookie& cookie : cookies) {
        names.push_back(cookie.domain + ":" + cookie.name);
    }
    return names;
}

TEST(CookieStore, KeepsAtMostFiftyCookiesPerDomainOldestDroppedFirst) {
    ClockedStore clocked;
    CookieStore& store = clocked.store;
    for (int i = 0; i < 50; ++i) {
        store.Add(
            "c" + std::to_string(i) + "=" + std::to_string(i) + (i == 30 ? "; max-age=10" : ""),
            "x.com");
    }
    store.Add("other=1", "a.x.com");  // a domain of its own: counted apart
    store.Add("c0=new", "x.com");     // replaced in its place: keeps its age
    ASSERT_EQ(store.Snapshot().size(), 51u);

    store.Add("c50=50", "x.com");  // the oldest, c0, makes room
    std::vector<std::string> names = NamesOf(store.Snapshot());
    ASSERT_EQ(names.size(), 51u);
    EXPECT_EQ(names.front(), "x.com:c1");
    EXPECT_EQ(names[49], "x.com:c50");
    EXPECT_EQ(names.back(), "a.x.com:other");

    clocked.now += 10;  // c30 has expired: it goes before any live cookie
    store.Add("c51=51", "x.com");
    names = NamesOf(store.Snapshot());
    ASSERT_EQ(names.size(), 51u);
    EXPECT_EQ(names.front(), "x.com:c1");
    EXPECT_EQ(std::count(names.begin(), names.end(), "x.com:c30"), 0);

    // Deleting a cookie that is not there takes no room from the others.
    store.Add("never=; max-age=0", "x.com");
    EXPECT_EQ(NamesOf(store.Snapshot()), names);
}

TEST(CookieStore, KeepsAtMost3000CookiesOldestDroppedFirst) {
    CookieStore store;
    for (int d = 0; d < 60; ++d) {
        for (int i = 0; i < 50; ++i) {
            store.Add("c" + std::to_string(i) + "=1", "d" + std::to_string(d) + ".com");
        }
    }
    store.Add("c0=2", "d0.com");  // replaced: still the oldest
    ASSERT_EQ(store.Snapshot().size(), kMaxCookies);
    store.Add("late=1", "new.com");
    std::vector<Cookie> cookies = store.Snapshot();
    ASSERT_EQ(cookies.size(), kMaxCookies);
    EXPECT_EQ(NamesOf(cookies).front(), "d0.com:c1");
    EXPECT_EQ(NamesOf(cookies).back(), "new.com:late");

    // The last cookie of the oldest domain goes with its group.
    for (int i = 2; i < 51; ++i) {
        store.Add("more" + std::to_string(i) + "=1", "new.com");
    }
    cookies = store.Snapshot();
    ASSERT_EQ(cookies.size(), kMaxCookies);
    EXPECT_EQ(NamesOf(cookies).front(), "d1.com:c0");
    EXPECT_EQ(store.CookieField("d0.com", "/"), "");
    EXPECT_EQ(store.CookieField("d1.com", "/").substr(0, 11), "c0=1; c1=1;");
}

TEST(CookieStore, SendsByPathValueAndSecureFlag) {
    CookieStore store;
    store.Add("root=1", "x.com");
    store.Add("under=2; path=/a", "x.com");
    store.Add("empty=; path=/", "x.com");
    store.Add("safe=3; secure", "x.com", true);
    EXPECT_EQ(store.Snapshot().size(), 4u);  // all stored
    EXPECT_EQ(store.CookieField("x.com", "/b/"), "root=1");
    EXPECT_EQ(store.CookieField("x.com", "/a/"), "root=1; under=2");
    EXPECT_EQ(store.CookieField("x.com", "/"), "root=1");
    // The Secure cookie goes over HTTPS only.
    EXPECT_EQ(store.CookieField("x.com", "/", true), "root=1; safe=3");
}

TEST(CookieStore, TakesSecureCookiesOnlyOverTls) {
    CookieStore store;
    store.Add("clear=1; secure", "x.com");  // in the clear: dropped
    EXPECT_TRUE(store.Snapshot().empty());
    store.Add("id=tls; secure", "x.com", true);
    // A page in the clear can neither replace nor delete it.
    store.Add("id=forged", "x.com");
    store.Add("id=; expires=Thu, 01 Jan 1970 00:00:00 GMT", "x.com");
    ASSERT_EQ(store.Snapshot().size(), 1u);
    EXPECT_EQ(store.Snapshot()[0].value, "tls");
    EXPECT_TRUE(store.Snapshot()[0].secure);
    // Over TLS it can.
    store.Add("id=new", "x.com", true);
    EXPECT_EQ(store.CookieField("x.com", "/", true), "id=new");
    EXPECT_EQ(store.CookieField("x.com", "/"), "id=new");  // no longer Secure
}

TEST(CookieStore, ReplacesACookieInItsPlace) {
    CookieStore store;
    store.Add("a=1", "x.com");
    store.Add("b=2", "x.com");
    store.Add("a=3; path=/p", "x.com");
    EXPECT_EQ(store.CookieField("x.com", "/p/"), "a=3; b=2");
    EXPECT_EQ(store.CookieField("x.com", "/"), "b=2");  // the new path came along
    const auto cookies = store.Snapshot();
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].name, "a");
}

TEST(CookieStore, PutsTheDomainStoredLastFirst) {
    CookieStore store;
    store.Add("outer=1", "x.com");
    store.Add("inner=2", "a.x.com");
    store.Add("outer2=3", "x.com");  // joins the first group
    EXPECT_EQ(store.CookieField("a.x.com", "/"), "inner=2; outer=1; outer2=3");
    EXPECT_EQ(store.CookieField("x.com", "/"), "outer=1; outer2=3");
}

TEST(CookieStore, DropsExpiredCookies) {
    ClockedStore clocked;
    CookieStore& store = clocked.store;
    store.Add("session=1", "x.com");
    store.Add("short=2; max-age=10", "x.com");
    store.Add("gone=3; max-age=0", "x.com");
    store.Add("past=4; expires=Wed, 09 Jun 2010 10:18:14 GMT", "x.com");
    store.Add("negative=5; max-age=-1", "x.com");  // ignored: a session cookie
    store.Add("datewins=6; expires=Wed, 09 Jun 2010 10:18:14 GMT; max-age=100", "x.com");
    store.Add("baddate=7; expires=soon; max-age=100", "x.com");
    EXPECT_EQ(store.CookieField("x.com", "/"), "session=1; short=2; negative=5; baddate=7");
    EXPECT_EQ(store.Snapshot().size(), 4u);  // the expired ones were removed
    clocked.now += 10;
    EXPECT_EQ(store.CookieField("x.com", "/"), "session=1; negative=5; baddate=7");
    // A server deletes a cookie by setting it again with max-age 0.
    store.Add("session=; max-age=0", "x.com");
    EXPECT_EQ(store.CookieField("x.com", "/"), "negative=5; baddate=7");
}

TEST(CookieStore, ClearRemovesEverything) {
    CookieStore store;
    store.Add("a=1", "x.com");
    store.Clear();
    EXPECT_EQ(store.CookieField("x.com", "/"), "");
    EXPECT_TRUE(store.Snapshot().empty());
}

TEST(CookieDate, ReadsTheCommonForms) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
        {"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894},
        {"Wed Jun  9 10:18:14 2021", 1623233894},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"31 Dec 69 23:59:59", 3155759999},  // two-digit years below 70 are 20xx
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 30 Feb 2021 10:00:00 GMT", std::nullopt},
        {"Wed, 09 Jun 2021 24:00:00 GMT", std::nullopt},
        {"Wed, 09 Jun 1600 10:00:00 GMT", std::nullopt},
        {"Wed, 09 Jun 2021", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCookieDate(c.text), c.seconds) << c.text;
    }
}

TEST(CookieStore, LetsReadersAndWritersInTogether) {
    CookieStore store;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                const std::string field = store.CookieField("x.com", "/");
                ASSERT_TRUE(field.empty() || field.starts_with("c0=")) << field.substr(0, 80);
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        store.Add("c" + std::to_string(i % 50) + "=" + std::to_string(i), "x.com");
    }
    done = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(store.Snapshot().size(), 50u);
    EXPECT_TRUE(store.CookieField("x.com", "/").starts_with("c0=250; c1=251"));
}

}  // namespace
}  // namespace tarmikon
