// Cookie texts and the Cookie field: the first line of the input is the replying host, every
// further line a cookie text, except lines beginning with "?", which ask for the Cookie field of
// the host that follows. No cookie may be kept for a domain the host does not belong to, and no
// field may carry a line break, an empty value or a malformed pair.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "upload/http/cookie_store.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckField(const std::string& field) {
    Check(field.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    std::size_t start = 0;
    while (!field.empty() && start <= field.size()) {
        const std::size_t end = std::min(field.find("; ", start), field.size());
        const std::string_view pair = std::string_view(field).substr(start, end - start);
        const std::size_t equals = pair.find('=');
        Check(equals != std::string_view::npos && equals > 0 && equals + 1 < pair.size());
        start = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::int64_t now = 1'600'000'000;
    tarmikon::CookieStore store([&now] { return now += 1000; });
    std::size_t start = 0;
    std::string host;
    bool first = true;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (first) {
            host = std::string(line);
            first = false;
        } else if (!line.empty() && line.front() == '?') {
            CheckField(store.CookieField(line.substr(1), "/"));
        } else {
            store.Add(line, host);
            tarmikon::ParseCookieDate(line);
        }
    }
    for (const tarmikon::Cookie& cookie : store.Snapshot()) {
        Check(tarmikon::DomainMatches(host, cookie.domain));
        Check(!cookie.name.empty() && !cookie.path.empty());
    }
    CheckField(store.CookieField(host, "/"));
    return 0;
}
