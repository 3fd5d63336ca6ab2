/*
 * Turns Set-Cookie texts into stored cookies and stored cookies into the Cookie field of a
 * request. Add parses the text through ParseCookie and ParseCookieDate, has Accepts decide whether
 * the host may set it, and then replaces, deletes or appends under the exclusive lock, with
 * MakeRoom enforcing the limits before an append. CookieField reads the clock, clears out expired
 * cookies if there are any, and has BuildField join those that fit. The private helpers take no
 * lock and rely on their caller holding one. Two rules bind them: no group is left empty, and each
 * group stays sorted by sequence.
 */
#include "upload/http/cookie_store.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>

#include <libpsl.h>

#include "upload/http/http_text.h"

namespace tarmikon {
namespace {

constexpr std::int64_t kLongestMaxAge = std::int64_t{1} << 40;  // keeps now + max-age in range

// A control character other than the tab could end the header line it is sent in.
bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20; the
        // cast keeps UTF-8 text from being refused.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

// Accepts exactly four dot-separated groups of one to three digits, each at most 255. "1.2.3" ends
// with three groups and fails; "1.2.3.4." fails because a dot follows the fourth group. Stopping
// at the fourth digit also keeps `value` from overflowing on long input.
bool IsIpv4(std::string_view host) {
    int groups = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < host.size() && host[digits] >= '0' && host[digits] <= '9') {
            value = value * 10 + (host[digits] - '0');
            if (++digits > 3) {
                return false;
            }
        }
        if (digits == 0 || value > 255) {
            return false;
        }
        ++groups;
        host.remove_prefix(digits);
        if (host.empty()) {
            return groups == 4;
        }
        if (host.front() != '.' || groups == 4) {
            return false;
        }
        host.remove_prefix(1);
    }
}

// A name of labels: not empty, no empty label ("x..com", a dot left over at either end).
bool IsWellFormedDomain(std::string_view domain) {
    return !domain.empty() && domain.front() != '.' && domain.back() != '.' &&
           domain.find("..") == std::string_view::npos;
}

// Whether a reply from `host` may set a cookie for `domain` (both canonical). Sets `hostOnly`
// when the cookie may go to that host alone.
bool Accepts(const std::string& host, const std::string& domain, bool& hostOnly) {
    if (!IsWellFormedDomain(domain)) {
        return false;
    }
    // Address parts are not labels, so an address is compared whole. `hostOnly` stays as the
    // caller set it, because DomainMatches never lets an IPv4 host match a shorter domain.
    if (IsIpv4(host) || IsIpv4(domain)) {
        return domain == host;
    }
    if (IsPublicSuffix(domain)) {
        // A cookie for "co.uk" would reach every host under it: only a host that is itself the
        // public suffix may set one, for itself alone.
        hostOnly = domain == host;
        return hostOnly;
    }
    // The domain may be the host or a parent of it, not a child: a reply from a.x.com may set a
    // cookie for x.com, but one from x.com may not set one for a.x.com.
    return DomainMatches(host, domain);
}

std::int64_t SystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, so that a leap day falls at its end and the month lengths
    // follow one formula. January and February therefore belong to the year before: 1970-01-01
    // becomes year 1969, era 4, year 369 of the era, day 306. That gives day 135080 of the era,
    // and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so subtracting 399 first makes negative years round down to
    // their era and keeps yearOfEra within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // For March and later the -3 is converted to unsigned and wraps, and the sum wraps back to the
    // intended value: March gives 0, December 9.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table directly. ParseCookieDate meets this by
// taking the month from its own list of names.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The colon (0x3A) lies just between two ranges and is no delimiter, so "08:49:37" stays one
// token. The hyphen is one, so "06-Nov-94" splits into three.
bool IsDateDelimiter(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 0x09 || (b >= 0x20 && b <= 0x2F) || (b >= 0x3B && b <= 0x40) ||
           (b >= 0x5B && b <= 0x60) || (b >= 0x7B && b <= 0x7E);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads minDigits..maxDigits digits at the start of `token`, which must not be followed by a
// further digit. Moves `token` past them.
std::optional<int> TakeNumber(std::string_view& token, std::size_t minDigits,
                              std::size_t maxDigits) {
    std::size_t count = 0;
    int value = 0;
    while (count < token.size() && IsDigit(token[count])) {
        // A digit beyond the maximum rejects the whole number instead of cutting it: "1994" read
        // with a maximum of 2 is no day 19, and is left for the year. On failure `token` is
        // unchanged.
        if (count == maxDigits) {
            return std::nullopt;
        }
        value = value * 10 + (token[count] - '0');
        ++count;
    }
    if (count < minDigits) {
        return std::nullopt;
    }
    token.remove_prefix(count);
    return value;
}

}  // namespace

// Just one dot is taken from each end. From "..x.com" a leading dot remains, and
// IsWellFormedDomain then makes Accepts refuse it.
std::string CanonicalDomain(std::string_view name) {
    if (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    return Lower(name);
}

// Expects the canonical form, as the list is looked up in lower case. A single label that is not
// listed counts as a suffix too, so a cookie from "localhost" is accepted by Accepts but marked
// host-only.
bool IsPublicSuffix(const std::string& domain) {
    // The built-in list needs no IDN library. A NUL would cut the name short: refused outright.
    return domain.find('\0') != std::string::npos ||
           psl_is_public_suffix(psl_builtin(), domain.c_str()) != 0;
}

bool DomainMatches(std::string_view host, std::string_view domain) {
    const std::string h = CanonicalDomain(host);
    const std::string d = CanonicalDomain(domain);
    // Without this test an empty host would equal an empty domain and match.
    if (d.empty()) {
        return false;
    }
    if (h == d) {
        return true;
    }
    if (IsIpv4(h)) {
        return false;
    }
    // The host must end in the domain with a dot right before it. For "a.x.com" and "x.com" the
    // character at 7 - 5 - 1 = 1 is the dot; for "evil-x.com" the one at 10 - 5 - 1 = 4 is a
    // hyphen, so it does not match. The size test comes first to keep the subtractions from
    // wrapping.
    return h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0 &&
           h[h.size() - d.size() - 1] == '.';
}

// Each token fills the first field still open that it fits, tried in the order time, day, month,
// year; a token that fits none is skipped. In "Sun, 06 Nov 1994 08:49:37 GMT", "Sun" and "GMT" fit
// nothing, "06" is the day, "Nov" the month, "1994" is too long for a day and becomes the year.
// The result is 784111777. The zone is not evaluated: the time is taken as UTC.
std::optional<std::int64_t> ParseCookieDate(std::string_view text) {
    std::optional<int> hour, minute, second, day, month, year;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsDateDelimiter(text[pos])) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !IsDateDelimiter(text[pos])) {
            ++pos;
        }
        const std::string_view token = text.substr(start, pos - start);
        if (token.empty()) {
            continue;
        }
        // The parts are read from a copy, so a token that turns out not to be a time reaches the
        // later tests whole. The three fields are set together, which is why testing `hour` alone
        // is enough further down.
        if (!hour) {
            std::string_view rest = token;
            const auto h = TakeNumber(rest, 1, 2);
            if (h && !rest.empty() && rest.front() == ':') {
                rest.remove_prefix(1);
                const auto m = TakeNumber(rest, 1, 2);
                if (m && !rest.empty() && rest.front() == ':') {
                    rest.remove_prefix(1);
                    const auto s = TakeNumber(rest, 1, 2);
                    if (s) {
                        hour = h, minute = m, second = s;
                        continue;
                    }
                }
            }
        }
        if (!day) {
            std::string_view rest = token;
            if (const auto d = TakeNumber(rest, 1, 2)) {
                day = d;
                continue;
            }
        }
        // Three letters decide, in either case, so "November" is read as "nov".
        if (!month && token.size() >= 3) {
            static constexpr std::string_view kMonths[] = {
                "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
            const std::string prefix = Lower(token.substr(0, 3));
            const auto found = std::find(std::begin(kMonths), std::end(kMonths), prefix);
            if (found != std::end(kMonths)) {
                month = static_cast<int>(found - std::begin(kMonths)) + 1;
                continue;
            }
        }
        if (!year) {
            std::string_view rest = token;
            if (const auto y = TakeNumber(rest, 2, 4)) {
                year = y;
                continue;
            }
        }
    }
    if (!hour || !day || !month || !year) {
        return std::nullopt;
    }
    int fullYear = *year;
    // Two-digit years are spread over two centuries: 94 becomes 1994 and 37 becomes 2037. A
    // three-digit year such as 100 stays as it is and fails the lower bound of 1601.
    if (fullYear >= 70 && fullYear <= 99) {
        fullYear += 1900;
    } else if (fullYear >= 0 && fullYear <= 69) {
        fullYear += 2000;
    }
    if (fullYear < 1601 || *hour > 23 || *minute > 59 || *second > 59 || *day < 1 ||
        *day > DaysInMonth(fullYear, *month)) {
        return std::nullopt;
    }
    const std::int64_t days =
        DaysFromCivil(fullYear, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::optional<Cookie> ParseCookie(std::string_view text, std::int64_t now) {
    // Without a semicolon `end` is the text's size; the attribute loop then starts one past it and
    // does not run.
    std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view first = TrimBlanks(text.substr(0, end));
    // The first "=" separates name and value, so "a=b=c" gives the name "a" and the value "b=c".
    const std::size_t equals = first.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = TrimBlanks(first.substr(0, equals));
    const std::string_view value = TrimBlanks(first.substr(equals + 1));
    if (name.empty() || name.size() + value.size() > kMaxCookieNameAndValue ||
        HasControlCharacter(name) || HasControlCharacter(value)) {
        return std::nullopt;
    }
    Cookie cookie;
    cookie.name = std::string(name);
    cookie.value = std::string(value);
    std::optional<std::int64_t> expires;
    std::optional<std::int64_t> maxAge;
    std::size_t otherBytes = 0;
    for (std::size_t start = end + 1; start <= text.size(); start = end + 1) {
        end = std::min(text.find(';', start), text.size());
        const std::string_view item = TrimBlanks(text.substr(start, end - start));
        if (item.empty()) {
            continue;
        }
        const std::size_t eq = item.find('=');
        const std::string_view key = TrimBlanks(item.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : TrimBlanks(item.substr(eq + 1));
        if (value.size() > kMaxCookieAttributeValue) {
            continue;  // as browsers do; it also keeps a stored cookie small
        }
        if (EqualsNoCase(key, "path")) {
            std::string_view path = value;
            if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
                path = path.substr(1, path.size() - 2);
            }
            cookie.path = std::string(path);
        } else if (EqualsNoCase(key, "domain")) {
            cookie.domain = CanonicalDomain(value);
        } else if (EqualsNoCase(key, "expires")) {
            expires = ParseCookieDate(value);
        } else if (EqualsNoCase(key, "max-age")) {
            std::string_view digits = value;
            const bool negative = !digits.empty() && digits.front() == '-';
            if (negative) {
                digits.remove_prefix(1);
            }
            // Anything but digits after the optional minus, such as "5s" or an empty value, leaves
            // `maxAge` as it was.
            if (!digits.empty() && std::all_of(digits.begin(), digits.end(), IsDigit)) {
                std::int64_t seconds = 0;
                for (char c : digits) {
                    // Capping at every digit, not at the end, keeps the multiplication far inside
                    // 64 bits however long the digit string is.
                    seconds = std::min(kLongestMaxAge, seconds * 10 + (c - '0'));
                }
                maxAge = negative ? -seconds : seconds;
            }
        } else if (EqualsNoCase(key, "secure")) {
            cookie.secure = true;
        } else if (otherBytes + key.size() + value.size() <= kMaxCookieOtherAttributes) {
            otherBytes += key.size() + value.size();
            cookie.otherAttributes.emplace_back(std::string(key), std::string(value));
        }
    }
    if (cookie.path.empty()) {
        cookie.path.push_back('/');
    }
    if (expires) {
        cookie.expires = expires;
    } else if (maxAge && *maxAge >= 0) {
        cookie.expires = now + *maxAge;
    }
    return cookie;
}

CookieStore::CookieStore() : CookieStore(SystemNow) {}

// Add and CookieField call the clock before taking the lock, so a clock handed in here must bear
// concurrent calls when several threads share the store.
CookieStore::CookieStore(Clock clock) : clock_(std::move(clock)) {}

void CookieStore::Clear() {
    std::unique_lock lock(mutex_);
    // `nextSequence_` runs on, so numbers are not reused after clearing.
    groups_.clear();
}

// A cookie is identified by its domain and name; the path is not compared, so the same name with
// another path replaces the stored cookie. Parsing and the domain check happen before the lock,
// which is held only while the groups are searched and changed.
void CookieStore::Add(std::string_view cookieText, std::string_view host, bool overTls) {
    const std::int64_t now = clock_();
    std::optional<Cookie> cookie = ParseCookie(cookieText, now);
    if (!cookie || (cookie->secure && !overTls)) {
        return;
    }
    const std::string canonicalHost = CanonicalDomain(host);
    if (cookie->domain.empty()) {
        cookie->domain = canonicalHost;
    }
    if (!Accepts(canonicalHost, cookie->domain, cookie->hostOnly)) {
        return;
    }
    // Max-Age=0 gives an expiry equal to `now`, and thus counts as expired: that is how a server
    // deletes a cookie.
    const bool expired = cookie->expires && *cookie->expires <= now;
    const auto inDomain = [&](const DomainGroup& g) { return g.domain == cookie->domain; };
    std::unique_lock lock(mutex_);
    auto group = std::find_if(groups_.begin(), groups_.end(), inDomain);
    if (group != groups_.end()) {
        auto same = std::find_if(group->cookies.begin(), group->cookies.end(),
                                 [&](const Cookie& c) { return c.name == cookie->name; });
        if (same != group->cookies.end()) {
            if (same->secure && !overTls) {
                return;  // a page in the clear may not replace or delete a Secure cookie
            }
            if (expired) {  // the server deletes its cookie
                group->cookies.erase(same);
                // An empty group must not stay behind, because MakeRoom reads the front cookie of
                // every group.
                if (group->cookies.empty()) {
                    groups_.erase(group);
                }
                return;
            }
            // The sequence must be carried over before the move, or the group would no longer be
            // in order of age and MakeRoom would drop the wrong cookie.
            cookie->sequence = same->sequence;
            *same = std::move(*cookie);  // takes the new values, keeps its place and age
            return;
        }
    }
    if (expired) {
        return;  // nothing to delete, and no room taken from live cookies
    }
    MakeRoom(cookie->domain, now);
    // MakeRoom may have erased groups, even this domain's own when its last cookie was the oldest
    // in the store, so the earlier iterator cannot be used again.
    group = std::find_if(groups_.begin(), groups_.end(), inDomain);
    if (group == groups_.end()) {
        groups_.push_back(DomainGroup{cookie->domain, {}});
        group = groups_.end() - 1;
    }
    cookie->sequence = nextSequence_++;
    group->cookies.push_back(std::move(*cookie));
}

// Takes no lock: MakeRoom calls it while Add holds the mutex exclusively, and locking that mutex
// again would be undefined.
std::size_t CookieStore::Count() const {
    std::size_t count = 0;
    for (const DomainGroup& group : groups_) {
        count += group.cookies.size();
    }
    return count;
}

void CookieStore::MakeRoom(std::string_view domain, std::int64_t now) {
    const auto inDomain = [domain](const DomainGroup& g) { return g.domain == domain; };
    const auto group = std::find_if(groups_.begin(), groups_.end(), inDomain);
    const bool groupFull = group != groups_.end() && group->cookies.size() >= kMaxCookiesPerDomain;
    if (!groupFull && Count() < kMaxCookies) {
        return;
    }
    // This may erase groups and so invalidates `group`; the search is repeated afterwards.
    RemoveExpired(now);
    // Within a group the cookies stand in the order first stored: the oldest is the first.
    const auto full = std::find_if(groups_.begin(), groups_.end(), inDomain);
    if (full != groups_.end() && full->cookies.size() >= kMaxCookiesPerDomain) {
        // Keeps the newest 49, leaving one place for the new cookie: with 50 stored, just the
        // first goes.
        full->cookies.erase(full->cookies.begin(),
                            full->cookies.end() - (kMaxCookiesPerDomain - 1));
        if (full->cookies.empty()) {
            groups_.erase(full);
        }
    }
    // The front of each group is its oldest cookie, so the lowest sequence among the fronts marks
    // the oldest in the store. The loop stops at 2999, and the cookie that Add then appends brings
    // the store to its limit.
    while (Count() >= kMaxCookies) {
        const auto oldest = std::min_element(
            groups_.begin(), groups_.end(), [](const DomainGroup& a, const DomainGroup& b) {
                return a.cookies.front().sequence < b.cookies.front().sequence;
            });
        oldest->cookies.erase(oldest->cookies.begin());
        if (oldest->cookies.empty()) {
            groups_.erase(oldest);
        }
    }
}

// Lets CookieField stay with the shared lock as long as nothing has to be removed. A cookie is
// expired from the very second of its expiry on, as in RemoveExpired and BuildField.
bool CookieStore::HasExpired(std::int64_t now) const {
    for (const DomainGroup& group : groups_) {
        for (const Cookie& cookie : group.cookies) {
            if (cookie.expires && *cookie.expires <= now) {
                return true;
            }
        }
    }
    return false;
}

void CookieStore::RemoveExpired(std::int64_t now) {
    for (DomainGroup& group : groups_) {
        std::erase_if(group.cookies,
                      [now](const Cookie& c) { return c.expires && *c.expires <= now; });
    }
    // Groups go in a second pass, since erasing them while looping over them would invalidate the
    // loop.
    std::erase_if(groups_, [](const DomainGroup& g) { return g.cookies.empty(); });
}

// Changes nothing, so it may run under the shared or the exclusive lock. Domains are walked from
// the newest group back, but the cookies within each go oldest first.
std::string CookieStore::BuildField(std::string_view host, std::string_view directory, bool overTls,
                                    std::int64_t now) const {
    const std::string canonicalHost = CanonicalDomain(host);
    std::string field;
    // The domain stored last comes first.
    for (auto group = groups_.rbegin(); group != groups_.rend(); ++group) {
        if (!DomainMatches(canonicalHost, group->domain)) {
            continue;
        }
        for (const Cookie& cookie : group->cookies) {
            // DomainMatches also admits hosts below the domain, so a host-only cookie needs the
            // exact comparison: one kept for github.io is not sent to user.github.io. Cookies with
            // an empty value stay stored but are not sent.
            if (cookie.value.empty() || (cookie.secure && !overTls) ||
                !directory.starts_with(cookie.path) || (cookie.expires && *cookie.expires <= now) ||
                (cookie.hostOnly && canonicalHost != group->domain)) {
                continue;
            }
            if (!field.empty()) {
                field += "; ";
            }
            field += cookie.name;
            field += '=';
            field += cookie.value;
        }
    }
    return field;
}

std::string CookieStore::CookieField(std::string_view host, std::string_view directory,
                                     bool overTls) {
    const std::int64_t now = clock_();
    {
        std::shared_lock lock(mutex_);
        if (!HasExpired(now)) {
            return BuildField(host, directory, overTls, now);
        }
    }
    // A shared lock cannot be turned into an exclusive one, so the first is released at the end of
    // its block. Another thread may change the store in between; the removal and the field are
    // therefore done afresh under this lock instead of relying on what was seen before.
    std::unique_lock lock(mutex_);
    RemoveExpired(now);
    return BuildField(host, directory, overTls, now);
}

// Returns copies, which stay valid after the lock is gone. The clock is not read, so cookies that
// have expired but have not yet been removed are included.
std::vector<Cookie> CookieStore::Snapshot() const {
    std::shared_lock lock(mutex_);
    std::vector<Cookie> cookies;
    for (const DomainGroup& group : groups_) {
        cookies.insert(cookies.end(), group.cookies.begin(), group.cookies.end());
    }
    return cookies;
}

}  // namespace tarmikon
