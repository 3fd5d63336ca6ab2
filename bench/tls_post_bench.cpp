// HTTPS post timing of the HTTP object under Wine, for bench/tls_post_bench.sh (which compares it
// with curl on the same bytes to the same TLS server):
//
//   tls_post_bench handshake <https url>      PrepareTls, then connect, TLS handshake and
//                                             certificate check alone, twice: prints
//                                             "prepare <s> handshake <first s> then <second s>"
//   tls_post_bench post <https url> <file> [warm]
//                                             one multipart post of <file> on a new HTTP object
//                                             (connect, handshake, check, body, reply), timed in
//                                             the process: prints "post <s> reply <body>"; with
//                                             "warm", after PrepareTls, as in the program, which
//                                             loads the system's TLS on a thread at its start
//
// Timed inside the process, so Wine's own start-up is not counted (curl's -w times leave out its
// start-up too).

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "upload/http/http_address.h"
#include "upload/http/http_client.h"
#include "upload/http/http_socket.h"
#include "upload/http/tls_stream.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarmikon;
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "handshake" && argc == 3) {
            // The first handshake of a process also loads the system's TLS and its root
            // certificates, unless PrepareTls did; the second shows the handshake itself.
            const HttpAddress address = SplitAddress(argv[2]);
            CancelSignal cancel;
            auto start = std::chrono::steady_clock::now();
            PrepareTls();
            const double prepare = SecondsSince(start);
            double seconds[2] = {};
            for (double& taken : seconds) {
                start = std::chrono::steady_clock::now();
                auto stream =
                    OpenTlsStream(SocketConnection::Connect(address.host, address.port, cancel),
                                  address.host, cancel);
                taken = SecondsSince(start);
                stream->Close();
            }
            std::printf("prepare %.6f handshake %.6f then %.6f\n", prepare, seconds[0], seconds[1]);
            return 0;
        }
        if (mode == "post" && (argc == 4 || argc == 5)) {
            MultipartBody body;
            body.AddText("uploading", "1");
            body.AddFile("file", argv[3], "image/png");
            // As in the program, which loads the system's TLS on a thread at its start.
            if (argc == 5 && std::string(argv[4]) == "warm") {
                PrepareTls();
            }
            const auto start = std::chrono::steady_clock::now();
            std::string reply;
            {
                HttpClient http;
                reply = http.PostMultipart(argv[2], body);
            }
            std::printf("post %.6f reply %s\n", SecondsSince(start), reply.c_str());
            return 0;
        }
        std::fprintf(stderr,
                     "usage: tls_post_bench handshake URL | tls_post_bench post URL FILE\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tls_post_bench: %s\n", error.what());
        return 1;
    }
}
