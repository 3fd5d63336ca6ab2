#pragma once
// The cookie store: keeps the cookies that replies set and builds the Cookie field of later
// requests. Domains match on label boundaries (a cookie for x.com goes to x.com and a.x.com, never
// to evil-x.com or x.com.evil.net); a leading dot on a domain or host is ignored for matching, so a
// cookie added by hand for ".example.com" goes to upload.example.com, and so is a trailing dot
// ("x.com." names x.com).
//
// A Domain attribute that is a public suffix (com, co.uk, github.io; Debian's Public Suffix List
// through libpsl) is refused, as browsers do, unless it names the replying host itself: then the
// cookie is kept for that exact host only. The store stays bounded: a cookie whose name and value
// exceed 4096 bytes is dropped, and a domain keeps at most 50 cookies and the store 3000, the
// oldest dropped first (expired ones before them).
//
// Thread safety: every operation may be called from any thread; readers share a lock, writers
// take it alone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmikon {

// The most bytes of name and value together that a cookie may have.
inline constexpr std::size_t kMaxCookieNameAndValue = 4096;
// An attribute whose value is longer is ignored, as if it were not there.
inline constexpr std::size_t kMaxCookieAttributeValue = 1024;
// The attributes that play no part in sending are kept up to this many bytes (keys and values).
inline constexpr std::size_t kMaxCookieOtherAttributes = 1024;
inline constexpr std::size_t kMaxCookiesPerDomain = 50;
inline constexpr std::size_t kMaxCookies = 3000;

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;                   // lower case, without a leading or trailing dot
    std::string path;                     // "/" when the text gave none
    std::optional<std::int64_t> expires;  // seconds since 1970-01-01 UTC; none: a session cookie
    bool secure = false;
    // Sent to a host equal to the domain only, not to the hosts below it: a public suffix.
    bool hostOnly = false;
    // Attributes that play no part in sending, as key (as written) and value.
    std::vector<std::pair<std::string, std::string>> otherAttributes;
    // The order in which the store first took the cookie: lower is older. A cookie that replaces
    // one of the same name keeps the older one's place and age.
    std::uint64_t sequence = 0;
};

class CookieStore {
  public:
    // Seconds since 1970-01-01 UTC; the default reads the system clock.
    using Clock = std::function<std::int64_t()>;

    CookieStore();
    explicit CookieStore(Clock clock);

    // Removes every cookie.
    void Clear();

    // Takes one Set-Cookie value received from `host` (which may begin with a dot), over HTTPS
    // when `overTls`. A cookie that cannot be read or whose domain does not fit the host is dropped
    // without error, and so is a Secure cookie, or one that would replace a Secure cookie, that
    // came in the clear.
    void Add(std::string_view cookieText, std::string_view host, bool overTls = false);

    // The Cookie field for a request to `host` with the directory `directory`, or "" when no
    // cookie applies; Secure cookies only go over HTTPS (`overTls`). Drops expired cookies first.
    std::string CookieField(std::string_view host, std::string_view directory,
                            bool overTls = false);

    // Every stored cookie, domains in the order first stored, cookies in the order first stored.
    std::vector<Cookie> Snapshot() const;

  private:
    struct DomainGroup {
        std::string domain;
        std::vector<Cookie> cookies;
    };

    bool HasExpired(std::int64_t now) const;
    void RemoveExpired(std::int64_t now);
    std::size_t Count() const;
    // Makes room for one more cookie in the group of `domain`: expired cookies go first, then the
    // oldest of the group and the oldest of the store.
    void MakeRoom(std::string_view domain, std::int64_t now);
    std::string BuildField(std::string_view host, std::string_view directory, bool overTls,
                           std::int64_t now) const;

    Clock clock_;
    mutable std::shared_mutex mutex_;
    std::vector<DomainGroup> groups_;  // in the order each domain was first stored
    std::uint64_t nextSequence_ = 0;
};

// Parses one cookie text at the time `now`. Returns nothing when the text has no "name=value"
// first item, an empty name, control characters in name or value, or more than
// kMaxCookieNameAndValue bytes in them. The domain is the text's domain attribute (canonical form)
// or empty when it has none. Attribute values over kMaxCookieAttributeValue bytes are ignored.
std::optional<Cookie> ParseCookie(std::string_view text, std::int64_t now);

// Reads a cookie date (the forms of RFC 1123, RFC 850 and asctime, and the variants RFC 6265
// allows) as seconds since 1970-01-01 UTC.
std::optional<std::int64_t> ParseCookieDate(std::string_view text);

// True when `host` equals `domain` or lies inside it on a label boundary; case and one leading
// and one trailing dot on either side are ignored. An IPv4 host matches only itself.
bool DomainMatches(std::string_view host, std::string_view domain);

// Lower case, one leading and one trailing dot removed: the form in which hosts and domains are
// compared.
std::string CanonicalDomain(std::string_view name);

// True when `domain` (canonical form) is a public suffix: a name under which anybody may register
// a domain of their own ("com", "co.uk", "github.io"), or a single label.
bool IsPublicSuffix(const std::string& domain);

}  // namespace tarmikon
