// A cut ends a host-name lookup at once. Runs inside with-silent-name-server.sh: a private mount
// namespace whose /etc/resolv.conf names one name server only (TARMIKON_SILENT_NAME_SERVER, a
// loopback address, port 53) and lets a lookup wait 30 s for it. The test is that name server:
// it binds the address and reads nothing until it chooses to answer, so a lookup of a name that
// is not in /etc/hosts waits for it.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "upload/http/http_client.h"
#include "upload/http/http_error.h"
#include "upload/http/loopback_server.h"
#include "upload/http/name_lookup.h"

namespace tarmikon {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#ifdef _WIN32
using UdpSocket = SOCKET;
constexpr UdpSocket kNoSocket = INVALID_SOCKET;
void CloseUdp(UdpSocket s) {
    ::closesocket(s);
}
const char* const kResolverConfig = "Z:\\etc\\resolv.conf";  // Wine's drive Z: is /
#else
using UdpSocket = int;
constexpr UdpSocket kNoSocket = -1;
void CloseUdp(UdpSocket s) {
    ::close(s);
}
const char* const kResolverConfig = "/etc/resolv.conf";
#endif

// How long the namespace's resolver waits for a name server (its resolv.conf says so).
constexpr auto kResolverTimeout = 30s;
// A cut ends the lookup before the resolver would give up: the request ends within this, though
// the name server never answers (how fast the cut is: bench/http_cut_bench.sh).
constexpr auto kCutBound = kResolverTimeout / 2;

// The DNS answer to `query`: 127.0.0.1 for an A question, no record for any other.
std::string AnswerTo(const std::string& query) {
    std::size_t at = 12;  // the question's name follows the header
    while (at < query.size() && query[at] != 0) {
        at += 1 + static_cast<unsigned char>(query[at]);
    }
    const std::size_t questionEnd = at + 5;  // zero byte, type, class
    if (query.size() < questionEnd) {
        return {};
    }
    const bool askedForA = query[at + 1] == 0 && query[at + 2] == 1;
    std::string answer = query.substr(0, questionEnd);
    answer[2] = static_cast<char>(0x84 | (query[2] & 0x01));   // reply, authoritative, RD kept
    answer[3] = static_cast<char>(0x80);                       // recursion available, no error
    answer.replace(4, 8, std::string("\0\1\0\0\0\0\0\0", 8));  // one question
    if (askedForA) {
        answer[7] = 1;  // one answer: the name at offset 12, A, IN, 60 s, 4 bytes, 127.0.0.1
        answer += std::string("\xC0\x0C\0\1\0\1\0\0\0\x3C\0\4\x7F\0\0\1", 16);
    }
    return answer;
}

// The name server on ADDRESS:53: silent until told to answer.
class NameServer {
  public:
    explicit NameServer(const std::string& address) {
#ifdef _WIN32
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            ADD_FAILURE() << "Winsock did not start";
            return;
        }
#endif
        socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(53);
        if (socket_ == kNoSocket || ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
            ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ADD_FAILURE() << "cannot serve names on " << address
                          << ":53 (this needs root, and no other run serving it)";
        } else {
            bound_ = true;
        }
    }
    ~NameServer() {
        if (socket_ != kNoSocket) {
            CloseUdp(socket_);
        }
    }
    NameServer(const NameServer&) = delete;
    NameServer& operator=(const NameServer&) = delete;

    bool Bound() const {
        return bound_;
    }

    // True once a query is waiting, false when `limit` passes first. Reads nothing.
    bool WaitForQuery(std::chrono::milliseconds limit) const {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval timeout{static_cast<long>(limit.count() / 1000),
                        static_cast<long>(limit.count() % 1000 * 1000)};
        return ::select(static_cast<int>(socket_) + 1, &readable, nullptr, nullptr, &timeout) > 0;
    }

    // Answers every query, waiting ones first, until `done` holds (true) or `limit` passes.
    bool AnswerUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) {
                return false;
            }
            if (!WaitForQuery(20ms)) {
                continue;
            }
            char buffer[512];
            sockaddr_in peer{};
#ifdef _WIN32
            int length = sizeof peer;
#else
            socklen_t length = sizeof peer;
#endif
            const auto received = ::recvfrom(socket_, buffer, sizeof buffer, 0,
                                             reinterpret_cast<sockaddr*>(&peer), &length);
            if (received <= 0) {
                continue;
            }
            const std::string answer = AnswerTo(std::string(buffer, received));
            ::sendto(socket_, answer.data(), static_cast<int>(answer.size()), 0,
                     reinterpret_cast<sockaddr*>(&peer), length);
            ++answered_;
        }
        return true;
    }

    int Answered() const {
        return answered_;
    }

  private:
    UdpSocket socket_ = kNoSocket;
    bool bound_ = false;
    int answered_ = 0;
};

class NameLookupCut : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* address = std::getenv("TARMIKON_SILENT_NAME_SERVER");
        ASSERT_NE(address, nullptr) << "run this test through with-silent-name-server.sh";
        address_ = address;
        // Never ask the machine's own name servers: the namespace must name ours alone.
        std::ifstream file(kResolverConfig);
        std::stringstream config;
        config << file.rdbuf();
        ASSERT_EQ(config.str(), "nameserver " + address_ + "\noptions timeout:30 attempts:1\n")
            << "not inside with-silent-name-server.sh's namespace";
        server_ = std::make_unique<NameServer>(address_);
        ASSERT_TRUE(server_->Bound());
    }

    std::string address_;
    std::unique_ptr<NameServer> server_;
};

TEST_F(NameLookupCut, ACutEndsALookupThatTheNameServerNeverAnswers) {
    HttpClient http;
    std::future<std::string> result = std::async(
        std::launch::async, [&] { return http.Get("http://never-answered.tarmikon.test/"); });
    // The lookup has reached the name server and waits for it.
    ASSERT_TRUE(server_->WaitForQuery(10s)) << "the lookup never asked the name server";
    ASSERT_EQ(result.wait_for(200ms), std::future_status::timeout)
        << "the request ended before the cut";

    http.Disconnect();
    ASSERT_EQ(result.wait_for(kCutBound), std::future_status::ready)
        << "the request still waits for the name server after the cut";
    EXPECT_THROW(result.get(), HttpDisconnectedError);

    // The abandoned lookup ends by itself once the name server answers, freeing its answer
    // (the sanitizers see a leak or a use after free).
    EXPECT_TRUE(server_->AnswerUntil([] { return RunningNameLookups() == 0; }, 20s))
        << RunningNameLookups() << " lookups still run";
    EXPECT_GE(server_->Answered(), 1);
}

TEST_F(NameLookupCut, ANameServerThatNeverAnswersIsGivenUpAfterTheStallLimit) {
    constexpr auto kLimit = 2s;
    HttpClient http;
    http.SetStallLimit(kLimit);
    const auto start = Clock::now();
    EXPECT_THROW(http.Get("http://never-answered.tarmikon.test/"), HttpStalledError);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kResolverTimeout) << "the system gave up first";
    EXPECT_TRUE(server_->AnswerUntil([] { return RunningNameLookups() == 0; }, 20s))
        << RunningNameLookups() << " lookups still run";
}

TEST_F(NameLookupCut, AnAnsweredLookupConnects) {
    testing::LoopbackServer peer({{testing::Reply("200 OK", {}, "found")}});
    HttpClient http;
    std::future<std::string> result = std::async(std::launch::async, [&] {
        return http.Get("http://answered.tarmikon.test:" + std::to_string(peer.Port()) + "/");
    });
    EXPECT_TRUE(server_->AnswerUntil(
        [&] { return result.wait_for(0s) == std::future_status::ready; }, 20s));
    EXPECT_EQ(result.get(), "found");
    EXPECT_GE(server_->Answered(), 1);
    EXPECT_TRUE(server_->AnswerUntil([] { return RunningNameLookups() == 0; }, 20s));
}

TEST_F(NameLookupCut, ANumericAddressNeedsNoNameServer) {
    testing::LoopbackServer peer({{testing::Reply("200 OK", {}, "direct")}});
    HttpClient http;
    EXPECT_EQ(http.Get(peer.Url("/")), "direct");
    EXPECT_EQ(RunningNameLookups(), 0);
    EXPECT_FALSE(server_->WaitForQuery(0ms));
}

}  // namespace
}  // namespace tarmikon
