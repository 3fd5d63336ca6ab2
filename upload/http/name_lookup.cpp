#include "upload/http/name_lookup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <atomic>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "upload/http/http_error.h"

namespace tarmikon {
namespace {

// Trivially destructible, so a lookup thread still running while the process ends never touches
// a destroyed object.
std::atomic<int> runningLookups{0};

std::string LookupErrorText(int code) {
#ifdef _WIN32
    return std::system_category().message(code) + " (" + std::to_string(code) + ")";
#else
    return ::gai_strerror(code);
#endif
}

addrinfo StreamHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

// What the caller and the lookup thread share. The thread writes `result` and `addresses` and
// then fires `done`; the caller reads them only after `done` has fired (the signal's atomic
// switch orders the two).
struct PendingLookup {
    PendingLookup(std::string h, std::string s) : host(std::move(h)), service(std::move(s)) {}
    ~PendingLookup() {
        if (addresses != nullptr) {
            ::freeaddrinfo(addresses);
        }
    }
    PendingLookup(const PendingLookup&) = delete;
    PendingLookup& operator=(const PendingLookup&) = delete;

    const std::string host;
    const std::string service;
    int result = 0;
    addrinfo* addresses = nullptr;
    CancelSignal done;
};

// The lookup thread's entry: nothing in it throws.
void RunLookup(std::shared_ptr<PendingLookup> lookup) noexcept {
#ifdef _WIN32
    // A Winsock reference of its own: the process's own one may end while this thread still
    // waits for a name server.
    WSADATA data;
    const bool started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
    const addrinfo hints = StreamHints(0);
    lookup->result =
        ::getaddrinfo(lookup->host.c_str(), lookup->service.c_str(), &hints, &lookup->addresses);
    lookup->done.Fire();
    lookup.reset();  // frees the answer here when the caller has left
#ifdef _WIN32
    if (started) {
        ::WSACleanup();
    }
#endif
    runningLookups.fetch_sub(1);
}

}  // namespace

AddressList::~AddressList() {
    if (first_ != nullptr) {
        ::freeaddrinfo(first_);
    }
}

int RunningNameLookups() noexcept {
    return runningLookups.load();
}

AddressList LookUpHost(const std::string& host, std::uint16_t port, const CancelSignal& cancel,
                       std::chrono::milliseconds limit) {
    if (cancel.Fired()) {
        throw HttpDisconnectedError();
    }
    const std::string service = std::to_string(port);
    // A numeric address needs no name server: taken at once, on this thread.
    const addrinfo numeric = StreamHints(AI_NUMERICHOST);
    addrinfo* first = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &numeric, &first) == 0) {
        return AddressList(first);
    }

    auto lookup = std::make_shared<PendingLookup>(host, service);
    runningLookups.fetch_add(1);
    try {
        std::thread(RunLookup, lookup).detach();
    } catch (const std::exception& error) {
        runningLookups.fetch_sub(1);
        throw HttpTransportError("cannot look up " + host + ": " + error.what());
    }
    if (!WaitForSignal(lookup->done, cancel, std::chrono::steady_clock::now() + limit)) {
        // Left to end by itself, as after a cut.
        throw HttpStalledError(host + ":" + service,
                               "the name server gave no answer " + StallText(limit));
    }
    if (lookup->result != 0) {
        throw HttpTransportError("cannot resolve " + host + ": " + LookupErrorText(lookup->result));
    }
    return AddressList(std::exchange(lookup->addresses, nullptr));
}

}  // namespace tarmikon
