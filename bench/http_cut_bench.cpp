// How soon a cut ends a request that waits: the time from HttpClient::Disconnect until the
// request has failed, for a reply the server holds back and, inside with-silent-name-server.sh,
// for a host name the name server never answers. bench/http_cut_bench.sh runs it; the tests
// only prove that the cut ends the request (upload_form_test, name_lookup_cut_test).
//
// usage: http_cut_bench [rounds]   (prints the median and the slowest of each, in ms)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "upload/http/http_client.h"
#include "upload/http/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Milliseconds from the cut of `http` until `request` has ended; the request must be waiting
// (for a reply or a name) when it is called.
double CutMilliseconds(tarmikon::HttpClient& http, std::future<void>& request) {
    if (request.wait_for(300ms) != std::future_status::timeout) {
        std::fprintf(stderr, "http_cut_bench: the request ended before the cut\n");
        std::exit(1);
    }
    const auto cut = Clock::now();
    http.Disconnect();
    request.wait();
    return std::chrono::duration<double, std::milli>(Clock::now() - cut).count();
}

void Report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%s: median %.2f ms, slowest %.2f ms (%zu rounds)\n", what, times[times.size() / 2],
                times.back(), times.size());
}

// A name server that binds its address and never reads: every lookup waits for it.
class SilentNameServer {
  public:
    explicit SilentNameServer(const char* address) : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        ::inet_pton(AF_INET, address, &at.sin_addr);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            std::perror("http_cut_bench: bind the name server's address");
            std::exit(1);
        }
    }
    ~SilentNameServer() { ::close(socket_); }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

  private:
    int socket_;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<double> held, lookup;
    {
        tarmikon::testing::LoopbackServer server([](std::size_t, const std::string&) {
            return tarmikon::testing::ScriptedReply{"",
                                                    tarmikon::testing::ScriptedReply::Then::Hold};
        });
        for (int i = 0; i < rounds; ++i) {
            tarmikon::HttpClient http;
            std::future<void> request = std::async(std::launch::async, [&] {
                try {
                    http.Get(server.Url("/held"));
                } catch (const std::exception&) {
                }
            });
            held.push_back(CutMilliseconds(http, request));
        }
    }
    Report("a reply held back", held);

    const char* address = std::getenv("TARMIKON_SILENT_NAME_SERVER");
    if (address == nullptr) {
        std::printf(
            "a name never answered: not measured (run through with-silent-name-server.sh)\n");
        return 0;
    }
    SilentNameServer names(address);
    for (int i = 0; i < rounds; ++i) {
        tarmikon::HttpClient http;
        const std::string url = "http://never-answered-" + std::to_string(i) + ".tarmikon.test/";
        std::future<void> request = std::async(std::launch::async, [&] {
            try {
                http.Get(url);
            } catch (const std::exception&) {
            }
        });
        lookup.push_back(CutMilliseconds(http, request));
    }
    Report("a name never answered", lookup);
    return 0;
}
