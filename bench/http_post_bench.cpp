// Multipart post throughput and memory of the HTTP object, against a loopback sink.
//
//   http_post_bench sink              listens on 127.0.0.1, prints "port <n>", then answers every
//                                     post with "received <body bytes>" until it is killed
//   http_post_bench post <url> <file> posts <file> as a multipart file part (as the clients do)
//                                     and prints bytes, seconds, MiB/s and the peak RSS in KiB
//
// bench/http_post_bench.sh runs both and compares with curl -F on the same files.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "upload/http/http_client.h"
#include "upload/http/http_error.h"
#include "upload/http/http_socket.h"

namespace {

using tarmikon::SocketConnection;

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// One request: the head, "100 Continue" when asked (curl asks for large bodies), the body read
// and dropped, then a small reply with the body's size.
void ServeOne(std::unique_ptr<SocketConnection> connection) {
    try {
        std::vector<char> buffer(256 * 1024);
        std::string head;
        std::size_t headEnd;
        while ((headEnd = head.find("\r\n\r\n")) == std::string::npos) {
            const std::size_t got = connection->Receive(buffer.data(), buffer.size());
            if (got == 0) {
                return;
            }
            head.append(buffer.data(), got);
        }
        const std::string lower = Lower(head.substr(0, headEnd));
        std::size_t length = 0;
        if (const std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
            length = std::stoull(lower.substr(at + 17));
        }
        if (lower.find("\r\nexpect: 100-continue") != std::string::npos) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            connection->SendAll(kContinue, sizeof kContinue - 1);
        }
        std::size_t received = head.size() - headEnd - 4;
        while (received < length) {
            const std::size_t got = connection->Receive(buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            received += got;
        }
        const std::string body = "received " + std::to_string(received);
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        connection->SendAll(reply.data(), reply.size());
    } catch (const tarmikon::HttpError& e) {
        std::fprintf(stderr, "sink: %s\n", e.what());
    }
}

int Sink() {
    tarmikon::CancelSignal never;
    tarmikon::TcpListener listener(never);
    std::printf("port %u\n", static_cast<unsigned>(listener.Port()));
    std::fflush(stdout);
    while (true) {
        std::thread(ServeOne, listener.Accept()).detach();
    }
}

int Post(const std::string& url, const std::string& path) {
    tarmikon::MultipartBody body;
    body.AddText("uploading", "1");
    body.AddFile("file", path, "application/octet-stream");
    tarmikon::HttpClient http;
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = http.PostMultipart(url, body);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double bytes = static_cast<double>(body.Length());
    std::printf("bytes %.0f seconds %.6f mib_per_s %.1f peak_rss_kib %ld reply \"%s\"\n", bytes,
                seconds.count(), bytes / (1 << 20) / seconds.count(), usage.ru_maxrss,
                reply.c_str());
    return reply == "received " + std::to_string(body.Length()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::strcmp(argv[1], "sink") == 0) {
            return Sink();
        }
        if (argc == 4 && std::strcmp(argv[1], "post") == 0) {
            return Post(argv[2], argv[3]);
        }
        std::fprintf(stderr, "usage: %s sink | post <url> <file>\n", argv[0]);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "http_post_bench: %s\n", e.what());
        return 1;
    }
}
