#pragma once
// The cookie store: keeps the cookies that replies set and builds the Cookie field of later
// requests. Domains match on label boundaries (a cookie for x.com goes to x.com and a.x.com, never
// to evil-x.com or x.com.evil.net); a leading dot on a domain or host is ignored for matching, so a
// cookie added by hand for ".example.com" goes to upload.example.com.
//
// Thread safety: every operation may be called from any thread; readers share a lock, writers
// take it alone.

#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmikon {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;                   // lower case, without a leading dot
    std::string path;                     // "/" when the text gave none
    std::optional<std::int64_t> expires;  // seconds since 1970-01-01 UTC; none: a session cookie
    bool secure = false;
    // Attributes that play no part in sending, as key (as written) and value.
    std::vector<std::pair<std::string, std::string>> otherAttributes;
};

class CookieStore {
  public:
    // Seconds since 1970-01-01 UTC; the default reads the system clock.
    using Clock = std::function<std::int64_t()>;

    CookieStore();
    explicit CookieStore(Clock clock);

    // Removes every cookie.
    void Clear();

    // Takes one Set-Cookie value received from `host` (which may begin with a dot). A cookie that
    // cannot be read or whose domain does not fit the host is dropped without error.
    void Add(std::string_view cookieText, std::string_view host);

    // The Cookie field for a request to `host` with the directory `directory`, or "" when no
    // cookie applies. Drops expired cookies first.
    std::string CookieField(std::string_view host, std::string_view directory);

    // Every stored cookie, domains in the order first stored, cookies in the order first stored.
    std::vector<Cookie> Snapshot() const;

  private:
    struct DomainGroup {
        std::string domain;
        std::vector<Cookie> cookies;
    };

    bool HasExpired(std::int64_t now) const;
    void RemoveExpired(std::int64_t now);
    std::string BuildField(std::string_view host, std::string_view directory,
                           std::int64_t now) const;

    Clock clock_;
    mutable std::shared_mutex mutex_;
    std::vector<DomainGroup> groups_;  // in the order each domain was first stored
};

// Parses one cookie text at the time `now`. Returns nothing when the text has no "name=value"
// first item, an empty name, or control characters in name or value. The domain is the text's
// domain attribute (canonical form) or empty when it has none.
std::optional<Cookie> ParseCookie(std::string_view text, std::int64_t now);

// Reads a cookie date (the forms of RFC 1123, RFC 850 and asctime, and the variants RFC 6265
// allows) as seconds since 1970-01-01 UTC.
std::optional<std::int64_t> ParseCookieDate(std::string_view text);

// True when `host` equals `domain` or lies inside it on a label boundary; case and one leading
// dot on either side are ignored. An IPv4 host matches only itself.
bool DomainMatches(std::string_view host, std::string_view domain);

}  // namespace tarmikon
