#pragma once
// Addresses of the HTTP object: splitting an address into its parts, and resolving an address
// without "://" against the address of the previous request.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarmikon {

struct HttpAddress {
    std::string scheme;  // lower case; "http" or "https" after ResolveAddress
    std::string host;
    std::uint16_t port = 80;      // 443 for "https" when the address names none
    std::string directory = "/";  // begins and ends with "/"
    std::string file;
    std::string query;  // with its leading "?", or empty

    // Directory, file name and query, as the request line carries them.
    std::string Target() const;
    // The Host field: the host, and ":port" when the port is not the scheme's own (80, 443).
    std::string HostField() const;
    bool Secure() const { return scheme == "https"; }
};

// Splits an absolute address ("scheme://host[:port][/path][?query]"). Backslashes count as "/",
// a "#" and what follows it are dropped. Throws HttpAddressError for a missing host or a bad
// port.
HttpAddress SplitAddress(std::string_view address);

// The address to request next: `address` itself when it holds "://", otherwise `address` relative
// to `previous` (null when there was no request yet). Only "http" and "https" can be spoken; every
// other scheme raises HttpAddressError, as does a relative address without a previous one.
HttpAddress ResolveAddress(std::string_view address, const HttpAddress* previous);

}  // namespace tarmikon
