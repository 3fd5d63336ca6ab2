/*
 * Parses replies out of one refillable buffer. ReadHead collects the lines of a head, FramingOf
 * decides from that head how the body ends, and ReadBody or DiscardBody then consumes the body
 * through the shared ReadFramedBody. The unread bytes lie between begin_ and end_ and carry over
 * from call to call, so body bytes that arrived together with the head are used first. The calls
 * therefore have to follow the order of the stream: a head, then its body in its own framing, then
 * the next head. Inside the reader, false means the source ended too soon, while limits and bad
 * form raise exceptions.
 */
#include "upload/http/http_reply.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "upload/http/http_error.h"
#include "upload/http/http_text.h"

namespace tarmikon {
namespace {

// The most one read can bring in. It does not limit a line or a body, since both are copied out
// piece by piece across refills.
constexpr std::size_t kBufferSize = 64 * 1024;

// Gives 0 to 15, or -1 for any other character, which is what ends the run of digits in ChunkSize.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = ToLower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// The chunk size: the hexadecimal digits at the start of the line; extensions after them are
// ignored.
std::uint64_t ChunkSize(std::string_view line) {
    line = TrimBlanks(line);
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (; digits < line.size() && HexDigit(line[digits]) >= 0; ++digits) {
        // Fifteen hexadecimal digits are 60 bits, so the size also stays positive when it is cast
        // to a signed 64-bit count for the progress report. Leading zeros count as digits too.
        if (digits == 15) {
            throw HttpProtocolError("chunk size too large in the reply");
        }
        // For "1a" this gives 1, then 1 * 16 + 10 = 26.
        size = size * 16 + static_cast<std::uint64_t>(HexDigit(line[digits]));
    }
    // An empty line, or one that starts with an extension, ends up here instead of passing for
    // size 0, which would end the body.
    if (digits == 0) {
        throw HttpProtocolError("bad chunk size line in the reply: " +
                                std::string(line.substr(0, 64)));
    }
    return size;
}

// The message spells out the limit, so it has to change together with kMaxReplyBody.
[[noreturn]] void ThrowTooLarge() {
    throw HttpProtocolError("the reply body is larger than the limit of 64 MiB");
}

// Calls visit(name, value) for every field of the head, joining continuation lines.
template <typename Visit>
void ForEachField(const std::vector<std::string>& lines, Visit visit) {
    // The field read last is held back here until the next line shows that it is complete, because
    // a continuation line may still extend it. The lines "X: a" and " b" reach visit once, as "X"
    // with "a b".
    std::string name;
    std::string value;
    bool open = false;
    for (const std::string& line : lines) {
        if (!line.empty() && IsBlank(line.front()) && open) {
            value += ' ';
            value += TrimBlanks(line);
            continue;
        }
        // This visits the previous field, not the one on the current line. A visitor that returns
        // false ends the walk, and the final visit below is skipped as well.
        if (open && !visit(name, value)) {
            return;
        }
        const std::size_t colon = line.find(':');
        // A line without a colon is dropped and leaves no field open, so a continuation line after
        // it is not joined to an earlier field.
        open = colon != std::string::npos;
        if (open) {
            name = std::string(TrimBlanks(std::string_view(line).substr(0, colon)));
            value = std::string(TrimBlanks(std::string_view(line).substr(colon + 1)));
        }
    }
    // The last field has no following line to trigger its visit.
    if (open) {
        visit(name, value);
    }
}

}  // namespace

std::optional<std::string> ReplyHead::Field(std::string_view name) const {
    std::optional<std::string> found;
    ForEachField(rawLines, [&](const std::string& n, const std::string& v) {
        if (EqualsNoCase(n, name)) {
            found = v;
            return false;
        }
        return true;
    });
    return found;
}

// Repeated fields stay separate entries instead of being merged, which lets FramingOf notice
// duplicates and conflicts.
std::vector<std::string> ReplyHead::Fields(std::string_view name) const {
    std::vector<std::string> values;
    ForEachField(rawLines, [&](const std::string& n, const std::string& v) {
        if (EqualsNoCase(n, name)) {
            values.push_back(v);
        }
        return true;
    });
    return values;
}

// "HTTP/1.1 404 Not Found" gives 404. Parsing stops at the first character that is not a digit, so
// a second blank right after the first gives -1.
int StatusCodeOf(std::string_view statusLine) {
    const std::size_t blank = statusLine.find(' ');
    if (blank == std::string_view::npos) {
        return -1;
    }
    int code = 0;
    std::size_t digits = 0;
    for (std::size_t i = blank + 1;
         i < statusLine.size() && statusLine[i] >= '0' && statusLine[i] <= '9'; ++i, ++digits) {
        // Nine digits at most reach 999999999, which fits an int; a tenth gives -1 instead of
        // overflowing.
        if (digits == 9) {
            return -1;
        }
        code = code * 10 + (statusLine[i] - '0');
    }
    return digits == 0 ? -1 : code;
}

BodyFraming FramingOf(const ReplyHead& head) {
    const int code = head.statusCode;
    // These statuses have no body whatever their length fields say; waiting for one would block or
    // swallow the start of the next reply.
    if (code == 204 || code == 304 || (code >= 100 && code < 200)) {
        return {};
    }
    // Transfer-Encoding wins over Content-Length (RFC 9112 section 6.3): a reply that carries both
    // is chunked. Chunked is the one coding read here; any other would come back undecoded.
    const std::vector<std::string> codings = head.Fields("Transfer-Encoding");
    if (!codings.empty()) {
        // Two fields are refused even if both say "chunked", and so is a list such as "gzip,
        // chunked" in one field.
        if (codings.size() != 1 || !EqualsNoCase(codings.front(), "chunked")) {
            std::string all;
            for (const std::string& coding : codings) {
                all += (all.empty() ? "" : ", ") + coding;
            }
            throw HttpProtocolError("unsupported Transfer-Encoding in the reply: " +
                                    all.substr(0, 64));
        }
        return {BodyFraming::Kind::Chunked, 0};
    }
    const std::vector<std::string> lengths = head.Fields("Content-Length");
    if (!lengths.empty()) {
        std::optional<std::uint64_t> length;
        for (const std::string& text : lengths) {
            // The empty check is needed because all_of is true for an empty range. Eighteen digits
            // stay below 2^63, so stoull cannot overflow and the later signed cast stays positive.
            const bool number =
                !text.empty() && text.size() <= 18 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!number) {
                throw HttpProtocolError("bad Content-Length in the reply: " + text.substr(0, 64));
            }
            const std::uint64_t value = std::stoull(text);
            // Repeated fields are compared as numbers, so "5" and "005" agree.
            if (length && *length != value) {
                throw HttpProtocolError("the reply has two different Content-Length fields");
            }
            length = value;
        }
        // A zero length becomes the framing None, so no progress is reported for such a body.
        if (*length == 0) {
            return {};
        }
        return {BodyFraming::Kind::Length, *length};
    }
    return {BodyFraming::Kind::UntilClose, 0};
}

ReplyReader::ReplyReader(ByteSource& source) : source_(source), buffer_(kBufferSize) {}

// Adds bytes after the unread ones, or returns false once the source has ended. The source is not
// asked again after its first 0.
bool ReplyReader::Fill(const Deadline& deadline) {
    if (ended_) {
        return false;
    }
    if (begin_ == end_) {
        begin_ = end_ = 0;
    } else if (end_ == buffer_.size()) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const std::size_t got = source_.Read(buffer_.data() + end_, buffer_.size() - end_, deadline);
    if (got == 0) {
        ended_ = true;
        return false;
    }
    end_ += got;
    received_ += got;
    return true;
}

// Gathers a line across as many refills as it takes and removes LF or CR LF. On false, the source
// ended before a line feed and `line` holds the unfinished part.
bool ReplyReader::ReadLine(std::string& line, std::string_view what, const Deadline& deadline) {
    line.clear();
    while (true) {
        const char* start = buffer_.data() + begin_;
        const void* found = std::memchr(start, '\n', end_ - begin_);
        if (found != nullptr) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
            line.append(start, length);
            begin_ += length + 1;
            // The CR is taken off the gathered line rather than the buffer, so a CR and LF that
            // arrive in separate reads are handled too.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            break;
        }
        line.append(start, end_ - begin_);
        begin_ = end_;
        // Giving up here, without a line feed, keeps a line that does not end from growing
        // further; the check after the loop raises the error.
        if (line.size() > kMaxReplyLine + 1) {  // one more for a CR before the line feed
            break;
        }
        if (!Fill(deadline)) {
            return false;
        }
    }
    if (line.size() > kMaxReplyLine) {
        throw HttpProtocolError("a " + std::string(what) + " of the reply is longer than " +
                                std::to_string(kMaxReplyLine) + " bytes");
    }
    return true;
}

ReplyHead ReplyReader::ReadHead() {
    while (true) {
        ReplyHead head;
        if (!ReadLine(head.statusLine, "status line", {})) {
            throw HttpTransportError(received_ == 0
                                         ? "the connection closed without a reply"
                                         : "the connection closed in the middle of a status line");
        }
        head.statusCode = StatusCodeOf(head.statusLine);
        std::string line;
        while (true) {
            if (!ReadLine(line, "header line", {})) {
                throw HttpTransportError("the connection closed in the middle of the reply header");
            }
            if (line.empty()) {
                break;
            }
            // Checked before adding, so 255 lines pass and the 256th raises. Continuation lines
            // count as lines of their own.
            if (head.rawLines.size() == kMaxHeaderLines) {
                throw HttpProtocolError("the reply has more than " +
                                        std::to_string(kMaxHeaderLines) + " header lines");
            }
            // Moving from `line` is fine because ReadLine clears it before use.
            head.rawLines.push_back(std::move(line));
        }
        // A 100 reply has no body, so the next status line follows directly. Other 1xx replies are
        // returned to the caller.
        if (head.statusCode != 100) {
            return head;
        }
    }
}

bool ReplyReader::TakeBody(std::uint64_t wanted, ProgressReport& report, std::string* keep,
                           const Deadline& deadline) {
    while (wanted > 0) {
        if (begin_ == end_ && !Fill(deadline)) {
            return false;
        }
        // Taking no more than `wanted` leaves what follows, such as a chunk's line end or the next
        // reply, in the buffer for the next call.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, end_ - begin_));
        if (keep != nullptr) {
            keep->append(buffer_.data() + begin_, count);
        }
        begin_ += count;
        wanted -= count;
        report.Add(static_cast<std::int64_t>(count));
    }
    return true;
}

// A null `keep` drops the bytes, and the size limit then does not apply since nothing is stored.
bool ReplyReader::ReadFramedBody(const BodyFraming& framing, ProgressReport& report,
                                 std::string* keep, const Deadline& deadline) {
    switch (framing.kind) {
        case BodyFraming::Kind::None:
            return true;
        case BodyFraming::Kind::Length:
            if (keep != nullptr && framing.length > kMaxReplyBody) {
                ThrowTooLarge();
            }
            if (keep != nullptr) {
                keep->reserve(static_cast<std::size_t>(framing.length));  // within the limit
            }
            report.Begin(static_cast<std::int64_t>(framing.length));
            return TakeBody(framing.length, report, keep, deadline);
        case BodyFraming::Kind::UntilClose:
            report.Begin(0);
            if (keep == nullptr) {
                // The count is out of reach, so this runs until the source ends; the false it then
                // returns is the normal end of such a body and is ignored.
                TakeBody(UINT64_MAX, report, nullptr, deadline);
            } else if (TakeBody(kMaxReplyBody + 1, report, keep, deadline)) {
                ThrowTooLarge();  // one byte more than the limit arrived before the close
            }
            return true;
        case BodyFraming::Kind::Chunked: {
            std::string line;
            std::uint64_t total = 0;
            while (true) {
                if (!ReadLine(line, "chunk size line", deadline)) {
                    return false;
                }
                const std::uint64_t size = ChunkSize(line);
                // Begin acts on its first call alone, so the total reported is the first chunk's
                // size, or 0 for an empty body.
                report.Begin(static_cast<std::int64_t>(size));
                if (size == 0) {
                    break;
                }
                total += size;
                // Tested before the chunk is read, so an oversized chunk is refused on its
                // announced size.
                if (keep != nullptr && total > kMaxReplyBody) {
                    ThrowTooLarge();
                }
                if (!TakeBody(size, report, keep, deadline) ||
                    !ReadLine(line, "chunk end", deadline)) {
                    return false;
                }
                // After exactly `size` bytes only the line end may remain; anything before it
                // means that size and data disagree.
                if (!line.empty()) {
                    throw HttpProtocolError("a chunk of the reply is longer than its size says");
                }
            }
            // Trailer fields, up to the empty line; a close instead of it ends the body as well.
            for (std::size_t count = 0; ReadLine(line, "trailer line", deadline) && !line.empty();
                 ++count) {
                if (count == kMaxHeaderLines) {
                    throw HttpProtocolError("the reply has too many trailer lines");
                }
            }
            return true;
        }
    }
    return true;
}

std::string ReplyReader::ReadBody(const BodyFraming& framing, const ProgressHandlers* progress) {
    ProgressReport report(progress, WorkMode::Read);
    std::string body;
    try {
        // Thrown inside the try block so that an early close also reports the end of the work.
        if (!ReadFramedBody(framing, report, &body, {})) {
            throw HttpTransportError("the connection closed before the end of the reply body (" +
                                     std::to_string(body.size()) + " bytes received)");
        }
    } catch (...) {
        report.End();
        throw;
    }
    report.End();
    return body;
}

// A timeout or broken framing becomes false, while other failures, such as a cut or stalled
// connection, pass through after End. After false the reader may stand in the middle of the reply,
// so a following ReadHead could take body bytes for a status line. True also covers a body that
// ran to the close, so it does not by itself mean that another reply can follow.
bool ReplyReader::DiscardBody(const BodyFraming& framing, const ProgressHandlers* progress,
                              const Deadline& deadline) {
    ProgressReport report(progress, WorkMode::Read);
    bool clean = false;
    try {
        clean = ReadFramedBody(framing, report, nullptr, deadline);
    } catch (const HttpTimeoutError&) {
    } catch (const HttpProtocolError&) {
    } catch (...) {
        report.End();
        throw;
    }
    report.End();
    return clean;
}

}  // namespace tarmikon
