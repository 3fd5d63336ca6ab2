#pragma once
// Requests written byte for byte as the program's HTTP object writes them, sent over a plain
// socket to a loopback port, and a reply reader that tells a complete reply from a cut one. For
// tests of the stand-in hosts that must not depend on the program's own HTTP code.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmikon::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A POST as the program sends it: HTTP/1.0, its header fields in its order.
std::string PostRequest(std::string_view path, std::string_view host, std::string_view content_type,
                        std::string_view body, std::string_view cookie = "");
// A GET as the program sends it after a post: HTTP/1.1, keep-alive.
std::string GetRequest(std::string_view path, std::string_view host, std::string_view cookie = "");

// The url-encoded form of `fields` as the program encodes it.
std::string UrlEncoded(const Pairs& fields);

// A multipart/form-data body laid out as the program lays it out.
class Multipart {
  public:
    Multipart& Text(std::string name, std::string value);
    Multipart& File(std::string name, std::string filename, std::string content_type,
                    std::string bytes);
    std::string Body() const;
    std::string ContentType() const;

  private:
    std::string parts_;
};

struct RawReply {
    int status = -1;
    Pairs headers;
    std::string body;
    bool complete = false;  // the whole body arrived as its header announced

    std::string Header(std::string_view name) const;  // first value, "" when none
    std::vector<std::string> Headers(std::string_view name) const;
};

// One connection to 127.0.0.1:port.
class RawConnection {
  public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void Send(std::string_view bytes);
    // Whether reply bytes are waiting (without taking them), after at most `wait_ms`.
    bool HasData(int wait_ms);
    RawReply ReadReply();

  private:
    int fd_ = -1;
};

// Sends one request on a new connection and reads the reply.
RawReply Exchange(int port, std::string_view request);

}  // namespace tarmikon::testing
