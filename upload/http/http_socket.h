#pragma once
// Connected TCP sockets for the HTTP object: BSD sockets natively, Winsock on Windows. Every wait
// (connect, send, receive, accept) also waits on a CancelSignal, so that another thread can cut a
// blocked transfer at once: firing the signal makes each waiting or later call raise
// HttpDisconnectedError. The socket itself is only ever touched by the thread that uses it.
//
// No wait depends on one event arriving: each lasts at most kWaitSlice, after which the operation
// is simply tried again, so an event the system failed to report costs a moment, never the
// transfer. A connect, send or receive in which nothing moves for the stall limit raises
// HttpStalledError: the host does not answer.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarmikon {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// How long one wait on a socket lasts at most before its operation is tried again.
constexpr std::chrono::milliseconds kWaitSlice{250};
// How long a connect (to each address), a send or a receive may go without moving a byte.
constexpr std::chrono::milliseconds kStallLimit{60000};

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
    // Resolves `host` and connects to the first of its addresses that answers, giving each
    // address at most `stallLimit` (then the next one is tried); the connection keeps the limit
    // for its sends and receives. Raises HttpStalledError when no address answered in time,
    // HttpTransportError for other failures, or HttpDisconnectedError when `cancel` fires, the
    // name lookup included (name_lookup.h). `cancel` must outlive the connection.
    static std::unique_ptr<SocketConnection> Connect(
        const std::string& host, std::uint16_t port, const CancelSignal& cancel,
        std::chrono::milliseconds stallLimit = kStallLimit);
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    // Sends at least one byte of `data` (size > 0) and returns how many went out; HttpStalledError
    // when none could go out for the stall limit.
    std::size_t Send(const char* data, std::size_t size);
    void SendAll(const char* data, std::size_t size);
    // Receives up to `size` bytes; 0 when the peer has closed. Raises HttpTimeoutError when the
    // deadline passes first, HttpStalledError when nothing came for the stall limit.
    std::size_t Receive(char* buffer, std::size_t size, const Deadline& deadline = {});

    // "host:port", for messages.
    const std::string& PeerName() const { return peer_; }

  private:
    friend class TcpListener;
    SocketConnection(NativeSocket socket, const CancelSignal& cancel, std::string peer,
                     std::chrono::milliseconds stallLimit);

    NativeSocket socket_;
    const CancelSignal& cancel_;
    std::string peer_;
    std::chrono::milliseconds stallLimit_;
#ifdef _WIN32
    void* event_ = nullptr;  // WSAEVENT for this socket's network events
#endif
};

// A listening socket on 127.0.0.1 with a free port, for test servers and benchmarks.
class TcpListener {
  public:
    // `backlog`: connections the system completes before they are taken (its most when not
    // given).
    explicit TcpListener(const CancelSignal& cancel, std::optional<int> backlog = std::nullopt);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t Port() const { return port_; }
    // Waits for the next connection (which has the default stall limit); HttpDisconnectedError
    // when `cancel` fires. A connection that went away before it was taken is skipped.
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

// How long the next wait may last: one slice, or less when `deadline` comes sooner.
inline long long SliceUntil(const Deadline& deadline) {
    const long long left = MillisecondsLeft(deadline);
    return left < 0 ? kWaitSlice.count() : std::min<long long>(left, kWaitSlice.count());
}

// "for 60 s" (or "for 1500 ms"), for messages about a stall limit.
inline std::string StallText(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? "for " + std::to_string(limit.count() / 1000) + " s"
                                     : "for " + std::to_string(limit.count()) + " ms";
}

// The earlier of `deadline` and `end`.
inline std::chrono::steady_clock::time_point Earlier(const Deadline& deadline,
                                                     std::chrono::steady_clock::time_point end) {
    return deadline && *deadline < end ? *deadline : end;
}

}  // namespace tarmikon
