#pragma once
// Connected TCP sockets for the HTTP object: BSD sockets natively, Winsock on Windows. Every wait
// (connect, send, receive, accept) also waits on a CancelSignal, so that another thread can cut a
// blocked transfer at once: firing the signal makes each waiting or later call raise
// HttpDisconnectedError. The socket itself is only ever touched by the thread that uses it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarmikon {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// A one-way switch that wakes every socket wait tied to it; it stays fired.
class CancelSignal {
  public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Safe from any thread, and more than once.
    void Fire() noexcept;
    bool Fired() const noexcept { return fired_.load(); }

  private:
    friend struct SocketWaits;
    std::atomic<bool> fired_{false};
#ifdef _WIN32
    void* event_ = nullptr;  // a manual-reset WSAEVENT
#else
    int pipe_[2] = {-1, -1};  // fired: one byte in the pipe, never read
#endif
};

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

class SocketConnection {
  public:
    // Resolves `host` and connects to the first of its addresses that answers, waiting as long as
    // the system lets a connect wait. Raises HttpTransportError, or HttpDisconnectedError when
    // `cancel` fires, the name lookup included (name_lookup.h). `cancel` must outlive the
    // connection.
    static std::unique_ptr<SocketConnection> Connect(const std::string& host, std::uint16_t port,
                                                     const CancelSignal& cancel);
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    // Sends at least one byte of `data` (size > 0) and returns how many went out.
    std::size_t Send(const char* data, std::size_t size);
    void SendAll(const char* data, std::size_t size);
    // Receives up to `size` bytes; 0 when the peer has closed. Raises HttpTimeoutError when the
    // deadline passes first.
    std::size_t Receive(char* buffer, std::size_t size, const Deadline& deadline = {});

    // "host:port", for messages.
    const std::string& PeerName() const { return peer_; }

  private:
    friend class TcpListener;
    SocketConnection(NativeSocket socket, const CancelSignal& cancel, std::string peer);

    NativeSocket socket_;
    const CancelSignal& cancel_;
    std::string peer_;
#ifdef _WIN32
    void* event_ = nullptr;  // WSAEVENT for this socket's network events
#endif
};

// A listening socket on 127.0.0.1 with a free port, for test servers and benchmarks.
class TcpListener {
  public:
    explicit TcpListener(const CancelSignal& cancel);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t Port() const { return port_; }
    // Waits for the next connection; HttpDisconnectedError when `cancel` fires.
    std::unique_ptr<SocketConnection> Accept();

  private:
    NativeSocket socket_;
    const CancelSignal& cancel_;
    std::uint16_t port_ = 0;
#ifdef _WIN32
    void* event_ = nullptr;
#endif
};

// Milliseconds left until `deadline` (at least 0), or -1 for no deadline.
inline long long MillisecondsLeft(const Deadline& deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left.count() : 0;
}

}  // namespace tarmikon
