// The HTTP object over TLS, against the TLS peers of tools/tls_peers (with-tls-peers.sh starts
// them and makes their test CA a trusted root of this test's Wine prefix alone).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "upload/http/http_client.h"
#include "upload/http/http_error.h"
#include "upload/http/loopback_server.h"

namespace tarmikon {
namespace {

using testing::LoopbackServer;
using testing::Reply;
using testing::ScriptedReply;
using Reason = HttpCertificateError::Reason;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The ports of the peers, by kind.
const std::map<std::string, std::string>& Ports() {
    static const std::map<std::string, std::string> ports = [] {
        std::map<std::string, std::string> result;
        std::istringstream words(Environment("TARMIKON_TLS_PEERS"));
        std::string word;
        while (words >> word) {
            const std::size_t equals = word.find('=');
            result[word.substr(0, equals)] = word.substr(equals + 1);
        }
        return result;
    }();
    return ports;
}

std::string Url(const std::string& kind, const std::string& path, const char* host = "127.0.0.1") {
    return "https://" + std::string(host) + ":" + Ports().at(kind) + path;
}

// The peers' record, read through Wine's drive Z: (the root of the Unix file system).
std::string RecordText() {
    std::string path = "Z:" + Environment("TARMIKON_TLS_RECORD");
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits until the peers have recorded the end of `count` connections of `kind` and returns
// their lines; the peer writes a line only once the client has gone.
std::vector<std::string> WaitForRecords(const std::string& kind, std::size_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
        std::vector<std::string> lines;
        std::istringstream text(RecordText());
        std::string line;
        while (std::getline(text, line)) {
            if (line.rfind(kind + " ", 0) == 0) {
                lines.push_back(line);
            }
        }
        if (lines.size() >= count || std::chrono::steady_clock::now() > limit) {
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class TlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Ports().empty()) << "run under tools/tls_peers/with-tls-peers.sh";
    }
};

TEST_F(TlsTest, GetsAndPostsOverTlsAndEndsWithCloseNotify) {
    HttpClient http;
    EXPECT_EQ(http.Get(Url("good", "/")), "hello");
    // The host name is checked as well as the address (SNI and the policy take the name).
    EXPECT_EQ(http.Get(Url("good", "/echo", "tls.test")), "0");

    std::vector<std::int64_t> written;
    ProgressHandlers handlers;
    handlers.work = [&](WorkMode mode, std::int64_t count) {
        if (mode == WorkMode::Write) {
            written.push_back(count);
        }
    };
    HttpClient poster;
    poster.AttachProgress(handlers);
    const std::string value(1000000, 'v');
    const std::string form = "a=" + value;
    EXPECT_EQ(poster.PostForm(Url("good", "/echo"), {form}), std::to_string(form.size()));
    ASSERT_GT(written.size(), 2u);  // progress per piece
    EXPECT_EQ(written.back(), static_cast<std::int64_t>(form.size()));

    const auto lines = WaitForRecords("good", 3);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_NE(line.find("close_notify=1"), std::string::npos) << line;
        // TLS 1.2 or 1.3, whichever the system offers; ALPN where it has it.
        EXPECT_TRUE(line.find("version=TLSv1.2") != std::string::npos ||
                    line.find("version=TLSv1.3") != std::string::npos)
            << line;
        std::cout << "[ peer ] " << line << "\n";
    }
}

// One row per hostile peer: each a clear error, no hang, and for every refused certificate not a
// byte of the request sent.
TEST_F(TlsTest, RefusesHostilePeers) {
    struct Row {
        std::string kind;
        std::string path;
        std::function<void(const HttpError&)> check;
        std::string words;  // a part of the message
    };
    const auto certificate = [](Reason reason) {
        return [reason](const HttpError& error) {
            const auto* refused = dynamic_cast<const HttpCertificateError*>(&error);
            ASSERT_NE(refused, nullptr) << error.what();
            EXPECT_EQ(refused->reason(), reason) << error.what();
        };
    };
    const auto tls = [](const HttpError& error) {
        EXPECT_NE(dynamic_cast<const HttpTlsError*>(&error), nullptr) << error.what();
        EXPECT_EQ(dynamic_cast<const HttpCertificateError*>(&error), nullptr) << error.what();
    };
    LoopbackServer plain({{Reply("200 OK", {}, "in the clear")}});
    const Row rows[] = {
        {"othername", "/", certificate(Reason::OtherName), "другого имени"},
        {"expired", "/", certificate(Reason::Expired), "истёк"},
        {"selfsigned", "/", certificate(Reason::SelfSigned), "самоподписанный"},
        {"unknownca", "/", certificate(Reason::UntrustedIssuer), "недоверенным центром"},
        {"tls10", "/", tls, "TLS 1.2"},
        {"closemid", "/", tls, "закрыл соединение во время установки"},
        {"garbage", "/", tls, "не по протоколу TLS"},
        {"good", "/truncated", tls, "без close_notify"},
        {"good", "/redirect?" + plain.Url("/clear"),
         [](const HttpError& error) {
             EXPECT_NE(dynamic_cast<const HttpInsecureRedirectError*>(&error), nullptr)
                 << error.what();
         },
         "с https на http"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind + row.path);
        HttpClient http;
        http.SetFollowRedirects(true);
        try {
            http.PostForm(Url(row.kind, row.path), {"secret=1"});
            ADD_FAILURE() << "no error";
        } catch (const HttpError& error) {
            row.check(error);
            EXPECT_NE(std::string(error.what()).find(row.words), std::string::npos) << error.what();
            std::cout << "[ refused ] " << row.kind << row.path << ": " << error.what() << "\n";
        }
    }
    for (const char* kind : {"othername", "expired", "selfsigned", "unknownca", "tls10"}) {
        const auto lines = WaitForRecords(kind, 1);
        ASSERT_EQ(lines.size(), 1u) << kind;
        EXPECT_NE(lines[0].find("app=0 "), std::string::npos) << lines[0];
    }
    EXPECT_TRUE(plain.Requests().empty());
}

// The stalled handshake, a blocked send and a reply that never comes: only the cut ends them.
TEST_F(TlsTest, CutEndsEveryPhase) {
    // Sending has begun once a piece has gone out, and is over at the end of the body.
    struct Phase {
        std::atomic<bool> sending{false};
        std::atomic<bool> sent{false};
    };
    struct Row {
        std::string name;
        std::function<void(HttpClient&)> call;
        std::function<bool(const Phase&)> inPhase;
    };
    const std::string large(16 << 20, 'x');
    const Row rows[] = {
        // The peer never answers the ClientHello: nothing but the handshake can be waiting.
        {"handshake", [](HttpClient& http) { http.Get(Url("stall", "/")); },
         [](const Phase&) { return true; }},
        // The peer reads neither body nor anything else: sending blocks once buffers are full.
        {"send", [&](HttpClient& http) { http.PostForm(Url("good", "/hold"), {"a=" + large}); },
         [](const Phase& phase) { return phase.sending.load(); }},
        // A small body fits in the buffers: the call waits for the reply.
        {"receive", [](HttpClient& http) { http.PostForm(Url("good", "/hold"), {"a=1"}); },
         [](const Phase& phase) { return phase.sent.load(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Phase phase;
        ProgressHandlers handlers;
        handlers.work = [&](WorkMode mode, std::int64_t) {
            if (mode == WorkMode::Write) {
                phase.sending = true;
            }
        };
        handlers.workEnd = [&](WorkMode mode) {
            if (mode == WorkMode::Write) {
                phase.sent = true;
            }
        };
        HttpClient http;
        http.AttachProgress(handlers);
        std::future<void> result = std::async(std::launch::async, [&] { row.call(http); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!row.inPhase(phase) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(row.inPhase(phase));
        // Time to settle into the wait; the call cannot end by itself.
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
        const auto cut = std::chrono::steady_clock::now();
        http.Disconnect();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - cut);
        EXPECT_THROW(result.get(), HttpDisconnectedError);
        std::cout << "[ cut ] " << row.name << ": failed " << elapsed.count()
                  << " us after the cut\n";
    }
}

TEST_F(TlsTest, FollowsRedirectsToHttpsAndKeepsSecureCookiesOnTls) {
    LoopbackServer plain([](std::size_t, const std::string& request) {
        if (request.find("GET /up ") == 0) {
            return ScriptedReply{Reply("302 Found", {"Location: " + Url("good", "/echo")})};
        }
        return ScriptedReply{Reply("200 OK", {}, "clear")};
    });
    HttpClient http;
    http.SetFollowRedirects(true);
    EXPECT_EQ(http.Get(plain.Url("/up")), "0");  // http -> https
    // https -> https
    EXPECT_EQ(http.Get(Url("good", "/redirect?" + Url("good", "/echo", "tls.test"))), "0");

    CookieStore store;
    HttpClient withCookies;
    withCookies.AttachCookieStore(&store);
    EXPECT_EQ(withCookies.Get(Url("good", "/cookies")), "ok");
    EXPECT_EQ(store.CookieField("127.0.0.1", "/", true), "s=tls; p=any");
    withCookies.Get(plain.Url("/after"));  // the same host in the clear
    const auto requests = plain.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().find("Cookie: p=any\r\n"), std::string::npos) << requests.back();
    EXPECT_EQ(requests.back().find("s=tls"), std::string::npos) << requests.back();
}

}  // namespace
}  // namespace tarmikon
