#pragma once
// The byte stream under the HTTP object: a plain TCP connection, or a TLS stream on top of one
// (tls_stream.h). Both keep the socket's rules: every wait also ends when the connection's cancel
// signal fires (HttpDisconnectedError), and a receive may carry a deadline (HttpTimeoutError).

#include <cstddef>
#include <memory>
#include <string>

#include "upload/http/http_socket.h"

namespace tarmikon {

class HttpStream {
  public:
    virtual ~HttpStream() = default;

    // Sends at least one byte of `data` (size > 0) and returns how many were taken.
    virtual std::size_t Send(const char* data, std::size_t size) = 0;
    void SendAll(const char* data, std::size_t size) {
        while (size > 0) {
            const std::size_t sent = Send(data, size);
            data += sent;
            size -= sent;
        }
    }
    // Receives up to `size` bytes; 0 when the peer has ended the stream in order.
    virtual std::size_t Receive(char* buffer, std::size_t size, const Deadline& deadline) = 0;
    // Ends the stream in order before it is destroyed (TLS: close_notify). Never raises; a
    // stream destroyed without it is simply dropped, as after an error.
    virtual void Close() noexcept {}

    // "host:port", for messages.
    virtual const std::string& PeerName() const = 0;
};

// The plain stream: the connection itself.
class PlainStream : public HttpStream {
  public:
    explicit PlainStream(std::unique_ptr<SocketConnection> connection)
        : connection_(std::move(connection)) {}
    std::size_t Send(const char* data, std::size_t size) override {
        return connection_->Send(data, size);
    }
    std::size_t Receive(char* buffer, std::size_t size, const Deadline& deadline) override {
        return connection_->Receive(buffer, size, deadline);
    }
    const std::string& PeerName() const override { return connection_->PeerName(); }

  private:
    std::unique_ptr<SocketConnection> connection_;
};

}  // namespace tarmikon
