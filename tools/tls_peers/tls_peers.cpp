// tls_peers: TLS servers on loopback for the tests of the program's TLS stream, well-behaved and
// hostile, one port per kind (Debian's OpenSSL). Certificates come from make-test-certs.sh.
//
//   good        the test CA's certificate for tls.test and 127.0.0.1; answers HTTP (below)
//   expired, othername, selfsigned, unknownca
//               the same server with the bad certificate of that name
//   tls10       a good certificate, but TLS 1.0 alone
//   closemid    reads the ClientHello and closes the connection
//   garbage     reads the ClientHello and answers with plain HTTP, not TLS
//   stall       reads the ClientHello and then says nothing until the client goes
//
// The HTTP servers read one request (head, and a body by its Content-Length) and answer by path:
//   /echo            200, the body "<bytes of the request body>"; keep-alive when asked
//   /redirect?URL    302 to URL
//   /cookies         200 with a Secure cookie "s=tls" and a plain one "p=any"
//   /truncated       200 framed by the connection's end, closed without close_notify
//   /hold            no answer, and the body is not read, until the client goes
//   anything else    200 "hello"
// and every reply framed by its end (/truncated apart) ends with close_notify.
//
// Every connection leaves a line in the record file when it ends:
//   <kind> app=<request bytes decrypted> close_notify=<0|1> version=<TLS version> alpn=<protocol>
// so that a test can tell that nothing of a request arrived where trust was refused.
//
// usage: tls_peers --certs DIR --record FILE --ready-file FILE [--watch-stdin]
// It writes "tls_peers ready kind=port ..." to the ready file once every port listens.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Kind {
    std::string name;
    std::string certificate;  // "" for the kinds that never speak TLS
    bool tls10 = false;
};

std::mutex recordMutex;
std::string recordPath;

void Record(const std::string& line) {
    std::lock_guard lock(recordMutex);
    std::ofstream(recordPath, std::ios::app) << line << "\n";
}

int ListenOnLoopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

SSL_CTX* MakeContext(const std::string& certs, const Kind& kind) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    const std::string base = certs + "/" + kind.certificate;
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, (base + ".pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, (base + ".key").c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("cannot load the certificate " + base);
    }
    // ALPN: http/1.1 when the client offers it (and nothing otherwise).
    SSL_CTX_set_alpn_select_cb(
        context,
        [](SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
           unsigned int inLength, void*) {
            static const unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
            unsigned char* selected = nullptr;
            if (SSL_select_next_proto(&selected, outLength, kHttp11, sizeof kHttp11, in,
                                      inLength) != OPENSSL_NPN_NEGOTIATED) {
                return SSL_TLSEXT_ERR_NOACK;
            }
            *out = selected;
            return SSL_TLSEXT_ERR_OK;
        },
        nullptr);
    if (kind.tls10) {
        SSL_CTX_set_security_level(context, 0);
        SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_VERSION);
    }
    return context;
}

// Reads until the client goes; returns the bytes read.
std::size_t DrainPlain(int fd) {
    char buffer[4096];
    std::size_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        total += static_cast<std::size_t>(n);
    }
    return total;
}

void ServePlainKind(const Kind& kind, int fd) {
    char hello[4096];
    const ssize_t n = ::read(fd, hello, sizeof hello);  // the ClientHello, or its start
    if (kind.name == "garbage" && n > 0) {
        const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)!::write(fd, reply, sizeof reply - 1);
        DrainPlain(fd);
    } else if (kind.name == "stall") {
        DrainPlain(fd);
    }
    Record(kind.name + " app=0 close_notify=0");
}

std::string Header(const std::string& head, const std::string& name) {
    const std::string key = "\r\n" + name + ":";
    std::size_t at = 0;
    for (std::size_t i = 0; i + key.size() <= head.size(); ++i) {
        if (strncasecmp(head.c_str() + i, key.c_str(), key.size()) == 0) {
            at = i + key.size();
            const std::size_t end = head.find("\r\n", at);
            std::string value = head.substr(at, end - at);
            while (!value.empty() && value.front() == ' ') {
                value.erase(0, 1);
            }
            return value;
        }
    }
    return "";
}

void ServeTls(const Kind& kind, SSL_CTX* context, int fd) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    std::size_t app = 0;
    bool closeNotify = false;
    bool orderly = true;
    if (SSL_accept(ssl) == 1) {
        std::string pending;
        char buffer[16384];
        while (true) {
            // One request: head, then the body by its Content-Length.
            std::size_t headEnd;
            bool ended = false;
            while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    closeNotify = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
                    ended = true;
                    break;
                }
                app += static_cast<std::size_t>(n);
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            if (ended) {
                break;
            }
            const std::string head = pending.substr(0, headEnd + 2);
            pending.erase(0, headEnd + 4);
            if (head.find(" /hold") != std::string::npos) {
                DrainPlain(fd);  // neither reads the body nor answers: only a cut ends the call
                orderly = false;
                break;
            }
            const std::string length = Header(head, "Content-Length");
            std::size_t body = length.empty() ? 0 : std::stoull(length);
            std::size_t bodyBytes = std::min(body, pending.size());
            pending.erase(0, bodyBytes);
            while (bodyBytes < body) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                app += static_cast<std::size_t>(n);
                const std::size_t take = std::min<std::size_t>(n, body - bodyBytes);
                bodyBytes += take;
                pending.append(buffer + take, static_cast<std::size_t>(n) - take);
            }
            const std::size_t space = head.find(' ');
            const std::string target =
                head.substr(space + 1, head.find(' ', space + 1) - space - 1);
            const bool keepAlive = Header(head, "Connection") == "keep-alive" &&
                                   head.find("HTTP/1.1\r\n") != std::string::npos;
            std::string reply;
            if (target.rfind("/echo", 0) == 0) {
                const std::string text = std::to_string(bodyBytes);
                reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) +
                        (keepAlive ? "\r\n" : "\r\nConnection: close\r\n") + "\r\n" + text;
            } else if (target.rfind("/redirect?", 0) == 0) {
                reply = "HTTP/1.1 302 Found\r\nLocation: " + target.substr(10) +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else if (target.rfind("/cookies", 0) == 0) {
                reply =
                    "HTTP/1.1 200 OK\r\nSet-Cookie: s=tls; Secure\r\nSet-Cookie: p=any\r\n"
                    "Content-Length: 2\r\nConnection: close\r\n\r\nok";
            } else if (target.rfind("/truncated", 0) == 0) {
                reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nthe start of a longer body";
                orderly = false;
            } else {
                reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
            }
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
            if (!keepAlive) {
                break;
            }
        }
        if (orderly) {
            SSL_shutdown(ssl);  // our close_notify
            // Wait for the client's, unless it is already in.
            while (!closeNotify) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n > 0) {
                    app += static_cast<std::size_t>(n);
                    continue;
                }
                closeNotify = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
                break;
            }
        }
    } else {
        // A client that refused the handshake sends nothing more that counts.
        DrainPlain(fd);
    }
    const unsigned char* alpn = nullptr;
    unsigned int alpnLength = 0;
    SSL_get0_alpn_selected(ssl, &alpn, &alpnLength);
    const std::string line =
        kind.name + " app=" + std::to_string(app) +
        " close_notify=" + std::to_string(closeNotify ? 1 : 0) +
        " version=" + SSL_get_version(ssl) + " alpn=" +
        (alpnLength > 0 ? std::string(reinterpret_cast<const char*>(alpn), alpnLength)
                        : std::string("none"));
    SSL_free(ssl);
    Record(line);
}

void ServeKind(const Kind& kind, SSL_CTX* context, int listener) {
    while (true) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        std::thread([&kind, context, fd] {
            try {
                if (context != nullptr) {
                    ServeTls(kind, context, fd);
                } else {
                    ServePlainKind(kind, fd);
                }
            } catch (const std::exception& error) {
                // A malformed request (a length that is not a number) ends this connection only.
                std::fprintf(stderr, "tls_peers: %s\n", error.what());
            }
            ::close(fd);
        }).detach();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string certs, ready;
    bool watchStdin = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--certs" && i + 1 < argc) {
            certs = argv[++i];
        } else if (argument == "--record" && i + 1 < argc) {
            recordPath = argv[++i];
        } else if (argument == "--ready-file" && i + 1 < argc) {
            ready = argv[++i];
        } else if (argument == "--watch-stdin") {
            watchStdin = true;
        } else {
            std::cerr << "usage: tls_peers --certs DIR --record FILE --ready-file FILE "
                         "[--watch-stdin]\n";
            return 2;
        }
    }
    if (certs.empty() || recordPath.empty() || ready.empty()) {
        std::cerr << "tls_peers: --certs, --record and --ready-file are needed\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    static const std::vector<Kind> kinds = {
        {"good", "good"},
        {"expired", "expired"},
        {"othername", "othername"},
        {"selfsigned", "selfsigned"},
        {"unknownca", "unknownca"},
        {"tls10", "good", true},
        {"closemid", ""},
        {"garbage", ""},
        {"stall", ""},
    };
    try {
        std::string line = "tls_peers ready";
        std::vector<std::thread> servers;
        for (const Kind& kind : kinds) {
            SSL_CTX* context = kind.certificate.empty() ? nullptr : MakeContext(certs, kind);
            const int listener = ListenOnLoopback();
            line += " " + kind.name + "=" + std::to_string(PortOf(listener));
            servers.emplace_back(ServeKind, std::cref(kind), context, listener);
        }
        {
            const std::string temporary = ready + ".tmp";
            std::ofstream(temporary, std::ios::trunc) << line << "\n";
            std::rename(temporary.c_str(), ready.c_str());
        }
        std::cout << line << std::endl;
        if (watchStdin) {
            char buffer[256];
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            std::_Exit(0);
        }
        for (std::thread& server : servers) {
            server.join();
        }
    } catch (const std::exception& error) {
        ERR_print_errors_fp(stderr);
        std::cerr << "tls_peers: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
