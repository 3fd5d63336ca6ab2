// The HTTP object against loopback servers in this process: the exact request bytes, replies of
// every framing, redirects, cookies, connections, progress reports and disconnect.

#include "upload/http/http_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <iostream>

#include "upload/http/http_error.h"
#include "upload/http/loopback_server.h"
#include "upload/http/temp_file.h"

namespace tarmikon {
namespace {

using testing::LoopbackServer;
using testing::Reply;
using testing::ScriptedReply;
using testing::TempFile;
using Then = ScriptedReply::Then;
using Strings = std::vector<std::string>;

// The fields every request ends with, after the ones that change.
std::string FixedFields(const LoopbackServer& server) {
    // The text stops after the last field's line end, without the empty line that closes the head.
    // Callers add "\r\n" themselves, and a Cookie field, when there is one, comes between the two.
    return "Host: " + server.HostField() +
           "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
}

// Reads the whole body with one call from offset 0. The buffer is sized from Length(), so a short
// read shows up as a wrong count here and as zero bytes at the tail of the result.
std::string MultipartBytes(const MultipartBody& body) {
    std::string bytes(body.Length(), '\0');
    EXPECT_EQ(body.ReadAt(0, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// ---- exact request bytes ----

TEST(HttpClientRequest, PostsAUrlEncodedForm) {
    LoopbackServer server({{Reply("200 OK", {}, "done")}});
    HttpClient http;
    // In each entry the first "=" parts name from value and stays as it is; later ones belong to
    // the value and are escaped. "q=a b&c=d" is therefore sent as q=a%20b%26c%3Dd, which is 15
    // bytes; with "&" and the 11 bytes of format=json the body has the 27 bytes announced below.
    EXPECT_EQ(http.PostForm(server.Url("/auth.php"), {"q=a b&c=d", "format=json"}), "done");
    EXPECT_EQ(server.Requests(), Strings{"POST /auth.php HTTP/1.0\r\n"
                                         "Connection: keep-alive\r\n"
                                         "Content-Type: application/x-www-form-urlencoded\r\n"
                                         "Content-Length: 27\r\n" +
                                         FixedFields(server) + "\r\nq=a%20b%26c%3Dd&format=json"});
}

// Connection and Content-Type are left behind in the client by a post. On a fresh client a get has
// neither, and it goes out as HTTP/1.1 where a form post uses HTTP/1.0.
TEST(HttpClientRequest, GetsBeforeAnyPostWithoutConnectionOrType) {
    LoopbackServer server({{Reply("200 OK", {}, "page")}});
    HttpClient http;
    // The query is part of the request target, while the fragment "#top" stays on the client side
    // and must not appear in the request line.
    EXPECT_EQ(http.Get(server.Url("/dir/page.html?x=1#top")), "page");
    EXPECT_EQ(server.Requests(),
              Strings{"GET /dir/page.html?x=1 HTTP/1.1\r\n" + FixedFields(server) + "\r\n"});
}

// Shows the state a client keeps between calls: the get repeats the Connection and Content-Type
// fields of the post before it, boundary included, but has no Content-Length because it sends no
// body.
TEST(HttpClientRequest, PostsMultipartThenGetsWithTheKeptFields) {
    // The hex escape ends before P, which is no hex digit, so the file holds three bytes. The
    // first is not ASCII, which shows that file data passes through unchanged.
    const TempFile file("three.png", "\x89PN");
    // The post is an HTTP/1.0 request, so the reply has to say keep-alive for the connection to be
    // used again, and the server has to leave its end open for the get that follows.
    LoopbackServer server({{Reply("200 OK", {"Connection: keep-alive"}, "posted"), Then::KeepOpen},
                           {Reply("200 OK", {}, "page")}});
    MultipartBody body;
    body.AddText("uploading", "1");
    body.AddFile("file[]", file.path, "image/png");
    HttpClient http;
    EXPECT_EQ(http.PostMultipart(server.Url("/uploadmulti"), body), "posted");
    EXPECT_EQ(http.Get(server.Url("/image.html")), "page");

    // The boundary belongs to the body object, so the expected bytes are built around the value it
    // reports instead of a fixed text.
    const std::string type = "Content-Type: multipart/form-data; boundary=" + body.Boundary();
    const std::string expectedBody = "--" + body.Boundary() +
                                     "\r\nContent-Disposition: form-data; name=\"uploading\"\r\n"
                                     "\r\n1\r\n--" +
                                     body.Boundary() +
                                     "\r\nContent-Disposition: form-data; name=\"file[]\"; "
                                     "filename=\"" +
                                     file.path +
                                     "\"\r\nContent-Type: image/png\r\n"
                                     "Content-Transfer-Encoding: binary\r\n\r\n\x89PN\r\n--" +
                                     body.Boundary() + "--\r\n";
    // Content-Length covers the whole multipart text, with boundaries and part headers, and not
    // just the file's three bytes. It is computed from the expected body because the path and the
    // boundary vary in length.
    EXPECT_EQ(server.Requests(),
              (Strings{"POST /uploadmulti HTTP/1.0\r\nConnection: keep-alive\r\n" + type +
                           "\r\nContent-Length: " + std::to_string(expectedBody.size()) + "\r\n" +
                           FixedFields(server) + "\r\n" + expectedBody,
                       "GET /image.html HTTP/1.1\r\nConnection: keep-alive\r\n" + type + "\r\n" +
                           FixedFields(server) + "\r\n"}));
    EXPECT_EQ(server.Connections(), 1u);  // the reply allowed keeping the connection
}

// A 302 changes the method to GET and drops the body along with its Content-Length, yet the
// request stays at HTTP/1.0 and still has the Content-Type of the form. A get called directly
// would use HTTP/1.1.
TEST(HttpClientRequest, Turns302AfterAPostIntoAGetOfHttp10) {
    LoopbackServer server(
        {{Reply("302 Found", {"Location: /target"}, "moved")}, {Reply("200 OK", {}, "target")}});
    HttpClient http;
    http.SetFollowRedirects(true);
    EXPECT_EQ(http.PostForm(server.Url("/post"), {"a=1"}), "target");
    const Strings requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1],
              "GET /target HTTP/1.0\r\nConnection: keep-alive\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n" +
                  FixedFields(server) + "\r\n");
}

// Unlike 302, a 301 keeps the method, so the multipart body has to be read from its start a second
// time.
TEST(HttpClientRequest, Repeats301PostBodyAndAll) {
    const TempFile file("moved.png", std::string(70000, 'p'));  // more than two pieces
    LoopbackServer server({{Reply("301 Moved Permanently", {"Location: /new"}, "gone")},
                           {Reply("200 OK", {}, "stored")}});
    MultipartBody body;
    body.AddFile("file", file.path, "image/png");
    HttpClient http;
    http.SetFollowRedirects(true);
    EXPECT_EQ(http.PostMultipart(server.Url("/old"), body), "stored");
    const Strings requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both requests go to the same server and must match byte for byte apart from the target, so
    // the expected second request is the first one with its opening "POST /old" swapped.
    std::string expected = requests[0];
    expected.replace(0, std::string("POST /old").size(), "POST /new");
    EXPECT_EQ(requests[1], expected);
    // Comparing the two requests alone would also pass if both lacked the same part of the body;
    // this compares the second one with the bytes read straight from the body object.
    EXPECT_TRUE(requests[1].ends_with("\r\n\r\n" + MultipartBytes(body)));
    EXPECT_EQ(server.Connections(), 2u);  // a post opens a new connection
}

TEST(HttpClientRequest, AddedFieldsNeverFollowARedirectToAnotherHost) {
    // This server has to exist before the origin, whose second reply quotes its URL. Both listen
    // on the loopback address, so the port is what makes it another host.
    LoopbackServer other({{Reply("200 OK", {}, "there")}});
    LoopbackServer origin({{Reply("307 Temporary Redirect", {"Location: /again"})},
                           {Reply("307 Temporary Redirect", {"Location: " + other.Url("/x")})}});
    HttpClient http;
    http.SetFollowRedirects(true);
    const TextBody body("{}");
    // A 307 keeps method, body and HTTP/1.1. The first hop stays on the origin and keeps the
    // Authorization field; the second leaves it and must lose the field while the PUT itself still
    // goes through.
    EXPECT_EQ(http.Send("PUT", origin.Url("/up"), {{"Authorization", "Bearer k"}}, &body,
                        "application/json"),
              "there");
    const std::vector<std::string> sent = origin.Requests();
    ASSERT_EQ(sent.size(), 2u);
    // Searching backwards from position 0 can match at the very start and nowhere else, so a
    // result of 0 means the request begins with this line.
    EXPECT_EQ(sent[0].rfind("PUT /up HTTP/1.1\r\n", 0), 0u) << sent[0];
    EXPECT_NE(sent[0].find("\r\nAuthorization: Bearer k\r\n"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find("\r\nAuthorization: Bearer k\r\n"), std::string::npos) << sent[1];
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.Requests()[0].rfind("PUT /x HTTP/1.1\r\n", 0), 0u) << other.Requests()[0];
    EXPECT_EQ(other.Requests()[0].find("Authorization"), std::string::npos) << other.Requests()[0];
    // The address reported after the call is the one that gave the final reply, not the one the
    // caller passed in.
    EXPECT_EQ(http.LastUrl(), other.Url("/x"));
}

// The backslash in the Location counts as a slash. Against /a/b/upload.php the base directory is
// /a/b/, ".." takes it up to /a/, and c/page.html gives /a/c/page.html with the query kept. The
// 303 also turns the post into a get.
TEST(HttpClientRequest, ResolvesARelativeLocation) {
    LoopbackServer server({{Reply("303 See Other", {"Location: ..\\c/page.html?id=7"})},
                           {Reply("200 OK", {}, "page")}});
    HttpClient http;
    http.SetFollowRedirects(true);
    EXPECT_EQ(http.PostForm(server.Url("/a/b/upload.php"), {"x=1"}), "page");
    const Strings requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].starts_with("GET /a/c/page.html?id=7 HTTP/1.0\r\n")) << requests[1];
}

// ---- replies ----

enum class Outcome { Body, Transport, Protocol, Status };

// One table covers the four ways a call can end: a body returned, or one of three exception types.
// Cases that expect a transport or protocol error leave body and code at their defaults, since
// those are not compared.
TEST(HttpClientReply, HandlesEveryFramingAndStatus) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        Outcome outcome;
        std::string body = {};
        int code = 0;
    };
    // Builds 256 short lines, the smallest count the table expects to be refused. Each line is
    // tiny, so it is their number and not their size that is tested.
    std::string lines;
    for (int i = 0; i < 256; ++i) {
        lines += "X-" + std::to_string(i) + ": v\r\n";
    }
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // The size cases sit one past a limit: "X: " is 3 bytes and with 16382 more makes 16385, one
    // over 16 KiB, and 67108865 is 64 MiB plus one. The oversized body is merely announced, so the
    // client has to refuse it from the header. Where chunked stands beside a Content-Length, the
    // chunks decide the body: 5 bytes, not 12. A status line without a number gives code -1.
    const Case cases[] = {
        {"chunked with extensions",
         {ok + "Transfer-Encoding: chunked\r\n\r\n4;ext=1\r\nabcd\r\n2 ;q\r\nef\r\n0\r\n\r\n"},
         Outcome::Body,
         "abcdef"},
        {"until close", {ok + "Server: s\r\n\r\nto the end"}, Outcome::Body, "to the end"},
        {"Content-Length shorter than the data",
         {ok + "Content-Length: 3\r\n\r\nhello"},
         Outcome::Body,
         "hel"},
        {"closed mid-body", {ok + "Content-Length: 10\r\n\r\nhalf"}, Outcome::Transport},
        {"100 before 200",
         {"HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok"},
         Outcome::Body,
         "ok"},
        {"204", {"HTTP/1.1 204 No Content\r\n\r\n"}, Outcome::Body, ""},
        {"16385-byte header line",
         {ok + "X: " + std::string(16382, 'v') + "\r\n\r\n"},
         Outcome::Protocol},
        {"256 header lines", {ok + lines + "\r\n"}, Outcome::Protocol},
        {"announced body over 64 MiB",
         {ok + "Content-Length: 67108865\r\n\r\n"},
         Outcome::Protocol},
        {"404", {Reply("404 Not Found", {}, "no such page")}, Outcome::Status, "no such page", 404},
        {"401",
         {Reply("401 Unauthorized", {"WWW-Authenticate: Basic"}, "who")},
         Outcome::Status,
         "who",
         401},
        {"407", {Reply("407 Proxy Authentication Required")}, Outcome::Status, "", 407},
        {"304", {"HTTP/1.1 304 Not Modified\r\n\r\n"}, Outcome::Status, "", 304},
        {"500", {Reply("500 Internal Server Error", {}, "oops")}, Outcome::Status, "oops", 500},
        {"no status number",
         {"HTTP/1.1 OK\r\nContent-Length: 1\r\n\r\nx"},
         Outcome::Status,
         "x",
         -1},
        {"redirect while following is off",
         {Reply("302 Found", {"Location: /x"}, "moved")},
         Outcome::Status,
         "moved",
         302},
        {"chunked beside a Content-Length",
         {ok + "Content-Length: 12\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
         Outcome::Body,
         "hello"},
        {"gzip, chunked",
         {ok + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
         Outcome::Protocol},
        {"200 with a Location counts as a redirect",
         {Reply("200 OK", {"Location: /x"}, "body")},
         Outcome::Status,
         "body",
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and a new client for each case keep cookies, kept fields and open
        // connections of one case out of the next.
        LoopbackServer server({c.reply});
        HttpClient http;
        try {
            const std::string body = http.Get(server.Url("/"));
            // Getting this far means the call returned normally, so a case that expected an
            // exception fails here.
            EXPECT_EQ(c.outcome, Outcome::Body);
            EXPECT_EQ(body, c.body);
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(c.outcome, Outcome::Status) << e.what();
            EXPECT_EQ(e.code(), c.code);
            // The error has to hold the status line exactly as the server sent it, without its
            // line end, even when no number could be read from it.
            EXPECT_EQ(e.statusLine(), c.reply.bytes.substr(0, c.reply.bytes.find("\r\n")));
            // The body of an error reply is still read and handed over in the exception; 304 and
            // the empty 407 give an empty one.
            EXPECT_EQ(e.body(), c.body);
        } catch (const HttpProtocolError& e) {
            EXPECT_EQ(c.outcome, Outcome::Protocol) << e.what();
        } catch (const HttpTransportError& e) {
            EXPECT_EQ(c.outcome, Outcome::Transport) << e.what();
        }
    }
}

// Only the final reply's lines remain: Location and X-First of the redirect are gone. The status
// line is not among them, a folded line stays as two entries with its leading space, and the
// Content-Length comes from the Reply helper.
TEST(HttpClientReply, KeepsTheRawHeaderLinesOfTheLastReply) {
    LoopbackServer server({{Reply("302 Found", {"Location: /next", "X-First: 1"})},
                           {Reply("200 OK", {"Refresh: 0;url=/img/1.html", "X-Folded: a", " b"})}});
    HttpClient http;
    http.SetFollowRedirects(true);
    http.Get(server.Url("/"));
    EXPECT_EQ(http.RawHeaderLines(),
              (Strings{"Refresh: 0;url=/img/1.html", "X-Folded: a", " b", "Content-Length: 0"}));
}

// ---- redirects ----

TEST(HttpClientRedirect, StoresCookiesBeforeRefusingARedirect) {
    // The cookie stands in the same reply that makes the call fail. A login often answers like
    // this, so the caller must find the cookie in its store after catching the error.
    LoopbackServer server(
        {{Reply("302 Found", {"Set-Cookie: sid=abc; path=/", "Location: /in"}, "moved")}});
    // The client is handed a pointer to the store. Declared first, the store is destroyed last and
    // outlives the client; the other tests that attach one keep the same order.
    CookieStore store;
    HttpClient http;
    http.AttachCookieStore(&store);
    try {
        http.PostForm(server.Url("/login"), {"user=u"});
        // FAIL records a fatal failure and leaves the test, so the check of the store below runs
        // only after the expected exception.
        FAIL() << "a redirect with following off must fail";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.code(), 302);
        EXPECT_EQ(e.statusLine(), "HTTP/1.1 302 Found");
        EXPECT_EQ(e.body(), "moved");
    }
    EXPECT_EQ(store.CookieField("127.0.0.1", "/"), "sid=abc");
}

TEST(HttpClientRedirect, GivesUpAfterTheLastAllowedRequest) {
    // Given a function instead of a list, the server makes a reply for any request index, so it
    // cannot run out of redirects before the client gives up.
    LoopbackServer loop([](std::size_t, const std::string&) {
        return ScriptedReply{Reply("302 Found", {"Location: /again"}, "loop")};
    });
    HttpClient http;
    http.SetFollowRedirects(true);
    EXPECT_THROW(http.Get(loop.Url("/start")), HttpRedirectLimitError);
    // The limit counts requests, the first one included, and the call gives up without sending one
    // more. The braces make a temporary, so the macro's reference does not bind to the class
    // constant itself.
    EXPECT_EQ(loop.Requests().size(), std::size_t{HttpClient::kMaxRequestsPerCall});

    // Fourteen redirects and then a page is still within the limit.
    LoopbackServer fourteen([](std::size_t index, const std::string&) {
        // Indexes 0 to 13 redirect and index 14 is the page, so this call makes 15 requests in
        // all.
        return index < 14 ? ScriptedReply{Reply("307 Temporary Redirect", {"Location: /again"})}
                          : ScriptedReply{Reply("200 OK", {}, "arrived")};
    });
    HttpClient second;
    second.SetFollowRedirects(true);
    EXPECT_EQ(second.Get(fourteen.Url("/start")), "arrived");
}

// An https address is refused with an address error whether it comes from a redirect or from the
// caller. For the redirect, the cookies of the reply are stored before its target is judged.
TEST(HttpClientRedirect, RefusesHttpsAfterTakingTheCookies) {
    LoopbackServer server(
        {{Reply("302 Found", {"Set-Cookie: a=1", "Location: https://127.0.0.1/secure"})}});
    CookieStore store;
    HttpClient http;
    http.AttachCookieStore(&store);
    http.SetFollowRedirects(true);
    EXPECT_THROW(http.Get(server.Url("/")), HttpAddressError);
    EXPECT_EQ(store.CookieField("127.0.0.1", "/"), "a=1");
    EXPECT_THROW(http.Get("https://127.0.0.1/"), HttpAddressError);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// With following on, a 3xx reply that names no target still ends as a status error, because there
// is nowhere to go.
TEST(HttpClientRedirect, RefusesARedirectWithoutLocation) {
    LoopbackServer server({{Reply("300 Multiple Choices", {}, "pick one")}});
    HttpClient http;
    http.SetFollowRedirects(true);
    EXPECT_THROW(http.Get(server.Url("/")), HttpStatusError);
}

TEST(HttpClientRedirect, FollowsWhenTheRedirectBodyNeverEnds) {
    // The body is read for a few seconds and dropped; then the redirect is followed anyway.
    LoopbackServer server(
        {{"HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 100\r\n\r\nten bytes.",
          Then::Hold},
         {Reply("200 OK", {}, "next")}});
    HttpClient http;
    http.SetFollowRedirects(true);
    EXPECT_EQ(http.Get(server.Url("/")), "next");
    // Ten of the 100 announced bytes arrived. The rest could still come and be taken for the next
    // reply, so the first connection cannot be used again.
    EXPECT_EQ(server.Connections(), 2u);
}

// ---- cookies and connections ----

TEST(HttpClientCookies, SendsCookiesOfEarlierReplies) {
    // Field names are matched without regard to case, and Set-Cookie2 is read like Set-Cookie. The
    // cookie with path /x is stored too but does not match /page, so the second request carries
    // two of the three.
    LoopbackServer server({{Reply("200 OK", {"Set-Cookie: sid=abc; path=/", "set-cookie2: v=2",
                                             "Set-Cookie: other=1; path=/x"}),
                            Then::Close},
                           {Reply("200 OK")}});
    HttpClient http;  // a private store
    http.Get(server.Url("/"));
    http.Get(server.Url("/page"));
    const Strings requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    EXPECT_TRUE(requests[1].ends_with("Cookie: sid=abc; v=2\r\n\r\n")) << requests[1];

    CookieStore store;
    // A cookie for a foreign host shares the store, which shows that the client picks by host and
    // does not send all it has.
    store.Add("mine=1", "elsewhere.net");
    store.Add("ours=2", "127.0.0.1");
    LoopbackServer second({{Reply("200 OK")}});
    HttpClient attached;
    attached.AttachCookieStore(&store);
    attached.Get(second.Url("/"));
    EXPECT_TRUE(second.Requests().at(0).ends_with("Cookie: ours=2\r\n\r\n"));
}

TEST(HttpClientCookies, BoundsTheCookiesAServerSets) {
    // The first reply sets `count` cookies of `size` value bytes and redirects; the second
    // redirects again, the third is a page. The requests after the first carry what was kept.
    const auto cookieHeaders = [](int count, std::size_t size) {
        Strings headers;
        for (int i = 0; i < count; ++i) {
            headers.push_back("Set-Cookie: c" + std::to_string(i) + "=" + std::string(size, 'v'));
        }
        return headers;
    };
    struct Case {
        std::string name;
        int count;
        std::size_t size;
        std::size_t requests;  // what the server receives
        bool refused;          // the call fails before the second request goes out
        std::size_t cookieField;
    };
    // In the second case c0 to c9 take 4003 bytes each, c10 to c14 take 4004, and 14 separators of
    // "; " add 28, which makes 60,078. With 17 cookies the field alone is 40,030 + 28,028 + 32 =
    // 68,090 bytes, past 65,536. The 253 large cookies plus Location and Content-Length come to
    // 255 header lines, one below the count refused in the framing test.
    const Case cases[] = {
        // Over 4096 bytes of name and value: dropped, nothing sent.
        {"253 cookies of 16000 bytes", 253, 16000, 3, false, 0},
        // 15 of 4000 bytes: a Cookie field of 60,078 bytes, inside the 64 KiB head.
        {"15 cookies of 4000 bytes", 15, 4000, 3, false, 10 * 4003 + 5 * 4004 + 14 * 2},
        // 17 of 4000 bytes would make a head over 64 KiB: refused before it is sent.
        {"17 cookies of 4000 bytes", 17, 4000, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](std::size_t index, const std::string&) {
            if (index == 0) {
                Strings headers = cookieHeaders(c.count, c.size);
                headers.push_back("Location: /next");
                return ScriptedReply{Reply("302 Found", headers)};
            }
            return index == 1 ? ScriptedReply{Reply("302 Found", {"Location: /last"})}
                              : ScriptedReply{Reply("200 OK", {}, "last")};
        });
        CookieStore store;
        HttpClient http;
        http.AttachCookieStore(&store);
        http.SetFollowRedirects(true);
        if (c.refused) {
            // The replies so far were valid; it is the client's own next request that grows too
            // large. The server must therefore have seen the first request and nothing else.
            EXPECT_THROW(http.Get(server.Url("/first")), HttpProtocolError);
        } else {
            EXPECT_EQ(http.Get(server.Url("/first")), "last");
        }
        // The last request is examined: in the accepted cases it comes two redirects after the
        // cookies were set, so the cookies must have lasted through both.
        const Strings requests = server.Requests();
        ASSERT_EQ(requests.size(), c.requests);
        const std::size_t at = requests.back().find("Cookie: ");
        if (c.cookieField == 0) {
            EXPECT_EQ(at, std::string::npos);
        } else {
            ASSERT_NE(at, std::string::npos);
            // The field is folded into lines of at most 1024 bytes: count its bytes unfolded.
            std::string field = requests.back().substr(at + 8);
            // Cutting four bytes works because Cookie is the last field and a get has no body, so
            // the request ends with "\r\n\r\n" right after it.
            field = field.substr(0, field.size() - 4);  // the line end and the empty line
            // Just the line ends are taken out. A fold that added or lost a space would change the
            // count and fail the comparison.
            std::erase(field, '\r');
            std::erase(field, '\n');
            EXPECT_EQ(field.size(), c.cookieField);
        }
        EXPECT_LE(store.Snapshot().size(), kMaxCookiesPerDomain);
    }
}

// The flag `post` selects the request version: a post is HTTP/1.0 and needs an explicit keep-alive
// in the reply, a get is HTTP/1.1 and keeps the connection unless told otherwise. The result is
// read from the number of connections the server accepted: 1 if the second call reused the first
// one, else 2.
TEST(HttpClientConnection, KeepsAConnectionOnlyWhenTheReplyAllowsIt) {
    struct Case {
        std::string name;
        bool post;
        ScriptedReply first;
        std::size_t connections;
    };
    // Even with keep-alive allowed, a connection is dropped when the end of the reply is in doubt:
    // a body that ran until the close, bytes beyond the Content-Length, or two framings at once.
    // Leftover bytes would otherwise be read as the start of the next reply.
    const Case cases[] = {
        {"1.0 with keep-alive",
         true,
         {Reply("200 OK", {"Connection: Keep-Alive"}), Then::KeepOpen},
         1},
        {"1.0 with proxy keep-alive",
         true,
         {Reply("200 OK", {"Proxy-Connection: keep-alive"}), Then::KeepOpen},
         1},
        {"1.0 without keep-alive", true, {Reply("200 OK"), Then::KeepOpen}, 2},
        {"1.1 without a field", false, {Reply("200 OK"), Then::KeepOpen}, 1},
        {"1.1 with close", false, {Reply("200 OK", {"Connection: close"}), Then::KeepOpen}, 2},
        {"1.1 until the close", false, {"HTTP/1.1 200 OK\r\n\r\nall"}, 2},
        {"1.1 with more data than announced",
         false,
         {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxy", Then::KeepOpen},
         2},
        {"kept, but closed by the server", false, {Reply("200 OK"), Then::Close}, 2},
        {"1.1 framed by both Transfer-Encoding and Content-Length",
         false,
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n"
          "2\r\nab\r\n0\r\n\r\n",
          Then::KeepOpen},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server({c.first, {Reply("200 OK", {}, "second")}});
        HttpClient http;
        if (c.post) {
            http.PostForm(server.Url("/"), {"a=1"});
        } else {
            http.Get(server.Url("/"));
        }
        if (c.first.then == Then::Close) {
            // Let the server's close arrive, so that the kept connection is found dead.
            ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
        }
        EXPECT_EQ(http.Get(server.Url("/second")), "second");
        EXPECT_EQ(server.Connections(), c.connections);
        // Two calls must make exactly two requests. In the case where the server closed a kept
        // connection, the second request moves to a new one without arriving twice.
        EXPECT_EQ(server.Requests().size(), 2u);
    }
}

TEST(HttpClientConnection, ReportsAHostThatRefuses) {
    std::uint16_t port;
    {
        // The listener is there to obtain a port number from the system. It goes out of scope with
        // this block, and the port is then one where nobody listens. The signal is declared first
        // because the listener is built on it.
        CancelSignal unused;
        TcpListener listener(unused);
        port = listener.Port();
    }
    HttpClient http;
    EXPECT_THROW(http.Get("http://127.0.0.1:" + std::to_string(port) + "/"), HttpTransportError);
}

// ---- progress ----

struct ProgressLog {
    struct Event {
        char kind;  // 'b' begin, 'w' work, 'e' end
        WorkMode mode;
        // The meaning depends on the kind: the announced total for begin, the bytes so far for
        // work, and 0 for end.
        std::int64_t value;
    };
    std::vector<Event> events;
    // The handlers hold a pointer to this log, so it must stay in place and outlive the client;
    // the tests declare it first. Nothing locks the vector, so a test that runs the call on
    // another thread reads it after that call has ended.
    ProgressHandlers Handlers() {
        return {[this](WorkMode m, std::int64_t total) {
                    events.push_back({'b', m, total});
                },
                [this](WorkMode m, std::int64_t count) {
                    events.push_back({'w', m, count});
                },
                [this](WorkMode m) {
                    events.push_back({'e', m, 0});
                }};
    }
    // Sending and reading are reported into one list. Picking out one mode keeps the order of its
    // events, so each direction can be checked as a sequence of its own.
    std::vector<Event> Of(WorkMode mode) const {
        std::vector<Event> selected;
        for (const Event& e : events) {
            if (e.mode == mode) {
                selected.push_back(e);
            }
        }
        return selected;
    }
};

// begin(total), works rising in steps of at most one piece up to `last`, one end.
void ExpectBodyReport(const std::vector<ProgressLog::Event>& events, std::int64_t total,
                      std::int64_t last) {
    // A fatal check here leaves this helper but not the test that called it. It protects the
    // front, back and index uses below from an empty list.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().kind, 'b');
    EXPECT_EQ(events.front().value, total);
    EXPECT_EQ(events.back().kind, 'e');
    std::int64_t previous = 0;
    // Skips the begin event at the front and the end event at the back. Writing i + 1 < size
    // avoids subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, 'w');
        // Counts are running totals and not piece sizes. Since `previous` starts at 0, a report of
        // zero bytes or a repeated count fails, and so does a jump of more than one piece.
        EXPECT_GT(events[i].value, previous);
        EXPECT_LE(events[i].value - previous, std::int64_t{HttpClient::kBodyPiece});
        previous = events[i].value;
    }
    // With no work event `previous` is still 0, so a missing report is caught here whenever bytes
    // were expected to move.
    EXPECT_EQ(previous, last);
}

TEST(HttpClientProgress, ReportsTheBodySentAndTheReplyRead) {
    LoopbackServer server({{Reply("200 OK", {}, "thanks")}});
    ProgressLog log;
    HttpClient http;
    http.AttachProgress(log.Handlers());
    http.PostForm(server.Url("/"), {"a=" + std::string(99998, 'x')});  // a 100000-byte body
    const auto written = log.Of(WorkMode::Write);
    ExpectBodyReport(written, 100000, 100000);
    // The reply "thanks" is 6 bytes long, and its Content-Length gives the total before any of it
    // is read.
    ExpectBodyReport(log.Of(WorkMode::Read), 6, 6);
    // The whole list is checked here, not one mode: the report on the body sent opens it and the
    // report on the reply closes it.
    EXPECT_EQ(log.events.front().mode, WorkMode::Write);
    EXPECT_EQ(log.events.back().mode, WorkMode::Read);
    std::cout << "[ progress ] 100000-byte body sent in " << written.size() - 2 << " pieces\n";
}

// Half of the 1000 announced bytes arrive before the close. The report still begins with the
// announced total, stops at 500 and gets its end event although the call throws, so a progress
// display is not left open.
TEST(HttpClientProgress, EndsTheReportWhenTheReplyBreaks) {
    LoopbackServer server(
        {{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'x')}});
    ProgressLog log;
    HttpClient http;
    http.AttachProgress(log.Handlers());
    EXPECT_THROW(http.Get(server.Url("/")), HttpTransportError);
    ExpectBodyReport(log.Of(WorkMode::Read), 1000, 500);
}

TEST(HttpClientProgress, EndsTheReportWhenSendingBreaks) {
    // The server answers after the head and closes without reading the 16 MiB body.
    LoopbackServer server({{Reply("413 Too Large"), Then::Close, true}});
    ProgressLog log;
    HttpClient http;
    http.AttachProgress(log.Handlers());
    EXPECT_THROW(http.PostForm(server.Url("/"), {"a=" + std::string(16 << 20, 'x')}),
                 HttpTransportError);
    const auto written = log.Of(WorkMode::Write);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.front().kind, 'b');
    EXPECT_EQ(written.back().kind, 'e');
    // The element before the end event is the last work report. Were there none, it would be the
    // begin event, whose value is the full 16,777,218 bytes, so the check also requires that at
    // least one piece was reported before the break.
    EXPECT_LT(written[written.size() - 2].value, (16 << 20) + 2);
    // Sending failed, so the call ends there: the reply the server wrote is not reported as read.
    EXPECT_TRUE(log.Of(WorkMode::Read).empty());
}

// ---- disconnect ----

// Runs `call` on a second thread, waits until the server has the request, disconnects and
// returns how long the call took to fail after the disconnect. The server never answers, so
// only the disconnect can end the call; the bound only keeps a broken build from hanging.
template <typename Call>
std::chrono::microseconds DisconnectWhileWaiting(HttpClient& http, LoopbackServer& server,
                                                 Call call) {
    // The launch policy forces a real thread; a deferred call would not start until get() and the
    // wait below would run out. The lambdas passed in refer to the caller's objects, which is fine
    // because this function does not return before the call has ended.
    std::future<void> result = std::async(std::launch::async, call);
    EXPECT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
    // A timeout is the wanted result: after 50 ms the call must still be waiting, or the time
    // measured below would not be that of a disconnect.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the call ended before the disconnect";
    // The clock starts before Disconnect, so the time that call itself takes is part of the
    // result.
    const auto cut = std::chrono::steady_clock::now();
    http.Disconnect();
    EXPECT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - cut);
    // get() rethrows on this thread what the call threw on the other. It also marks the end of the
    // other thread's work, after which the caller may read a progress log filled there.
    EXPECT_THROW(result.get(), HttpDisconnectedError);
    return elapsed;
}

TEST(HttpClientDisconnect, CutsAWaitForAReplyThatNeverComes) {
    LoopbackServer server({{"", Then::Hold}});
    HttpClient http;
    const auto elapsed =
        DisconnectWhileWaiting(http, server, [&] { http.Get(server.Url("/never")); });
    std::cout << "[ disconnect ] waiting for a reply: failed " << elapsed.count()
              << " us after the disconnect\n";
    ::testing::Test::RecordProperty("disconnect_wait_us", static_cast<int>(elapsed.count()));
    // Cut for good: the object makes no further request.
    EXPECT_THROW(http.Get(server.Url("/again")), HttpDisconnectedError);
    // The count is still 1 after the second Get, so that call failed before it opened a
    // connection.
    EXPECT_EQ(server.Connections(), 1u);
}

TEST(HttpClientDisconnect, CutsABlockedSend) {
    LoopbackServer server({{"", Then::Hold, true}});  // takes the head, reads nothing more
    ProgressLog log;
    HttpClient http;
    http.AttachProgress(log.Handlers());
    // Built before the call so that the time spent filling 32 MiB stays outside it. The size is
    // far more than socket buffers take in, so with a server that stops reading, the send has to
    // block.
    const std::vector<std::string> form = {"a=" + std::string(32 << 20, 'x')};
    const auto elapsed =
        DisconnectWhileWaiting(http, server, [&] { http.PostForm(server.Url("/"), form); });
    std::cout << "[ disconnect ] blocked in sending: failed " << elapsed.count()
              << " us after the disconnect\n";
    const auto written = log.Of(WorkMode::Write);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().kind, 'e');
}

// ---- a host that does not answer ----

namespace stall {

// Short enough to keep the tests quick. The checks use it as a firm lower bound and allow 30
// seconds on top, so a slow machine does not fail them.
constexpr auto kLimit = std::chrono::milliseconds(1500);

// Runs `call` and returns how long it took to fail with HttpStalledError naming `peer`.
template <typename Call>
std::chrono::milliseconds TimeToStall(Call call, const std::string& peer) {
    const auto start = std::chrono::steady_clock::now();
    try {
        call();
        // A non-fatal failure is used because the fatal macros return without a value, which a
        // function with a result does not allow. An exception of another type is not caught here
        // and fails the test by itself.
        ADD_FAILURE() << "the call did not fail";
    } catch (const HttpStalledError& error) {
        // The error names the host and port that went silent, which tells the user which server to
        // look at after a redirect.
        EXPECT_EQ(error.peer(), peer);
        EXPECT_NE(std::string(error.what()).find("does not answer"), std::string::npos)
            << error.what();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

}  // namespace stall

TEST(HttpClientStall, EndsATransferWhereNothingMovesForTheLimit) {
    struct Case {
        const char* name;
        // A factory and not a server, so that each host starts when its own case runs and is gone
        // before the next one.
        std::function<std::unique_ptr<LoopbackServer>()> host;
        bool bigPost;  // a post larger than the system's socket buffers, else a get
    };
    // The three hosts stall the client at different points: waiting for the first byte of a reply,
    // in the middle of sending, and inside a body of which 4 of 100 bytes came. The same limit
    // must end all three.
    const Case cases[] = {
        {"accepts and stays silent",
         [] { return std::make_unique<LoopbackServer>(LoopbackServer::StaySilent{}); }, false},
        {"takes the head and stops reading",
         [] {
             return std::make_unique<LoopbackServer>(
                 std::vector<ScriptedReply>{{"", Then::Hold, true}});
         },
         true},
        {"answers half a body and stops",
         [] {
             return std::make_unique<LoopbackServer>(std::vector<ScriptedReply>{
                 {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf", Then::Hold}});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<LoopbackServer> server = c.host();
        ProgressLog log;
        HttpClient http;
        http.AttachProgress(log.Handlers());
        http.SetStallLimit(stall::kLimit);
        const auto took = stall::TimeToStall(
            [&] {
                if (c.bigPost) {
                    http.PostForm(server->Url("/"), {"a=" + std::string(32 << 20, 'x')});
                } else {
                    http.Get(server->Url("/"));
                }
            },
            server->HostField());
        // It waited the whole limit for a byte to move, and not for ever.
        EXPECT_GE(took, stall::kLimit);
        EXPECT_LT(took, stall::kLimit + std::chrono::seconds(30));
        if (c.bigPost) {
            const auto written = log.Of(WorkMode::Write);
            ASSERT_FALSE(written.empty());
            // A stall while sending closes the report as a broken connection does, so begin and
            // end stay paired.
            EXPECT_EQ(written.back().kind, 'e');
        }
    }
}

TEST(HttpClientStall, GivesUpOnAHostThatDoesNotAnswerTheConnect) {
    const testing::UnansweringHost host;
    HttpClient http;
    http.SetStallLimit(stall::kLimit);
    const std::string url = host.Url("/");
    const std::string peer = url.substr(7, url.size() - 8);  // "127.0.0.1:<port>"
    // No connection is ever made here, so the limit has to cover the connect as well as sending
    // and reading.
    const auto took = stall::TimeToStall([&] { http.Get(url); }, peer);
    EXPECT_GE(took, stall::kLimit);
    EXPECT_LT(took, stall::kLimit + std::chrono::seconds(30));
}

TEST(HttpClientStall, CountsTheLimitForEachWaitNotForTheWholeCall) {
    // Four replies each come after most of the limit: the call takes longer than the limit, but
    // no wait lasts it.
    const auto pause = stall::kLimit / 3;
    // The pause is 1500 / 3 = 500 ms. Indexes 0 to 2 redirect and index 3 gives the page, so four
    // pauses add up to 2000 ms: more than the limit together, a third of it one by one.
    LoopbackServer server([&](std::size_t index, const std::string&) {
        if (index < 3) {
            return ScriptedReply{Reply("302 Found", {"Location: /next"}), Then::Close, false,
                                 std::chrono::duration_cast<std::chrono::milliseconds>(pause)};
        }
        return ScriptedReply{Reply("200 OK", {}, "done"), Then::Close, false,
                             std::chrono::duration_cast<std::chrono::milliseconds>(pause)};
    });
    HttpClient http;
    http.SetFollowRedirects(true);
    http.SetStallLimit(stall::kLimit);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http.Get(server.Url("/")), "done");
    // Without this check a server that skipped its pauses would let the test pass while proving
    // nothing about the limit.
    EXPECT_GT(std::chrono::steady_clock::now() - start, stall::kLimit);
}

}  // namespace
}  // namespace tarmikon
