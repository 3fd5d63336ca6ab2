/*
 * Runs a scripted HTTP peer for tests. One thread accepts connections and hands each to a Serve
 * thread, which cuts requests out of the byte stream, asks the responder for an answer, records
 * the request and sends the scripted bytes. The mutex guards the request list, the counters and
 * the stop flag, and one condition variable announces both new requests and the stop. The
 * destructor relies on that: it wakes the sleepers, fires the stop signal, then joins the threads.
 */
#include "upload/http/loopback_server.h"

#include <algorithm>
#include <cstdio>

#include "upload/http/http_error.h"

namespace tarmikon::testing {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    return text;
}

// The Content-Length of a request head, or 0.
std::size_t ContentLength(const std::string& head) {
    const std::string lower = Lower(head);
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    // The 17 skips "\r\ncontent-length:". For "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n" `at`
    // is 15, the next line end is at 34, and the two characters " 5" are parsed; stoul skips the
    // space. Lowering keeps the length, so positions found in `lower` hold in `head`.
    return std::stoul(head.substr(at + 17, head.find("\r\n", at + 2) - at - 17));
}

}  // namespace

std::string Reply(std::string_view status, std::vector<std::string> headers,
                  std::string_view body) {
    std::string text = "HTTP/1.1 " + std::string(status) + "\r\n";
    bool hasLength = false;
    for (const std::string& header : headers) {
        // A length given by the caller goes out unchanged even if it differs from the body, so a
        // test can promise more bytes than it sends.
        hasLength = hasLength || Lower(header).starts_with("content-length:");
        text += header + "\r\n";
    }
    if (!hasLength) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n";
    text += body;
    return text;
}

LoopbackServer::LoopbackServer(std::vector<ScriptedReply> script)
    : LoopbackServer([script = std::move(script)](std::size_t index, const std::string&) {
          if (index < script.size()) {
              return script[index];
          }
          return ScriptedReply{Reply("500 Script ended")};
      }) {}

// The responder is called without the lock and from every connection's thread, so one that changes
// captured state must do its own locking.
LoopbackServer::LoopbackServer(Responder responder)
    : responder_(std::move(responder)), listener_(stop_) {
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::LoopbackServer(StaySilent) : listener_(stop_) {
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        // Set under the lock so that a Pause between its check and its sleep cannot miss the
        // notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    stop_.Fire();
    acceptThread_.join();
    // The accept loop has ended, so the list of connection threads no longer grows.
    for (std::thread& thread : connectionThreads_) {
        thread.join();
    }
}

std::string LoopbackServer::Url(std::string_view path) const {
    return "http://" + HostField() + std::string(path);
}

std::string LoopbackServer::HostField() const {
    return "127.0.0.1:" + std::to_string(Port());
}

std::vector<std::string> LoopbackServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool LoopbackServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // A stop also wakes this wait, but only the request count ends it before the limit.
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

bool LoopbackServer::Pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, delay, [&] { return stopping_; });
}

void LoopbackServer::AcceptLoop() {
    // Only the stop ends the loop. Any other failure (a connection that went away before it was
    // taken, a socket that could not be set up) leaves the listener listening: were the loop to
    // end there, the next client would connect into the backlog and wait for ever.
    while (!stop_.Fired()) {
        std::unique_ptr<SocketConnection> connection;
        try {
            connection = listener_.Accept();
        } catch (const HttpDisconnectedError&) {
            return;  // stopped
        } catch (const HttpError& error) {
            std::fprintf(stderr, "loopback server: %s; accepting again\n", error.what());
            // The short pause keeps a lasting failure from spinning the loop.
            if (!Pause(std::chrono::milliseconds(10))) {
                return;
            }
            continue;
        }
        std::lock_guard lock(mutex_);
        ++connections_;
        connectionThreads_.emplace_back(
            [this, c = std::move(connection)]() mutable { Serve(std::move(c)); });
    }
}

void LoopbackServer::Serve(std::unique_ptr<SocketConnection> connection) {
    if (!responder_) {
        Pause(std::chrono::hours(24));
        return;
    }
    try {
        std::string pending;  // received, not yet part of a request
        std::vector<char> buffer(64 * 1024);
        const auto receive = [&] {
            const std::size_t got = connection->Receive(buffer.data(), buffer.size());
            pending.append(buffer.data(), got);
            return got > 0;
        };
        while (true) {
            std::size_t headEnd;
            while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
                if (!receive()) {
                    return;  // the client closed the connection
                }
            }
            std::string request = pending.substr(0, headEnd + 4);
            pending.erase(0, headEnd + 4);
            std::size_t index;
            {
                std::lock_guard lock(mutex_);
                // Numbers are handed out as heads arrive, across all connections, while requests
                // are recorded later; with parallel clients the two orders can differ.
                index = nextIndex_++;
            }
            const ScriptedReply reply = responder_(index, request);
            if (!reply.beforeBody) {
                const std::size_t length = ContentLength(request);
                while (pending.size() < length) {
                    if (!receive()) {
                        break;
                    }
                }
                // If the client closes after 4 of 10 promised bytes, those 4 are recorded. Bytes
                // beyond the length stay in `pending` for the next request.
                const std::size_t taken = std::min(length, pending.size());
                request.append(pending, 0, taken);
                pending.erase(0, taken);
            }
            {
                std::lock_guard lock(mutex_);
                // Recorded before the delay and the answer, so a client that has its reply already
                // finds its request in Requests().
                requests_.push_back(request);
            }
            changed_.notify_all();
            if (reply.delay.count() > 0 && !Pause(reply.delay)) {
                return;
            }
            connection->SendAll(reply.bytes.data(), reply.bytes.size());
            // Returning destroys `connection`, which this function owns; `continue` goes on with
            // the outer loop and keeps it.
            switch (reply.then) {
                case ScriptedReply::Then::Close:
                    return;
                case ScriptedReply::Then::KeepOpen:
                    continue;
                case ScriptedReply::Then::Hold:
                    Pause(std::chrono::hours(24));
                    return;
            }
        }
    } catch (const HttpError&) {
        // The client went away or the server stops.
    }
}

// Members are built in declaration order, so the listener has its port before `filler_` connects
// to it. The connect completes without an Accept because the system finishes the handshake itself.
UnansweringHost::UnansweringHost()
    : listener_(cancel_, 0),
      filler_(SocketConnection::Connect("127.0.0.1", listener_.Port(), cancel_,
                                        std::chrono::seconds(10))) {}

std::string UnansweringHost::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.Port()) + std::string(path);
}

}  // namespace tarmikon::testing
