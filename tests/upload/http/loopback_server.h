#pragma once
// A scripted HTTP server on 127.0.0.1 inside the test process. It records the exact bytes of
// every request (head and, by its Content-Length, body) and answers each with scripted raw bytes,
// so a test can compare what a client put on the wire and feed it any reply, broken ones included.
// Each connection runs on a thread of its own; the destructor cuts them all and joins them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "upload/http/http_socket.h"

namespace tarmikon::testing {

struct ScriptedReply {
    enum class Then {
        Close,     // close the connection after the bytes
        KeepOpen,  // read the next request on the same connection
        Hold,      // keep the connection open, reading nothing more, until the server stops
    };
    std::string bytes;  // sent as they are; may be a partial reply
    Then then = Then::Close;
    // Answer as soon as the request head is in, without reading the request body.
    bool beforeBody = false;
    // Wait this long before answering (ends early when the server stops).
    std::chrono::milliseconds delay{0};
};

// A whole reply: "HTTP/1.1 <status>", the header lines, Content-Length of `body` unless the
// headers name one, the body.
std::string Reply(std::string_view status, std::vector<std::string> headers = {},
                  std::string_view body = {});

class LoopbackServer {
  public:
    // A host that takes every connection and then neither reads nor writes until it stops.
    struct StaySilent {};

    // Gets request number `index` (from 0) and its head (the body is read after the answer is
    // chosen, unless the answer comes before it); returns the answer.
    using Responder = std::function<ScriptedReply(std::size_t index, const std::string& request)>;

    // Answers request i with script[i]; requests past the script get "500 Script ended".
    explicit LoopbackServer(std::vector<ScriptedReply> script);
    explicit LoopbackServer(Responder responder);
    explicit LoopbackServer(StaySilent);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path) const;
    // The Host field a client sends: "127.0.0.1:<port>".
    std::string HostField() const;

    // The requests received so far, in order.
    std::vector<std::string> Requests() const;
    std::size_t Connections() const;
    // Waits until `count` requests are in or `limit` has passed; true when they are in.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

  private:
    void AcceptLoop();
    void Serve(std::unique_ptr<SocketConnection> connection);
    // False when the stop came first.
    bool Pause(std::chrono::milliseconds delay);

    Responder responder_;  // none: the host stays silent
    CancelSignal stop_;
    TcpListener listener_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> requests_;
    std::size_t connections_ = 0;
    std::size_t nextIndex_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> connectionThreads_;
    std::thread acceptThread_;
};

// An address on 127.0.0.1 that never answers a connect: a listener with a backlog of one that
// is full and never taken from, so the system drops every further connection request without a
// word (as Linux does, and so Wine).
class UnansweringHost {
  public:
    UnansweringHost();
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path) const;

  private:
    CancelSignal cancel_;
    TcpListener listener_;
    std::unique_ptr<SocketConnection> filler_;  // the one connection the backlog holds
};

}  // namespace tarmikon::testing
