#pragma once
// Reading replies: the status line, the header lines and the body in its framing (Content-Length,
// chunked, until the close of the connection, or none), from any byte source, within the limits
// that keep a hostile or broken server from exhausting memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upload/http/http_progress.h"
#include "upload/http/http_socket.h"

namespace tarmikon {

// The longest status or header line, without its line end.
inline constexpr std::size_t kMaxReplyLine = 16384;
inline constexpr std::size_t kMaxHeaderLines = 255;
// The largest reply body kept in memory.
inline constexpr std::uint64_t kMaxReplyBody = std::uint64_t{64} << 20;

// Where reply bytes come from: a connection, or a scripted source in tests and fuzzing.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes, at least one; 0 when the source has ended. May raise HttpTimeoutError
    // when the deadline passes first.
    virtual std::size_t Read(char* buffer, std::size_t size, const Deadline& deadline) = 0;
};

struct ReplyHead {
    std::string statusLine;
    int statusCode = -1;
    std::vector<std::string> rawLines;  // as received, without line ends

    // The value of the first field called `name` (any letter case), blanks trimmed, continuation
    // lines joined; nothing when there is none.
    std::optional<std::string> Field(std::string_view name) const;
    // The values of every field called `name`, in order.
    std::vector<std::string> Fields(std::string_view name) const;
};

// The number after the first blank of a status line, or -1 when there is none.
int StatusCodeOf(std::string_view statusLine);

struct BodyFraming {
    enum class Kind { None, Length, Chunked, UntilClose };
    Kind kind = Kind::None;
    std::uint64_t length = 0;  // for Length
};

// How the body of a reply with this head is framed: chunked when it has a Transfer-Encoding
// (whether or not it also has a Content-Length), else by its Content-Length, else up to the close.
// Raises HttpProtocolError for a Transfer-Encoding other than exactly "chunked", and for a
// Content-Length that is not a number or differs between two fields.
BodyFraming FramingOf(const ReplyHead& head);

class ReplyReader {
  public:
    explicit ReplyReader(ByteSource& source);

    // Reads the status line and header lines, skipping replies with status 100. Raises
    // HttpTransportError when the source ends first, HttpProtocolError for a line over
    // kMaxReplyLine bytes or more than kMaxHeaderLines header lines.
    ReplyHead ReadHead();

    // Reads the body and returns it. Raises HttpProtocolError for a malformed chunk or a body over
    // kMaxReplyBody bytes, HttpTransportError when the source ends before the framing does.
    std::string ReadBody(const BodyFraming& framing, const ProgressHandlers* progress);

    // Reads the body and drops it. Returns false when it did not end cleanly: the deadline passed,
    // the source ended early or the framing was broken.
    bool DiscardBody(const BodyFraming& framing, const ProgressHandlers* progress,
                     const Deadline& deadline);

    // Bytes received beyond the reply read so far (a server that sent more than it announced).
    bool HasUnreadBytes() const { return begin_ < end_; }
    // Whether the source has ended.
    bool SourceEnded() const { return ended_; }
    // Bytes received from the source so far.
    std::uint64_t BytesReceived() const { return received_; }

  private:
    bool Fill(const Deadline& deadline);
    bool ReadLine(std::string& line, std::string_view what, const Deadline& deadline);
    // Returns false when the source ended before the framing did.
    bool ReadFramedBody(const BodyFraming& framing, ProgressReport& report, std::string* keep,
                        const Deadline& deadline);
    // Takes up to `wanted` body bytes; false when the source ended.
    bool TakeBody(std::uint64_t wanted, ProgressReport& report, std::string* keep,
                  const Deadline& deadline);

    ByteSource& source_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    std::uint64_t received_ = 0;
};

}  // namespace tarmikon
