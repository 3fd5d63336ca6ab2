#pragma once
// Host-name lookups that a cut ends at once. The system's lookup (getaddrinfo) cannot be
// interrupted and may wait for a slow or silent name server for half a minute, so a name is looked
// up on a small thread of its own while the caller waits for either its answer or the cancel
// signal. On a cut the caller leaves at once; the abandoned lookup finishes by itself later. Its
// thread shares nothing with the caller but one reference-counted record (the name, the answer and
// the signal that says it is in), so whichever side ends last frees the record and the answer.
// Used by the socket shims only.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "upload/http/http_socket.h"

struct addrinfo;

namespace tarmikon {

// Owns a list of addresses made by getaddrinfo.
class AddressList {
  public:
    AddressList() = default;
    explicit AddressList(addrinfo* first) : first_(first) {}
    ~AddressList();
    AddressList(AddressList&& other) noexcept : first_(std::exchange(other.first_, nullptr)) {}
    AddressList& operator=(AddressList&& other) noexcept {
        std::swap(first_, other.first_);
        return *this;
    }

    addrinfo* first() const { return first_; }

  private:
    addrinfo* first_ = nullptr;
};

// The TCP addresses of `host` at `port`. Raises HttpTransportError when the name cannot be
// resolved, HttpStalledError when no answer came within `limit`, and HttpDisconnectedError as
// soon as `cancel` fires, also while the lookup runs. Numeric addresses are taken at once,
// without a thread.
AddressList LookUpHost(const std::string& host, std::uint16_t port, const CancelSignal& cancel,
                       std::chrono::milliseconds limit = kStallLimit);

// Lookups whose thread has not ended yet, cut ones included (for tests: an abandoned lookup ends
// by itself once the name server answers or the system gives up).
int RunningNameLookups() noexcept;

// Each socket shim defines this: waits until `done` fires (true) or `deadline` passes (false);
// raises HttpDisconnectedError when `cancel` fires first (or both have).
bool WaitForSignal(const CancelSignal& done, const CancelSignal& cancel, const Deadline& deadline);

}  // namespace tarmikon
