// Winsock for the Windows build. Each socket reports its network events to an event object
// (WSAEventSelect, which also makes it non-blocking); every wait takes that event and the cancel
// signal's event together, so a fired signal wakes it at once, and lasts one slice at most: an
// event that never comes (Wine has lost some) costs a slice, after which the operation is tried
// again.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <system_error>
#include <utility>

#include "upload/http/http_error.h"
#include "upload/http/http_socket.h"
#include "upload/http/name_lookup.h"

namespace tarmikon {
namespace {

// Makes TCP connections on Winsock whose waits can be cut short by a signal. Winsock is started on
// first need, before any socket or event is created. A connection comes from a host's addresses
// tried in turn or from a loopback listener, and it owns both its socket and the event that
// reports on it. Sends, receives and accepts try the call first, wait one slice when it would
// block, and try again, so the recorded network events only shorten the wait; the connect reads
// them for its result and also asks the socket itself.
std::string ErrorText(int code) {
    return std::system_category().message(code) + " (" + std::to_string(code) + ")";
}

// Starts Winsock once for the process and ends it at exit.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data;
        // WSACleanup() must be matched with a successful start, so the result is kept for the
        // destructor.
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession() {
        if (started_) {
            ::WSACleanup();
        }
    }
    bool started() const { return started_; }

  private:
    bool started_ = false;
};

void EnsureWinsock() {
    // A function-local static is built once even when several threads arrive together. A failed
    // start is kept as well: each later call finds started() false and throws again without
    // another try.
    static WinsockSession session;
    if (!session.started()) {
        throw HttpTransportError("Winsock could not start");
    }
}

// Closes its socket on every way out of a scope unless release() has handed it on. INVALID_SOCKET
// means it owns nothing, so a failed socket() or accept() result can be stored as it is.
class UniqueSocket {
  public:
    explicit UniqueSocket(SOCKET socket = INVALID_SOCKET) : socket_(socket) {}
    ~UniqueSocket() {
        if (socket_ != INVALID_SOCKET) {
            ::closesocket(socket_);
        }
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    SOCKET get() const { return socket_; }
    SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }

  private:
    SOCKET socket_;
};

// Creates its event on construction and throws when that fails, so a constructed object holds a
// valid event until release() gives it away.
class UniqueEvent {
  public:
    UniqueEvent() : event_(::WSACreateEvent()) {
        if (event_ == WSA_INVALID_EVENT) {
            throw HttpTransportError("cannot create a socket event: " +
                                     ErrorText(::WSAGetLastError()));
        }
    }
    ~UniqueEvent() {
        if (event_ != WSA_INVALID_EVENT) {
            ::WSACloseEvent(event_);
        }
    }
    UniqueEvent(const UniqueEvent&) = delete;
    UniqueEvent& operator=(const UniqueEvent&) = delete;
    WSAEVENT get() const { return event_; }
    WSAEVENT release() { return std::exchange(event_, WSA_INVALID_EVENT); }

  private:
    WSAEVENT event_;
};

// A socket has one selection at a time: a second call replaces the event and the set of the first.
// Connections rely on this to move from a temporary or inherited event to their own.
void SelectEvents(SOCKET socket, WSAEVENT event, long events) {
    if (::WSAEventSelect(socket, event, events) != 0) {
        throw HttpTransportError("cannot set up a socket: " + ErrorText(::WSAGetLastError()));
    }
}

// Turns off the gathering of small writes, which can hold a short piece back until earlier data is
// acknowledged. The result is ignored, since the connection works without it.
void DisableDelay(SOCKET socket) {
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// One set covers the whole life of a connection: FD_CONNECT matters while connecting, the others
// afterwards, and FD_CLOSE in both phases.
constexpr long kConnectionEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;

}  // namespace

struct SocketWaits {
    // Waits one slice at most (less when `deadline` comes sooner) for a network event of
    // `socket`, recorded in `events`, which stays empty when none came: the caller then tries
    // its operation again, so a network event that is never reported costs one slice. Raises
    // HttpDisconnectedError when the signal fires.
    static void WaitSlice(SOCKET socket, WSAEVENT event, const CancelSignal& cancel,
                          const Deadline& deadline, WSANETWORKEVENTS& events) {
        events = {};
        if (cancel.Fired()) {
            throw HttpDisconnectedError();
        }
        // The cancel event comes first because the wait reports the lowest index when both are
        // set, so cancellation wins over socket activity.
        WSAEVENT handles[2] = {static_cast<WSAEVENT>(cancel.event_), event};
        const DWORD which = ::WSAWaitForMultipleEvents(
            2, handles, FALSE, static_cast<DWORD>(SliceUntil(deadline)), FALSE);
        if (which == WSA_WAIT_EVENT_0 || cancel.Fired()) {
            throw HttpDisconnectedError();
        }
        if (which == WSA_WAIT_TIMEOUT) {
            return;
        }
        // WSAEnumNetworkEvents() copies the record, clears it and resets the event in one step.
        // Without the reset the event would stay set and every later wait would return at once. As
        // the record is cleared, a caller that needs it must use `events` now.
        if (which != WSA_WAIT_EVENT_0 + 1 || ::WSAEnumNetworkEvents(socket, event, &events) != 0) {
            throw HttpTransportError("waiting on a socket failed: " +
                                     ErrorText(::WSAGetLastError()));
        }
    }

    // Returns true once `done` fires, false when the deadline passes first, and throws on cancel,
    // even if both signals have fired. It waits on the two events directly, since `done` has no
    // socket whose network events WaitSlice could read.
    static bool WaitForSignal(const CancelSignal& done, const CancelSignal& cancel,
                              const Deadline& deadline) {
        WSAEVENT handles[2] = {static_cast<WSAEVENT>(cancel.event_),
                               static_cast<WSAEVENT>(done.event_)};
        while (!cancel.Fired() && !done.Fired()) {
            if (MillisecondsLeft(deadline) == 0) {
                return false;
            }
            const DWORD which = ::WSAWaitForMultipleEvents(
                2, handles, FALSE, static_cast<DWORD>(SliceUntil(deadline)), FALSE);
            // The wait's result is used only to detect failure; after a wake or a timeout the loop
            // condition reads the flags again.
            if (which != WSA_WAIT_EVENT_0 && which != WSA_WAIT_EVENT_0 + 1 &&
                which != WSA_WAIT_TIMEOUT) {
                throw HttpTransportError("waiting for a name lookup failed: " +
                                         ErrorText(::WSAGetLastError()));
            }
        }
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

// The connect of `socket` has ended (asked of the socket itself, for a slice without events):
// true with `error` set, 0 when connected.
bool ConnectEnded(SOCKET socket, int& error) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval now{0, 0};
    if (::select(0, nullptr, &writable, &failed, &now) <= 0) {
        return false;
    }
    error = 0;
    if (FD_ISSET(socket, &failed)) {
        int code = 0;
        int length = sizeof code;
        const bool read = ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code),
                                       &length) == 0;
        // A failed connect must not come back as 0, which means connected, so WSAECONNREFUSED
        // stands in when the real code cannot be read or is 0.
        error = read && code != 0 ? code : WSAECONNREFUSED;
    }
    return true;
}

// Connects `socket` (non-blocking, its events selected into `event`) to `address`, giving it
// `limit`; returns 0, the error, or nullopt when the address did not answer in time.
std::optional<int> ConnectOne(SOCKET socket, WSAEVENT event, const addrinfo& address,
                              const CancelSignal& cancel, std::chrono::milliseconds limit) {
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
        return 0;
    }
    int error = ::WSAGetLastError();
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect and means it is under way;
    // other codes end the attempt for this address.
    if (error != WSAEWOULDBLOCK) {
        return error;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        WSANETWORKEVENTS events{};
        SocketWaits::WaitSlice(socket, event, cancel, end, events);
        // FD_CONNECT is looked at before FD_CLOSE, so when one slice brings both, the connect's
        // own result is returned. Its code is 0 on success.
        if ((events.lNetworkEvents & FD_CONNECT) != 0) {
            return events.iErrorCode[FD_CONNECT_BIT];
        }
        if ((events.lNetworkEvents & FD_CLOSE) != 0) {
            // Closed without a word about the connect: it failed all the same.
            const int code = events.iErrorCode[FD_CLOSE_BIT];
            return code != 0 ? code : WSAECONNRESET;
        }
        // Covers a slice that brought neither event: if the connect has ended unreported, the
        // socket still tells. It comes before the time check, so an answer in the last slice is
        // not lost.
        if (ConnectEnded(socket, error)) {
            return error;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
    }
}

}  // namespace

CancelSignal::CancelSignal() {
    // Winsock must be running before an event can be created, and a signal may be built before the
    // first socket.
    EnsureWinsock();
    UniqueEvent event;
    event_ = event.release();
}

CancelSignal::~CancelSignal() {
    ::WSACloseEvent(static_cast<WSAEVENT>(event_));
}

// Only the first call sets the event. The flag goes first, so a woken waiter finds it set, and as
// the event is not reset here it also ends later waits at once.
void CancelSignal::Fire() noexcept {
    if (!fired_.exchange(true)) {
        ::WSASetEvent(static_cast<WSAEVENT>(event_));
    }
}

SocketConnection::SocketConnection(NativeSocket socket, const CancelSignal& cancel,
                                   std::string peer, std::chrono::milliseconds stallLimit)
    : socket_(socket), cancel_(cancel), peer_(std::move(peer)), stallLimit_(stallLimit) {
    UniqueEvent event;
    // If this throws, UniqueEvent closes the event, and the socket stays with the caller because
    // the destructor does not run for an unfinished object. Callers therefore release their socket
    // only after the constructor has returned.
    SelectEvents(static_cast<SOCKET>(socket_), event.get(), kConnectionEvents);
    event_ = event.release();
}

SocketConnection::~SocketConnection() {
    ::closesocket(static_cast<SOCKET>(socket_));
    ::WSACloseEvent(static_cast<WSAEVENT>(event_));
}

// Returns the first connection made, in the order of the lookup, with the full `stallLimit` for
// each address. Two silent addresses with a limit of 10 seconds take about 20 seconds, besides the
// lookup.
std::unique_ptr<SocketConnection> SocketConnection::Connect(const std::string& host,
                                                            std::uint16_t port,
                                                            const CancelSignal& cancel,
                                                            std::chrono::milliseconds stallLimit) {
    EnsureWinsock();
    if (cancel.Fired()) {
        throw HttpDisconnectedError();
    }
    const std::string peer = host + ":" + std::to_string(port);
    const AddressList addresses = LookUpHost(host, port, cancel, stallLimit);
    std::string lastError = "no address";
    bool lastUnanswered = false;
    for (addrinfo* a = addresses.first(); a != nullptr; a = a->ai_next) {
        UniqueSocket socket(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
        if (socket.get() == INVALID_SOCKET) {
            lastError = ErrorText(::WSAGetLastError());
            lastUnanswered = false;
            continue;
        }
        UniqueEvent event;
        // Makes the socket non-blocking, so it must precede the connect; otherwise that call would
        // block without heeding the signal or the limit.
        SelectEvents(socket.get(), event.get(), kConnectionEvents);
        DisableDelay(socket.get());
        const std::optional<int> error =
            ConnectOne(socket.get(), event.get(), *a, cancel, stallLimit);
        if (error == 0) {
            // The connection selects its events with an event of its own; this one ends here.
            auto connection = std::unique_ptr<SocketConnection>(
                new SocketConnection(socket.get(), cancel, peer, stallLimit));
            // Ownership passes here: the connection now closes the socket, and without the release
            // it would be closed a second time at the end of this pass.
            socket.release();
            return connection;
        }
        lastUnanswered = !error;
        lastError = error ? ErrorText(*error) : "no answer to the connect " + StallText(stallLimit);
    }
    // The last address tried decides: a refusal after a silent address gives HttpTransportError, a
    // silent address after a refusal gives HttpStalledError.
    if (lastUnanswered) {
        throw HttpStalledError(peer, lastError);
    }
    throw HttpTransportError("cannot connect to " + peer + ": " + lastError);
}

std::size_t SocketConnection::Send(const char* data, std::size_t size) {
    // Winsock takes the length as an int, so a larger size is cut. Of 3000000000 bytes one call
    // offers 2147483647, and SendAll passes the remainder in further calls.
    const int piece = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    const auto end = std::chrono::steady_clock::now() + stallLimit_;
    while (true) {
        if (cancel_.Fired()) {
            throw HttpDisconnectedError();
        }
        const int sent = ::send(static_cast<SOCKET>(socket_), data, piece, 0);
        if (sent > 0) {
            return static_cast<std::size_t>(sent);
        }
        // A result of 0 leaves no error code to read, so it is treated as a full send buffer and
        // tried again until the stall limit.
        const int error = sent == 0 ? WSAEWOULDBLOCK : ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            throw HttpTransportError("the connection to " + peer_ +
                                     " broke while sending: " + ErrorText(error));
        }
        // Checked after the try, so even a call that begins late makes one attempt. The limit
        // counts time without progress in this call, not the length of the whole transfer.
        if (std::chrono::steady_clock::now() >= end) {
            throw HttpStalledError(peer_, "it took nothing " + StallText(stallLimit_));
        }
        WSANETWORKEVENTS events{};
        SocketWaits::WaitSlice(static_cast<SOCKET>(socket_), static_cast<WSAEVENT>(event_), cancel_,
                               end, events);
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
    const int piece = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    const auto stallEnd = std::chrono::steady_clock::now() + stallLimit_;
    // The nearer of the two limits ends the wait. With a stall limit of 60 seconds and a deadline
    // in 5, `end` differs from stallEnd and HttpTimeoutError is raised; if the stall limit is
    // nearer or equal, it is HttpStalledError.
    const auto end = Earlier(deadline, stallEnd);
    while (true) {
        if (cancel_.Fired()) {
            throw HttpDisconnectedError();
        }
        const int received = ::recv(static_cast<SOCKET>(socket_), buffer, piece, 0);
        // 0 is returned at once as the orderly end of the stream, not retried as it is in Send.
        if (received >= 0) {
            return static_cast<std::size_t>(received);
        }
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            throw HttpTransportError("the connection to " + peer_ +
                                     " broke while receiving: " + ErrorText(error));
        }
        if (std::chrono::steady_clock::now() >= end) {
            if (end != stallEnd) {
                throw HttpTimeoutError();
            }
            throw HttpStalledError(peer_, "nothing came " + StallText(stallLimit_));
        }
        WSANETWORKEVENTS events{};
        SocketWaits::WaitSlice(static_cast<SOCKET>(socket_), static_cast<WSAEVENT>(event_), cancel_,
                               end, events);
    }
}

TcpListener::TcpListener(const CancelSignal& cancel, std::optional<int> backlog) : cancel_(cancel) {
    EnsureWinsock();
    UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (socket.get() == INVALID_SOCKET) {
        throw HttpTransportError("cannot create a listening socket: " +
                                 ErrorText(::WSAGetLastError()));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname() then writes into `address` for
    // port_.
    address.sin_port = 0;
    int length = sizeof address;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), backlog.value_or(SOMAXCONN)) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw HttpTransportError("cannot listen on 127.0.0.1: " + ErrorText(::WSAGetLastError()));
    }
    UniqueEvent event;
    // Selected after listen(). A client that queued up earlier is not missed, because Accept()
    // calls accept() before it waits.
    SelectEvents(socket.get(), event.get(), FD_ACCEPT);
    port_ = ntohs(address.sin_port);
    // Both releases come last, after every step that can throw, so a failed construction closes
    // the event and the socket.
    event_ = event.release();
    socket_ = socket.release();
}

TcpListener::~TcpListener() {
    ::closesocket(static_cast<SOCKET>(socket_));
    ::WSACloseEvent(static_cast<WSAEVENT>(event_));
}

std::unique_ptr<SocketConnection> TcpListener::Accept() {
    while (true) {
        if (cancel_.Fired()) {
            throw HttpDisconnectedError();
        }
        sockaddr_in peer{};
        int length = sizeof peer;
        // Held by a UniqueSocket until the connection is built, so the client's socket is closed
        // if naming the peer or selecting its events throws.
        UniqueSocket socket(
            ::accept(static_cast<SOCKET>(socket_), reinterpret_cast<sockaddr*>(&peer), &length));
        if (socket.get() != INVALID_SOCKET) {
            DisableDelay(socket.get());
            char name[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
            const std::string peerName =
                std::string(name) + ":" + std::to_string(ntohs(peer.sin_port));
            // The new socket's own event replaces the listener's, which it inherited.
            auto connection = std::unique_ptr<SocketConnection>(
                new SocketConnection(socket.get(), cancel_, peerName, kStallLimit));
            socket.release();
            return connection;
        }
        const int error = ::WSAGetLastError();
        // Nothing to take yet, or a connection that went away before it was taken.
        if (error != WSAEWOULDBLOCK && error != WSAECONNRESET && error != WSAECONNABORTED &&
            error != WSAEINTR) {
            throw HttpTransportError("accepting a connection failed: " + ErrorText(error));
        }
        // The events are not looked at: after any slice the loop calls accept() again. It has no
        // end time of its own and runs until a client comes, the signal fires or a call fails.
        WSANETWORKEVENTS events{};
        SocketWaits::WaitSlice(static_cast<SOCKET>(socket_), static_cast<WSAEVENT>(event_), cancel_,
                               {}, events);
    }
}

}  // namespace tarmikon
