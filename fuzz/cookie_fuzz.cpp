// Cookie texts and the Cookie field: the first line of the input is the replying host, every
// further line a cookie text, except lines beginning with "?", which ask for the Cookie field of
// the host that follows (in the clear and over HTTPS), "@", which make the rest of the line the
// replying host, "+", which add the rest of the line 64 times, each time under a name of its own
// (to reach the bounds), and "!", a cookie text received over HTTPS. No cookie may be kept for a
// domain no replying host belongs to, nor for a public suffix other than a replying host itself;
// no Secure cookie unless one came over HTTPS; the store stays within its bounds; and no field may
// carry a line break, an empty value or a malformed pair.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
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
    std::set<std::string> hosts;  // canonical forms of every replying host
    bool first = true;
    bool overTls = false;  // whether any cookie came over HTTPS
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (first || (!line.empty() && line.front() == '@')) {
            host = std::string(first ? line : line.substr(1));
            hosts.insert(tarmikon::CanonicalDomain(host));
            first = false;
        } else if (!line.empty() && line.front() == '?') {
            CheckField(store.CookieField(line.substr(1), "/"));
            CheckField(store.CookieField(line.substr(1), "/", true));
        } else if (!line.empty() && line.front() == '!') {
            store.Add(line.substr(1), host, true);  // received over HTTPS
            overTls = true;
        } else if (!line.empty() && line.front() == '+') {
            for (int i = 0; i < 64; ++i) {
                store.Add("n" + std::to_string(i) + std::string(line.substr(1)), host);
            }
        } else {
            store.Add(line, host);
            tarmikon::ParseCookieDate(line);
        }
    }
    const std::vector<tarmikon::Cookie> cookies = store.Snapshot();
    Check(cookies.size() <= tarmikon::kMaxCookies);
    std::map<std::string, std::size_t> perDomain;
    for (const tarmikon::Cookie& cookie : cookies) {
        Check(!cookie.name.empty() && !cookie.path.empty());
        Check(!cookie.secure || overTls);  // Secure cookies come over HTTPS only
        Check(cookie.name.size() + cookie.value.size() <= tarmikon::kMaxCookieNameAndValue);
        Check(cookie.path.size() <= tarmikon::kMaxCookieAttributeValue + 1);  // "/" or its value
        Check(!cookie.domain.empty() && cookie.domain.front() != '.' &&
              cookie.domain.back() != '.');
        if (cookie.hostOnly || tarmikon::IsPublicSuffix(cookie.domain)) {
            Check(hosts.count(cookie.domain) == 1);  // only a public suffix's own host cookie
        } else {
            Check(std::any_of(hosts.begin(), hosts.end(), [&](const std::string& h) {
                return tarmikon::DomainMatches(h, cookie.domain);
            }));
        }
        std::size_t otherBytes = 0;
        for (const auto& [key, value] : cookie.otherAttributes) {
            otherBytes += key.size() + value.size();
        }
        Check(otherBytes <= tarmikon::kMaxCookieOtherAttributes);
        Check(++perDomain[cookie.domain] <= tarmikon::kMaxCookiesPerDomain);
    }
    CheckField(store.CookieField(host, "/"));
    return 0;
}
