// Reply parsing through a scripted connection: the fuzz input is the byte stream of a server,
// handed out in pieces whose size the first byte chooses. Reading must end in a body within the
// limits or in an HttpError, never in another exception or a crash. A reply body under a
// Transfer-Encoding is read chunked or refused, never taken by its Content-Length; the cookies
// the reply sets stay within the store's bounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "upload/http/cookie_store.h"
#include "upload/http/http_address.h"
#include "upload/http/http_error.h"
#include "upload/http/http_reply.h"
#include "upload/http/http_text.h"

namespace {

class ScriptedConnection : public tarmikon::ByteSource {
  public:
    ScriptedConnection(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}
    std::size_t Read(char* buffer, std::size_t size, const tarmikon::Deadline&) override {
        const std::size_t count = std::min({size, piece_, size_ - at_});
        std::copy_n(data_ + at_, count, buffer);
        at_ += count;
        return count;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void ReadReply(const std::uint8_t* data, std::size_t size, std::size_t piece, bool keep) {
    ScriptedConnection connection(data, size, piece);
    tarmikon::ReplyReader reader(connection);
    tarmikon::ReplyHead head;
    try {
        head = reader.ReadHead();
    } catch (const tarmikon::HttpError&) {
        return;
    }
    Check(head.rawLines.size() <= tarmikon::kMaxHeaderLines);
    Check(head.statusLine.size() <= tarmikon::kMaxReplyLine);
    for (const std::string& line : head.rawLines) {
        Check(!line.empty() && line.size() <= tarmikon::kMaxReplyLine);
    }
    tarmikon::CookieStore cookies([] { return std::int64_t{1'600'000'000}; });
    for (const std::string& text : head.Fields("Set-Cookie")) {
        cookies.Add(text, "www.example.com");
    }
    for (const tarmikon::Cookie& cookie : cookies.Snapshot()) {
        Check(cookie.name.size() + cookie.value.size() <= tarmikon::kMaxCookieNameAndValue);
        Check(cookie.domain == "www.example.com" || cookie.domain == "example.com");
    }
    Check(cookies.Snapshot().size() <= 2 * tarmikon::kMaxCookiesPerDomain);
    if (const auto location = head.Field("Location")) {
        const tarmikon::HttpAddress base = tarmikon::SplitAddress("http://example.com/a/b/c.php");
        try {
            tarmikon::ResolveAddress(*location, &base);
        } catch (const tarmikon::HttpAddressError&) {
        }
    }
    int ends = 0;
    tarmikon::ProgressHandlers progress{nullptr, nullptr, [&ends](tarmikon::WorkMode) { ++ends; }};
    try {
        const tarmikon::BodyFraming framing = tarmikon::FramingOf(head);
        const std::vector<std::string> codings = head.Fields("Transfer-Encoding");
        if (!codings.empty() && framing.kind != tarmikon::BodyFraming::Kind::None) {
            Check(framing.kind == tarmikon::BodyFraming::Kind::Chunked && codings.size() == 1 &&
                  tarmikon::EqualsNoCase(codings.front(), "chunked"));
        }
        if (keep) {
            const std::string body = reader.ReadBody(framing, &progress);
            Check(body.size() <= tarmikon::kMaxReplyBody);
            if (framing.kind == tarmikon::BodyFraming::Kind::Length) {
                Check(body.size() == framing.length);
            }
        } else {
            reader.DiscardBody(framing, &progress, {});
        }
    } catch (const tarmikon::HttpError&) {
    }
    Check(ends <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] == 0 ? size : data[0];
    ReadReply(data + 1, size - 1, piece, true);
    ReadReply(data + 1, size - 1, piece, false);
    return 0;
}
