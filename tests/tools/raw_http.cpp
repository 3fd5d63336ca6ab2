/*
 * Builds HTTP requests as plain strings and exchanges them over a blocking loopback socket. The
 * two request builders share one tail of header fields, and a multipart body is gathered part by
 * part, with the closing boundary added when the body is asked for. A connection opens in its
 * constructor, after which a request is sent and then its reply read; Exchange does this for a
 * single request. A reply that stops early is returned with what could be parsed and its complete
 * flag false, while a failure to connect or send is thrown.
 */
#include "tools/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cstdio>
#include <stdexcept>

namespace tarmikon::testing {
namespace {

// A test never waits longer than this for a byte that should come.
constexpr int kReceiveTimeoutSeconds = 30;
// The boundary the program would make at 14:05:09.123 on 19 June 2009.
constexpr char kBoundary[] = "--------061909140509123";

// The result ends with the blank line that closes the header, so a caller puts its own fields in
// front of it and the body straight after it.
std::string Common(std::string_view host, std::string_view cookie) {
    std::string fields = "Host: " + std::string(host) +
                         "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookie.empty()) {
        fields += "Cookie: " + std::string(cookie) + "\r\n";
    }
    return fields + "\r\n";
}

}  // namespace

std::string PostRequest(std::string_view path, std::string_view host, std::string_view content_type,
                        std::string_view body, std::string_view cookie) {
    return "POST " + std::string(path) +
           " HTTP/1.0\r\nConnection: keep-alive\r\nContent-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + Common(host, cookie) +
           std::string(body);
}

std::string GetRequest(std::string_view path, std::string_view host, std::string_view cookie) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nConnection: keep-alive\r\n" +
           Common(host, cookie);
}

std::string UrlEncoded(const Pairs& fields) {
    // These characters are printable but are escaped all the same.
    static const std::string_view kKept = "#%&*+<=>[]";
    std::string body;
    for (const auto& [name, value] : fields) {
        body += (body.empty() ? "" : "&") + name + "=";
        for (const char c : value) {
            // Without the unsigned type a byte such as 0xC2 could reach snprintf as a negative
            // number and print as FFFFFFC2.
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte >= 33 && byte <= 126 && kKept.find(c) == std::string_view::npos) {
                body += c;
            } else {
                // Room for the percent sign, two hex digits and the terminating zero: a space
                // becomes %20.
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
                body += escaped;
            }
        }
    }
    return body;
}

Multipart& Multipart::Text(std::string name, std::string value) {
    parts_ += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + name +
              "\"\r\n\r\n" + value + "\r\n";
    return *this;
}

Multipart& Multipart::File(std::string name, std::string filename, std::string content_type,
                           std::string bytes) {
    parts_ += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" + name +
              "\"; filename=\"" + filename + "\"\r\nContent-Type: " + content_type +
              "\r\nContent-Transfer-Encoding: binary\r\n\r\n" + bytes + "\r\n";
    return *this;
}

std::string Multipart::Body() const {
    // The closing boundary is not stored in parts_, so more parts can still be added after a call.
    return parts_ + "--" + std::string(kBoundary) + "--\r\n";
}

std::string Multipart::ContentType() const {
    return "multipart/form-data; boundary=" + std::string(kBoundary);
}

std::string RawReply::Header(std::string_view name) const {
    const std::vector<std::string> values = Headers(name);
    return values.empty() ? "" : values.front();
}

std::vector<std::string> RawReply::Headers(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [field, value] : headers) {
        // With the sizes equal, strncasecmp compares whole names: "Content" does not match
        // "Content-Type", while "content-type" does.
        if (field.size() == name.size() &&
            strncasecmp(field.c_str(), std::string(name).c_str(), name.size()) == 0) {
            values.push_back(value);
        }
    }
    return values;
}

RawConnection::RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) {
        throw std::runtime_error("socket failed");
    }
    timeval timeout{kReceiveTimeoutSeconds, 0};
    // After the timeout recv returns an error, which ReadReply takes as the end of the data, so a
    // silent host cannot block a test for good.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The destructor does not run when the constructor throws, so the socket has to be closed
        // here.
        close(fd_);
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

RawConnection::~RawConnection() {
    close(fd_);
}

void RawConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
        // by the host into an error return, where SIGPIPE would end the test process.
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            throw std::runtime_error("send failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool RawConnection::HasData(int wait_ms) {
    pollfd readable{fd_, POLLIN, 0};
    return poll(&readable, 1, wait_ms) > 0;
}

RawReply RawConnection::ReadReply() {
    RawReply reply;
    std::string data;
    char buffer[65536];
    // Adds one recv to data. End of stream, error and timeout all give false.
    const auto fill = [&]() {
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    std::size_t header_end = std::string::npos;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        if (!fill()) {
            // The header was cut: status is still -1 and complete is false.
            return reply;
        }
    }
    std::size_t line_start = 0;
    bool first = true;
    while (line_start < header_end) {
        const std::size_t line_end = data.find("\r\n", line_start);
        const std::string line = data.substr(line_start, line_end - line_start);
        if (first) {
            // In "HTTP/1.0 200 OK" the first space is at 8, so the three characters from 9 give
            // 200.
            reply.status = std::stoi(line.substr(line.find(' ') + 1, 3));
            first = false;
        } else {
            // The first colon divides name and value, so the colons of an address in the value
            // stay there.
            const std::size_t colon = line.find(':');
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') {
                ++value;
            }
            reply.headers.emplace_back(line.substr(0, colon), line.substr(value));
        }
        line_start = line_end + 2;
    }
    // From here data holds body bytes alone; the 4 is the blank line's length.
    data.erase(0, header_end + 4);
    if (!reply.Header("Content-Length").empty()) {
        const std::size_t length = std::stoul(reply.Header("Content-Length"));
        while (data.size() < length && fill()) {
        }
        reply.complete = data.size() >= length;
        reply.body = data.substr(0, length);
    } else if (reply.Header("Transfer-Encoding").find("chunked") != std::string::npos) {
        for (;;) {
            // A chunk is a hex size line, the bytes and a line end. For "5\r\nhello\r\n" line_end
            // is 1 and the whole chunk takes 1 + 2 + 5 + 2 = 10 bytes.
            std::size_t line_end = std::string::npos;
            while ((line_end = data.find("\r\n")) == std::string::npos) {
                if (!fill()) {
                    return reply;
                }
            }
            const std::size_t size = std::stoul(data.substr(0, line_end), nullptr, 16);
            while (data.size() < line_end + 2 + size + 2) {
                if (!fill()) {
                    // The connection ended inside a chunk: the bytes that came are kept and
                    // complete stays false.
                    reply.body += data.substr(line_end + 2);
                    return reply;
                }
            }
            reply.body += data.substr(line_end + 2, size);
            data.erase(0, line_end + 2 + size + 2);
            // The chunk of size zero marks the end of the body.
            if (size == 0) {
                reply.complete = true;
                return reply;
            }
        }
    } else {
        // With neither header field the body runs until the connection ends.
        while (fill()) {
        }
        reply.body = data;
        reply.complete = true;
    }
    return reply;
}

RawReply Exchange(int port, std::string_view request) {
    RawConnection connection(port);
    connection.Send(request);
    return connection.ReadReply();
}

}  // namespace tarmikon::testing
