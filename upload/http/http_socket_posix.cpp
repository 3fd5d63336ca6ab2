// BSD sockets for the native build. Sockets are non-blocking; every wait is a poll() on the
// socket and on the read end of the cancel pipe, so a fired signal wakes it at once, and lasts
// one slice at most, as on Windows.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "upload/http/http_error.h"
#include "upload/http/http_socket.h"
#include "upload/http/name_lookup.h"

namespace tarmikon {

namespace {
// Makes TCP connections whose waits can be cut short by a signal. A connection comes either from
// looking up a host and trying its addresses in turn or from a listener on the loopback address,
// and from then on it owns its descriptor. Sends, receives and accepts try their system call
// first, go to the shared one-slice wait when it would block, and repeat until they succeed, fail,
// are cancelled or run out of time. The cancel signal is a flag plus a pipe: the flag is checked
// between tries, and the pipe wakes a poll already under way.
std::string ErrorText(int code) {
    return std::system_category().message(code);
}
}  // namespace

struct SocketWaits {
    // Waits one slice at most (less when `deadline` comes sooner) until `fd` is ready for
    // `events` (or has an error to report); the caller then tries its operation again. Raises
    // HttpDisconnectedError when the signal fires.
    static void WaitSlice(int fd, short events, const CancelSignal& cancel,
                          const Deadline& deadline) {
        if (cancel.Fired()) {
            throw HttpDisconnectedError();
        }
        // Both entries start with revents at 0, so when poll() is interrupted (EINTR) the check
        // below sees nothing from the pipe and the call returns as if the slice had ended.
        pollfd fds[2] = {{fd, events, 0}, {cancel.pipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(SliceUntil(deadline)));
        if (ready < 0 && errno != EINTR) {
            throw HttpTransportError("waiting on a socket failed: " + ErrorText(errno));
        }
        // Whatever the pipe reports counts as a cancel. What `fd` reported is not passed on, so
        // callers must ask the socket itself.
        if (fds[1].revents != 0 || cancel.Fired()) {
            throw HttpDisconnectedError();
        }
    }

    // Returns true once `done` fires and false when the deadline passes first. `done` is tested
    // before the time left, so a signal that arrives in the last slice still gives true.
    static bool WaitForSignal(const CancelSignal& done, const CancelSignal& cancel,
                              const Deadline& deadline) {
        while (!done.Fired()) {
            if (MillisecondsLeft(deadline) == 0) {
                return false;
            }
            WaitSlice(done.pipe_[0], POLLIN, cancel, deadline);
        }
        // Cancellation wins when both signals have fired.
        if (cancel.Fired()) {
            throw HttpDisconnectedError();
        }
        return true;
    }
};

bool WaitForSignal(const CancelSignal& done, const CancelSignal& cancel, const Deadline& deadline) {
    return SocketWaits::WaitForSignal(done, cancel, deadline);
}

namespace {

// Closes its descriptor on every way out of a scope, exceptions included, unless release() has
// handed it on. A value below 0 means it owns nothing, so a failed socket() result can be stored
// as it is.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

void MakeNonBlocking(int fd) {
    // F_SETFL replaces the whole set of flags, so the current ones are read first and kept.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        throw HttpTransportError("cannot set up a socket: " + ErrorText(errno));
    }
}

void DisableDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on,
                 sizeof on);  // latency only; failure is harmless
}

}  // namespace

CancelSignal::CancelSignal() {
    if (::pipe(pipe_) != 0) {
        throw HttpTransportError("cannot create a cancel signal: " + ErrorText(errno));
    }
    // Close-on-exec keeps both ends out of programs this process starts, and non-blocking mode
    // keeps the write in Fire() from waiting.
    for (int fd : pipe_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    }
}

CancelSignal::~CancelSignal() {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

// Only the first call writes. The flag is set before the byte goes out, so a waiter woken by the
// pipe finds it set. The waits never read the byte, so the pipe stays readable and wakes later
// polls too.
void CancelSignal::Fire() noexcept {
    if (!fired_.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &byte, 1);
    }
}

SocketConnection::SocketConnection(NativeSocket socket, const CancelSignal& cancel,
                                   std::string peer, std::chrono::milliseconds stallLimit)
    : socket_(socket), cancel_(cancel), peer_(std::move(peer)), stallLimit_(stallLimit) {}

SocketConnection::~SocketConnection() {
    ::close(socket_);
}

namespace {

// Connects `fd` (non-blocking) to `address`, giving it `limit`; returns 0, the error, or nullopt
// when the address did not answer in time.
std::optional<int> ConnectOne(int fd, const addrinfo& address, const CancelSignal& cancel,
                              std::chrono::milliseconds limit) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return 0;
    }
    // With either code the connect goes on in the background, so it is waited for and not started
    // again.
    if (errno != EINPROGRESS && errno != EINTR) {
        return errno;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        SocketWaits::WaitSlice(fd, POLLOUT, cancel, end);
        pollfd ready{fd, POLLOUT, 0};
        // WaitSlice does not say why it returned, so a poll without waiting asks whether the
        // connect has ended. Readiness alone is not success: after a refusal SO_ERROR holds
        // ECONNREFUSED, and only 0 means connected.
        if (::poll(&ready, 1, 0) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
            return error;
        }
        // Tested after the poll, so an answer that came in the last slice is still used.
        if (std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
    }
}

}  // namespace

// Returns the first connection made, in the order of the lookup. Each address gets the full
// `stallLimit`: three silent addresses with a limit of 10 seconds take about 30 seconds, besides
// the lookup.
std::unique_ptr<SocketConnection> SocketConnection::Connect(const std::string& host,
                                                            std::uint16_t port,
                                                            const CancelSignal& cancel,
                                                            std::chrono::milliseconds stallLimit) {
    if (cancel.Fired()) {
        throw HttpDisconnectedError();
    }
    const std::string peer = host + ":" + std::to_string(port);
    const AddressList addresses = LookUpHost(host, port, cancel, stallLimit);
    std::string lastError = "no address";
    bool lastUnanswered = false;
    for (addrinfo* a = addresses.first(); a != nullptr; a = a->ai_next) {
        UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (fd.get() < 0) {
            lastError = ErrorText(errno);
            lastUnanswered = false;
            continue;
        }
        // Must come before the connect, which would otherwise block without heeding the signal or
        // the limit.
        MakeNonBlocking(fd.get());
        DisableDelay(fd.get());
        const std::optional<int> error = ConnectOne(fd.get(), *a, cancel, stallLimit);
        // An empty optional never equals 0, so a timeout does not pass for a connection.
        if (error == 0) {
            return std::unique_ptr<SocketConnection>(
                new SocketConnection(fd.release(), cancel, peer, stallLimit));
        }
        lastUnanswered = !error;
        lastError = error ? ErrorText(*error) : "no answer to the connect " + StallText(stallLimit);
    }
    // The last address tried decides the type of error: if the first is silent and the second
    // refuses, HttpTransportError carries the refusal.
    if (lastUnanswered) {
        throw HttpStalledError(peer, lastError);
    }
    throw HttpTransportError("cannot connect to " + peer + ": " + lastError);
}

// Returns as soon as some bytes are taken, perhaps fewer than `size`, which must be above 0
// because a result of 0 counts as no progress. The stall limit starts afresh with each call, so
// SendAll may take longer in total.
std::size_t SocketConnection::Send(const char* data, std::size_t size) {
    const auto end = std::chrono::steady_clock::now() + stallLimit_;
    while (true) {
        if (cancel_.Fired()) {
            throw HttpDisconnectedError();
        }
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends
        // the process by default; with it the call fails with EPIPE.
        const ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            return static_cast<std::size_t>(sent);
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (std::chrono::steady_clock::now() >= end) {
                throw HttpStalledError(peer_, "it took nothing " + StallText(stallLimit_));
            }
            SocketWaits::WaitSlice(socket_, POLLOUT, cancel_, end);
            continue;
        }
        throw HttpTransportError("the connection to " + peer_ +
                                 " broke while sending: " + ErrorText(errno));
    }
}

void SocketConnection::SendAll(const char* data, std::size_t size) {
    while (size > 0) {
        const std::size_t sent = Send(data, size);
        data += sent;
        size -= sent;
    }
}

std::size_t SocketConnection::Receive(char* buffer, std::size_t size, const Deadline& deadline) {
    const auto stallEnd = std::chrono::steady_clock::now() + stallLimit_;
    // One end time serves both limits, and comparing it with stallEnd later tells which ran out.
    // With a stall limit of 60 seconds and a deadline in 5, `end` is the deadline and
    // HttpTimeoutError is raised.
    const auto end = Earlier(deadline, stallEnd);
    while (true) {
        if (cancel_.Fired()) {
            throw HttpDisconnectedError();
        }
        const ssize_t received = ::recv(socket_, buffer, size, 0);
        if (received >= 0) {
            return static_cast<std::size_t>(received);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (std::chrono::steady_clock::now() >= end) {
                if (end != stallEnd) {
                    throw HttpTimeoutError();
                }
                throw HttpStalledError(peer_, "nothing came " + StallText(stallLimit_));
            }
            SocketWaits::WaitSlice(socket_, POLLIN, cancel_, end);
            continue;
        }
        throw HttpTransportError("the connection to " + peer_ +
                                 " broke while receiving: " + ErrorText(errno));
    }
}

TcpListener::TcpListener(const CancelSignal& cancel, std::optional<int> backlog) : cancel_(cancel) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        throw HttpTransportError("cannot create a listening socket: " + ErrorText(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname() then writes the chosen one into
    // `address`, from which port_ is set.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), backlog.value_or(SOMAXCONN)) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw HttpTransportError("cannot listen on 127.0.0.1: " + ErrorText(errno));
    }
    MakeNonBlocking(fd.get());
    port_ = ntohs(address.sin_port);
    // Released last: if a step above throws, the destructor of TcpListener does not run and
    // UniqueFd closes the socket.
    socket_ = fd.release();
}

TcpListener::~TcpListener() {
    ::close(socket_);
}

std::unique_ptr<SocketConnection> TcpListener::Accept() {
    while (true) {
        if (cancel_.Fired()) {
            throw HttpDisconnectedError();
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // The flags are given here because on Linux an accepted socket does not inherit
        // non-blocking mode from the listener.
        const int fd = ::accept4(socket_, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            DisableDelay(fd);
            char name[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
            return std::unique_ptr<SocketConnection>(new SocketConnection(
                fd, cancel_, std::string(name) + ":" + std::to_string(ntohs(peer.sin_port)),
                kStallLimit));
        }
        // ECONNABORTED concerns one client that left before it was taken, so the listener carries
        // on.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
            // The loop has no end time of its own: it runs until a client comes, the signal fires
            // or a call fails.
            SocketWaits::WaitSlice(socket_, POLLIN, cancel_, {});
            continue;
        }
        throw HttpTransportError("accepting a connection failed: " + ErrorText(errno));
    }
}

}  // namespace tarmikon
