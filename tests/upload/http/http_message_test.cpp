// The parts of the HTTP object that need no network: addresses, request bodies, the request head
// and the reply reader over a scripted byte source.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "upload/http/http_address.h"
#include "upload/http/http_body.h"
#include "upload/http/http_error.h"
#include "upload/http/http_reply.h"
#include "upload/http/http_request.h"
#include "upload/http/temp_file.h"

namespace tarmikon {
namespace {

// ---- addresses ----

TEST(HttpAddress, SplitsIntoItsParts) {
    struct Case {
        std::string text, host;
        std::uint16_t port;
        std::string directory, file, query;
    };
    // The table pins the splitting rules. A backslash counts as a slash, so "\\Upload\\a.png"
    // gives "/Upload/" and "a.png"; a fragment is dropped; a missing path becomes "/". The query
    // is cut off before the last slash is looked for: in "/a?b/c" the file is "a" and the slash
    // after "b" stays in the query.
    const Case cases[] = {
        {"http://h.com/dir/sub/file.php?x=1&y=2#frag", "h.com", 80, "/dir/sub/", "file.php",
         "?x=1&y=2"},
        {"http://h.com:8080", "h.com", 8080, "/", "", ""},
        {"http://h.com", "h.com", 80, "/", "", ""},
        {"http://h.com\\Upload\\a.png", "h.com", 80, "/Upload/", "a.png", ""},
        {"http://h.com?q=1", "h.com", 80, "/", "", "?q=1"},
        {"HTTP://h.com/a/", "h.com", 80, "/a/", "", ""},
        {"http://h.com/a?b/c", "h.com", 80, "/", "a", "?b/c"},
    };
    for (const Case& c : cases) {
        const HttpAddress a = SplitAddress(c.text);
        EXPECT_EQ(a.scheme, "http") << c.text;
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_EQ(a.directory, c.directory) << c.text;
        EXPECT_EQ(a.file, c.file) << c.text;
        EXPECT_EQ(a.query, c.query) << c.text;
    }
    // The default port must not show up in the host field, even when the address spells it out;
    // any other port has to be there.
    EXPECT_EQ(SplitAddress("http://h.com:80/x").HostField(), "h.com");
    EXPECT_EQ(SplitAddress("http://h.com:81/x").HostField(), "h.com:81");
    // A raw blank or line break in the target would split the request line, so Target() has to
    // percent-encode them.
    EXPECT_EQ(SplitAddress("http://h.com/a b/c\r\nd").Target(), "/a%20b/c%0D%0Ad");
}

// Each address is tried with a valid previous one at hand, so the refusal can't come from a
// missing base, and an unsupported scheme must not slip through as a relative path. The port cases
// sit just outside the valid range: 0 and 65536, one more than 16 bits can hold.
TEST(HttpAddress, RefusesWhatItCannotSpeak) {
    const HttpAddress previous = SplitAddress("http://h.com/");
    for (const char* text : {"https://h.com/", "HTTPS://h.com/", "ftp://h.com/", "http://",
                             "http:///x", "http://h.com:0/", "http://h.com:65536/",
                             "http://h.com:8a/", "http://h.com:/", "http://h com/"}) {
        EXPECT_THROW(ResolveAddress(text, &previous), HttpAddressError) << text;
    }
    // A relative address has nothing to start from without a previous one, so a null pointer must
    // end in an exception.
    EXPECT_THROW(ResolveAddress("page.html", nullptr), HttpAddressError);
}

TEST(HttpAddress, ResolvesRelativeAddresses) {
    struct Case {
        std::string previous, relative, expected;  // expected: HostField + Target
    };
    // A relative path replaces the file and query of the previous address and keeps its directory,
    // which is why ".html" gives "/Upload/.html" after "/Upload/" but "/.html" after
    // "/upload.php". Each ".." removes one directory and stops at the root: from "/a/b/", four of
    // them and "e" give "/e". A bare ".." names a directory, so its result ends in a slash. A full
    // address ignores the previous one, port included.
    const Case cases[] = {
        {"http://h.com/Upload/", ".html", "h.com/Upload/.html"},
        {"http://h.com/upload.php", ".html", "h.com/.html"},
        {"http://h.com:81/a/b/x.php?q", "page.html?z=1", "h.com:81/a/b/page.html?z=1"},
        {"http://h.com/a/b/x.php", "/root/p.html", "h.com/root/p.html"},
        {"http://h.com/a/b/x.php", "../c/d.html", "h.com/a/c/d.html"},
        {"http://h.com/a/b/x.php", "../../../../e", "h.com/e"},
        {"http://h.com/a/b/x.php", "./s/../t/", "h.com/a/b/t/"},
        {"http://h.com/a/b/x.php", "..", "h.com/a/"},
        {"http://h.com/a/x.php", "s\\t.html#top", "h.com/a/s/t.html"},
        {"http://h.com/a/x.php", "http://other.net:8080/p", "other.net:8080/p"},
    };
    for (const Case& c : cases) {
        const HttpAddress previous = SplitAddress(c.previous);
        const HttpAddress a = ResolveAddress(c.relative, &previous);
        EXPECT_EQ(a.HostField() + a.Target(), c.expected) << c.previous << " + " << c.relative;
    }
}

// ---- url-encoded form ----

TEST(FormBody, EncodesValuesByteForByte) {
    // These bytes pass through as they are. Among the printable ones left out are "&", "=", "+"
    // and "%", which have a meaning of their own in an encoded form, and also the blank, "#", "*",
    // "<", ">", "[" and "]".
    const std::string kept =
        "!\"$'(),-./0123456789:;?@ABCDEFGHIJKLMNOPQRSTUVWXYZ\\^_`"
        "abcdefghijklmnopqrstuvwxyz{|}~";
    // Running over the 256 byte values one at a time also covers control bytes and those above
    // 127, where a signed char turns negative and could spoil the hex digits.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string value(1, static_cast<char>(byte));
        char hex[4];
        // The expected escape is a percent sign and two upper-case digits, so byte 38 gives "%26";
        // with the terminator this fills the four chars exactly.
        std::snprintf(hex, sizeof hex, "%%%02X", byte);
        const bool stays = kept.find(static_cast<char>(byte)) != std::string::npos && byte != 0;
        EXPECT_EQ(EncodeFormValue(value), stays ? value : std::string(hex)) << byte;
    }
}

TEST(FormBody, JoinsLinesAndEncodesOnlyValues) {
    using Lines = std::vector<std::string>;
    struct Case {
        Lines lines;
        std::string body;
    };
    // A line is split at its first "=" only: in "q=a b&c=d" the value is "a b&c=d", so its own "&"
    // and "=" become %26 and %3D. A line without "=" goes out as it is, an empty value keeps its
    // "=", and the blank before "lead" is dropped. Bytes such as CF F0 are escaped singly, with no
    // change of character set.
    const Case cases[] = {
        {{"q=a b&c=d", "format=json"}, "q=a%20b%26c%3Dd&format=json"},
        {{"one=1"}, "one=1"},
        {{"name=", "x=1"}, "name=&x=1"},
        {{"a b=c d"}, "a b=c%20d"},  // the name goes unchanged
        {{" lead=1", "tail=x", "last="}, "lead=1&tail=x&last="},
        {{"word"}, "word"},
        {{"p=\xCF\xF0"}, "p=%CF%F0"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeForm(c.lines), c.body);
    }
}

// ---- multipart ----

using testing::TempFile;
using testing::TempPath;

// Reads a body to its end in steps of at most `piece` bytes. The body is addressed by offset, so
// the length collected so far is also the next position to read, and short reads need no special
// care. A read of 0 bytes marks the end.
std::string ReadAll(const RequestBody& body, std::size_t piece) {
    std::string out;
    std::string buffer(piece, '\0');
    while (true) {
        const std::size_t got = body.ReadAt(out.size(), buffer.data(), piece);
        if (got == 0) {
            return out;
        }
        out.append(buffer, 0, got);
    }
}

TEST(MultipartBody, MakesTheBoundaryFromTheLocalTime) {
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so these values mean 19 June 2009. The
    // boundary is eight dashes, then month, day, two-digit year, hour, minute, second and
    // milliseconds: 06 19 09 14 05 09 123.
    time.tm_year = 109, time.tm_mon = 5, time.tm_mday = 19;
    time.tm_hour = 14, time.tm_min = 5, time.tm_sec = 9;
    EXPECT_EQ(MakeBoundary(time, 123), "--------061909140509123");
    // Small values must be padded with zeros or the length would vary: month 0 is written as 01,
    // year 100 as 00, and 0 milliseconds as 000.
    std::tm midnight{};
    midnight.tm_year = 100, midnight.tm_mday = 1;
    EXPECT_EQ(MakeBoundary(midnight, 0), "--------010100000000000");

    // A body made without a boundary picks its own, so only the shape can be tested: 8 dashes and
    // 15 digits make 23 characters.
    const std::string boundary = MultipartBody().Boundary();
    ASSERT_EQ(boundary.size(), 23u);
    EXPECT_TRUE(boundary.starts_with("--------"));
    EXPECT_EQ(boundary.find_first_not_of("0123456789", 8), std::string::npos);
}

// A text part carries only its disposition line, while a file part also names its type and a
// binary transfer encoding. The file bytes go in unchanged, including one above 127, and the
// closing boundary has two more dashes at its end.
TEST(MultipartBody, LaysOutTextAndFileParts) {
    const TempFile file("three.png", "\x89PN");
    MultipartBody body("BOUNDARY");
    body.AddText("uploading", "1");
    body.AddFile("file[]", file.path, "image/png");
    const std::string expected =
        "--BOUNDARY\r\n"
        "Content-Disposition: form-data; name=\"uploading\"\r\n"
        "\r\n"
        "1\r\n"
        "--BOUNDARY\r\n"
        "Content-Disposition: form-data; name=\"file[]\"; filename=\"" +
        file.path +
        "\"\r\n"
        "Content-Type: image/png\r\n"
        "Content-Transfer-Encoding: binary\r\n"
        "\r\n"
        "\x89PN\r\n"
        "--BOUNDARY--\r\n";
    EXPECT_EQ(body.ContentType(), "multipart/form-data; boundary=BOUNDARY");
    // The announced length has to match the bytes that are really produced, or the receiver would
    // wait for more or cut the body short.
    EXPECT_EQ(body.Length(), expected.size());
    // Reading one byte at a time stops at each possible border, 7 bytes cross the part borders at
    // odd places, and 32768 asks for far more than the body holds.
    for (std::size_t piece : {1u, 7u, 100u, 32768u}) {
        EXPECT_EQ(ReadAll(body, piece), expected) << piece;
    }
    // Reads from any offset, again and again (a redirect sends the body once more).
    std::string tail(expected.size(), '\0');
    // The last 20 bytes are the final line feed of the part's header, the 3 file bytes, a line
    // break and the 14 bytes of "--BOUNDARY--" with its line break. One ReadAt call must therefore
    // join header text, file data and closing text, and return 20 although 100 were asked for.
    const std::size_t from = expected.size() - 20;
    ASSERT_EQ(body.ReadAt(from, tail.data(), 100), 20u);
    EXPECT_EQ(tail.substr(0, 20), expected.substr(from));

    // A body without parts is still well formed: it consists of the closing boundary alone.
    EXPECT_EQ(ReadAll(MultipartBody("B"), 10), "--B--\r\n");
}

TEST(MultipartBody, KeepsTheFileNameAsGiven) {
    const TempFile file("name.png", "x");
    // The "/./" in the middle names the same file but a different string, so the test fails if the
    // path is normalised or rebuilt before it is written as the file name.
    const std::string dotted = std::filesystem::path(file.path).parent_path().string() + "/./" +
                               std::filesystem::path(file.path).filename().string();
    MultipartBody body("B");
    body.AddFile("f", dotted, "image/png");
    EXPECT_NE(ReadAll(body, 4096).find("filename=\"" + dotted + "\""), std::string::npos);
}

// Errors have to surface while parts are added, before any byte is sent. A quote in a name would
// end the quoted value early, and a line break in a name or type would start a header line of its
// own.
TEST(MultipartBody, RefusesBadPartsWhenAdded) {
    MultipartBody body("B");
    EXPECT_THROW(body.AddFile("file", TempPath("missing.png"), "image/png"), HttpFileError);
    EXPECT_THROW(body.AddText("a\"b", "v"), HttpError);
    EXPECT_THROW(body.AddText("a\r\nb", "v"), HttpError);
    // This file exists and can be read, so only the line break in the content type can be the
    // reason for the refusal.
    const TempFile file("ok.png", "x");
    EXPECT_THROW(body.AddFile("f", file.path, "image/png\r\nX: y"), HttpError);
    EXPECT_EQ(ReadAll(body, 100), "--B--\r\n");  // nothing half-added
}

TEST(MultipartBody, StreamsAFileLargerThanOnePiece) {
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern shifts by one for each 256 bytes and repeats only after 65536. Data taken
        // from 32768 bytes too early or too late, one whole piece, would differ by 128 in each
        // byte and be noticed.
        bytes[i] = static_cast<char>(i * 7 + i / 256);
    }
    const TempFile file("big.bin", bytes);
    MultipartBody body("B");
    body.AddFile("f", file.path, "application/octet-stream");
    const std::string all = ReadAll(body, 32768);
    EXPECT_EQ(all.size(), body.Length());
    // Looking for the data together with the blank line before it and the closing boundary after
    // it proves that nothing was lost or added at either end of the file.
    EXPECT_NE(all.find("\r\n\r\n" + bytes + "\r\n--B--\r\n"), std::string::npos);
}

TEST(MultipartBody, HoldsItsFileAgainstWriters) {
#ifdef _WIN32
    const TempFile file("shared.png", "abc");
    {
        // The inner block ends the body's life before the last check, because the file stays held
        // for as long as the body exists.
        MultipartBody body("B");
        body.AddFile("f", file.path, "image/png");
        std::ifstream reader(file.path, std::ios::binary);
        EXPECT_TRUE(reader.is_open()) << "others may read the file";
        // Append mode asks for write access without emptying the file, should the open succeed.
        std::ofstream writer(file.path, std::ios::binary | std::ios::app);
        EXPECT_FALSE(writer.is_open()) << "nobody may write it";
    }
    std::ofstream writer(file.path, std::ios::binary | std::ios::app);
    EXPECT_TRUE(writer.is_open()) << "released with the body";
#else
    // POSIX has no share modes; a file that shrinks while it is sent is caught instead.
    const TempFile file("shrinks.png", std::string(1000, 'x'));
    MultipartBody body("B");
    body.AddFile("f", file.path, "image/png");
    // The file shrinks after it was added, when the body already counts on 1000 bytes. Only 10 are
    // left to read, and the body must throw instead of ending early, since a length announced from
    // the old size would no longer be true.
    std::filesystem::resize_file(file.path, 10);
    EXPECT_THROW(ReadAll(body, 32768), HttpFileError);
#endif
}

// ---- request head ----

TEST(RequestHead, WritesFieldsInOrderAndSkipsEmptyOnes) {
    // The content type is left unset here, and the expected text has no line for it: an empty
    // member means no field, not a field with an empty value.
    RequestHead head;
    head.method = "POST";
    head.target = "/up?x=1";
    head.version = "1.0";
    head.connection = "keep-alive";
    head.contentLength = "12";
    head.host = "h.com:81";
    head.accept = "text/html, */*";
    head.acceptEncoding = "identity";
    head.userAgent = "UA";
    head.cookie = "a=1";
    EXPECT_EQ(WriteRequestHead(head),
              "POST /up?x=1 HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 12\r\n"
              "Host: h.com:81\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
              "User-Agent: UA\r\nCookie: a=1\r\n\r\n");
}

TEST(RequestHead, AddedFieldsReplaceOursButNeverTheFraming) {
    RequestHead head;
    head.method = "PUT";
    head.target = "/up";
    head.version = "1.1";
    head.contentType = "image/png";
    head.contentLength = "5";
    head.host = "h.com";
    head.userAgent = "UA";
    // Names are compared without regard to case, so "user-agent" takes the place of our
    // "User-Agent" and keeps its own spelling. Host, Content-Length and Connection are dropped
    // from the added fields, Connection even though the head sets none itself. What remains
    // follows our own fields in the order given.
    head.extraFields = {{"user-agent", "Mine/1"}, {"Host", "evil.example"},
                        {"Content-Length", "0"}, {"Connection", "close"},
                        {"Authorization", "Bearer k"}};
    EXPECT_EQ(WriteRequestHead(head),
              "PUT /up HTTP/1.1\r\nContent-Type: image/png\r\nContent-Length: 5\r\n"
              "Host: h.com\r\nuser-agent: Mine/1\r\nAuthorization: Bearer k\r\n\r\n");
}

TEST(RequestHead, FoldsLinesOverTheLimit) {
    std::string cookies;
    for (int i = 0; i < 300; ++i) {
        cookies += (i ? "; c" : "c") + std::to_string(i) + "=value";
    }
    const std::string line = "Cookie: " + cookies;
    const std::string folded = FoldHeaderLine(line);
    // Without this stop, a line that was never folded could not be told apart from a correctly
    // folded one by the final comparison.
    ASSERT_NE(folded, line);
    std::string unfolded;
    std::size_t start = 0;
    bool first = true;
    while (start <= folded.size()) {
        // After the last line break find() returns npos, and min() turns that into the end of the
        // text. The next start then lies beyond the size, which ends the loop.
        const std::size_t end = std::min(folded.find("\r\n", start), folded.size());
        const std::string physical = folded.substr(start, end - start);
        EXPECT_LE(physical.size(), kFoldLength);
        EXPECT_EQ(physical.front() == ' ', !first) << physical;  // continuation lines
        unfolded += physical;  // the fold's blank stands for the blank it replaced
        first = false;
        start = end + 2;
    }
    EXPECT_EQ(unfolded, line);

    // A comma stays at the end of its piece.
    std::string list = "X-List: ";
    // Apart from the one after the field name, this line has no blanks, so commas are the places
    // where it can be broken.
    for (int i = 0; i < 400; ++i) {
        list += "item" + std::to_string(i) + ",";
    }
    const std::string listFolded = FoldHeaderLine(list);
    const std::size_t firstBreak = listFolded.find("\r\n ");
    ASSERT_NE(firstBreak, std::string::npos);
    EXPECT_EQ(listFolded[firstBreak - 1], ',');
    // The position of the first break is also the length of the first physical line, so it can be
    // held against the limit directly.
    EXPECT_LE(firstBreak, kFoldLength);

    // "Cookie: " takes 8 characters, so this line is exactly as long as the limit, which must
    // still count as fitting.
    const std::string exact = "Cookie: " + std::string(kFoldLength - 8, 'a');
    EXPECT_EQ(FoldHeaderLine(exact), exact);
    // A value with neither blank nor comma goes out whole, because a break in its middle would
    // insert a blank and change it.
    const std::string unbreakable = "Cookie: " + std::string(2000, 'a');
    EXPECT_EQ(FoldHeaderLine(unbreakable), unbreakable);
}

// ---- replies ----

// Hands out its bytes in pieces of a fixed size (the first piece may differ), then ends.
class ScriptedSource : public ByteSource {
  public:
    // A firstPiece of 0 means that the first piece has the same size as the others.
    ScriptedSource(std::string bytes, std::size_t piece, std::size_t firstPiece = 0)
        : bytes_(std::move(bytes)), piece_(piece), next_(firstPiece ? firstPiece : piece) {}
    std::size_t Read(char* buffer, std::size_t size, const Deadline&) override {
        // A read is limited by the caller's buffer, the piece size and what is left. Once the
        // bytes are used up the count is 0, which the reader sees as a closed connection.
        const std::size_t count = std::min({size, next_, bytes_.size() - at_});
        std::copy_n(bytes_.data() + at_, count, buffer);
        at_ += count;
        // The special first size holds for one read only. If the caller's buffer was smaller, the
        // rest of that piece comes in pieces of the normal size.
        next_ = piece_;
        return count;
    }

  private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t next_;
    std::size_t at_ = 0;
};

// Transport stands for a connection that ended too early, Protocol for a reply that breaks the
// rules or the limits. They match the two exception types caught in the loop over the cases.
enum class Outcome { Body, Transport, Protocol };

// The body and code are compared only when reading succeeds, so cases that expect an error leave
// them at their defaults.
struct ReplyCase {
    std::string name;
    std::string bytes;
    Outcome outcome;
    std::string body = {};
    int code = 200;
};

std::string Lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "X-" + std::to_string(i) + ": v\r\n";
    }
    return lines;
}

TEST(ReplyReader, ReadsEveryFraming) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Several cases sit right at a limit. "X: " and 16381 characters make 16384 bytes, the longest
    // header line allowed, and one more is refused; "HTTP/1.1 200 " is 13 bytes, so 16372 more
    // give a status line of 16385. 254 lines and the Content-Length make the 255 allowed. 67108865
    // is 64 MiB and one byte. A close counts as the end of the body only without a length or
    // chunks, or after the chunk of size 0.
    const ReplyCase cases[] = {
        {"length", ok + "Content-Length: 5\r\n\r\nhello", Outcome::Body, "hello"},
        {"length shorter than the data", ok + "Content-Length: 3\r\n\r\nhello", Outcome::Body,
         "hel"},
        {"length zero", ok + "Content-Length: 0\r\n\r\nextra", Outcome::Body, ""},
        {"chunked with extensions",
         ok + "Transfer-Encoding: chunked\r\n\r\n5;name=val\r\nhello\r\n6 ; x\r\n world\r\n"
              "0\r\nTrailer: t\r\n\r\n",
         Outcome::Body, "hello world"},
        {"chunked upper-case hex, no trailer",
         ok + "Transfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", Outcome::Body,
         "0123456789"},
        {"chunked, closed after the last chunk",
         ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n", Outcome::Body, "ab"},
        {"until close", ok + "Server: x\r\n\r\nall of it\r\n", Outcome::Body, "all of it\r\n"},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nstray", Outcome::Body, "", 204},
        {"100 before 200",
         "HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         Outcome::Body, "ok"},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", Outcome::Body, "ok"},
        {"no status number", "HTTP/1.1 OK\r\nContent-Length: 1\r\n\r\nx", Outcome::Body, "x", -1},
        {"255 header lines", ok + Lines(254) + "Content-Length: 1\r\n\r\nx", Outcome::Body, "x"},
        {"16384-byte header line",
         ok + "X: " + std::string(16381, 'v') + "\r\nContent-Length: 1\r\n\r\nx", Outcome::Body,
         "x"},
        {"closed mid-body", ok + "Content-Length: 10\r\n\r\nhalf", Outcome::Transport},
        {"closed mid-chunk", ok + "Transfer-Encoding: chunked\r\n\r\n8\r\nhalf",
         Outcome::Transport},
        {"closed in the header", ok + "Content-Le", Outcome::Transport},
        {"nothing at all", "", Outcome::Transport},
        {"256 header lines", ok + Lines(256) + "\r\n", Outcome::Protocol},
        {"16385-byte header line", ok + "X: " + std::string(16382, 'v') + "\r\n\r\n",
         Outcome::Protocol},
        {"16385-byte status line", "HTTP/1.1 200 " + std::string(16372, 'K') + "\r\n\r\n",
         Outcome::Protocol},
        {"bad chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", Outcome::Protocol},
        {"chunk longer than its size",
         ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", Outcome::Protocol},
        {"bad content length", ok + "Content-Length: 1x\r\n\r\nx", Outcome::Protocol},
        {"two content lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxy",
         Outcome::Protocol},
        {"announced body over 64 MiB", ok + "Content-Length: 67108865\r\n\r\nx", Outcome::Protocol},
        // Transfer-Encoding wins over Content-Length, in either order.
        {"chunked and Content-Length",
         ok + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         Outcome::Body, "hello"},
        {"Content-Length and chunked",
         ok + "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
         Outcome::Body, "hi"},
        {"chunked and a malformed Content-Length",
         ok + "Content-Length: x\r\nTransfer-Encoding:  CHUNKED \r\n\r\n2\r\nhi\r\n0\r\n\r\n",
         Outcome::Body, "hi"},
        {"gzip, chunked", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
         Outcome::Protocol},
        {"gzip beside a Content-Length",
         ok + "Content-Length: 2\r\nTransfer-Encoding: gzip\r\n\r\nhi", Outcome::Protocol},
        {"chunked twice",
         ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         Outcome::Protocol},
        {"identity", ok + "Transfer-Encoding: identity\r\n\r\nhi", Outcome::Protocol},
        {"empty Transfer-Encoding", ok + "Transfer-Encoding:\r\n\r\nhi", Outcome::Protocol},
        {"204 with a Transfer-Encoding",
         "HTTP/1.1 204 No Content\r\nTransfer-Encoding: gzip\r\n\r\n", Outcome::Body, "", 204},
    };
    for (const ReplyCase& c : cases) {
        // Single bytes split each line break and chunk size across reads, while 65536 is more than
        // the longest of these replies, so head and body can arrive together. The result must not
        // depend on the piece size.
        for (std::size_t piece : {1u, 7u, 65536u}) {
            SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
            // Source and reader both remember their position, so each run needs a fresh pair.
            ScriptedSource source(c.bytes, piece);
            ReplyReader reader(source);
            try {
                const ReplyHead head = reader.ReadHead();
                const std::string body = reader.ReadBody(FramingOf(head), nullptr);
                // Reaching this line means that nothing was thrown, so a case that expects an
                // error fails here instead of passing unnoticed.
                EXPECT_EQ(c.outcome, Outcome::Body);
                EXPECT_EQ(body, c.body);
                EXPECT_EQ(head.statusCode, c.code);
            } catch (const HttpTransportError& e) {
                EXPECT_EQ(c.outcome, Outcome::Transport) << e.what();
            } catch (const HttpProtocolError& e) {
                EXPECT_EQ(c.outcome, Outcome::Protocol) << e.what();
            }
        }
    }
}

// Produces an endless run of bytes without holding them.
class EndlessSource : public ByteSource {
  public:
    explicit EndlessSource(std::string head) : head_(std::move(head)) {}
    std::size_t Read(char* buffer, std::size_t size, const Deadline&) override {
        // The head is handed out first and never mixed with filler in one read. After it, each
        // read fills the whole buffer and no end is ever reported, so only the reader's own limit
        // can stop it.
        if (at_ < head_.size()) {
            const std::size_t count = std::min(size, head_.size() - at_);
            std::copy_n(head_.data() + at_, count, buffer);
            at_ += count;
            return count;
        }
        std::fill_n(buffer, size, 'x');
        return size;
    }

  private:
    std::string head_;
    std::size_t at_ = 0;
};

TEST(ReplyReader, StopsBodiesOverTheLimit) {
    // Until the close, and in chunks that stay within the limit one by one.
    EndlessSource untilClose("HTTP/1.1 200 OK\r\n\r\n");
    ReplyReader first(untilClose);
    // The nested calls run in the right order, because the head must be read to compute the
    // argument before ReadBody can start.
    EXPECT_THROW(first.ReadBody(FramingOf(first.ReadHead()), nullptr), HttpProtocolError);

    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // 0x100000 bytes are 1 MiB, so 65 chunks add up to 65 MiB. Each one is far below the 64 MiB
    // limit, and only a running total over the chunks can catch this.
    for (int i = 0; i < 65; ++i) {
        chunked += "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
    }
    ScriptedSource source(chunked + "0\r\n\r\n", 65536);
    ReplyReader second(source);
    EXPECT_THROW(second.ReadBody(FramingOf(second.ReadHead()), nullptr), HttpProtocolError);

    // Exactly the limit is allowed.
    const ReplyHead atLimit{"HTTP/1.1 200 OK", 200, {"Content-Length: 67108864"}};
    EXPECT_EQ(FramingOf(atLimit).length, kMaxReplyBody);
}

TEST(ReplyReader, FindsFieldsInAnyCase) {
    // The head holds raw header lines. One that starts with a blank or tab continues the line
    // before it and is joined with a single blank, giving "one two". A line without a colon must
    // not disturb the lookups, and repeated fields are kept in their order.
    const ReplyHead head{"HTTP/1.1 200 OK",
                         200,
                         {"Set-Cookie: a=1", "content-type:  text/html ", "SET-COOKIE: b=2",
                          "X-Long: one", "\ttwo", "junk line"}};
    EXPECT_EQ(head.Field("Content-Type"), "text/html");
    EXPECT_EQ(head.Fields("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(head.Field("x-long"), "one two");
    EXPECT_FALSE(head.Field("Location"));
    EXPECT_EQ(StatusCodeOf("HTTP/1.1 404 Not Found"), 404);
    EXPECT_EQ(StatusCodeOf("HTTP/1.1"), -1);
    // A number too large for an int is treated like a missing one and gives -1, instead of
    // wrapping round to some other code.
    EXPECT_EQ(StatusCodeOf("HTTP/1.1 99999999999"), -1);
}

struct ProgressLog {
    std::vector<std::string> events;
    // The handlers capture this object by pointer, so the log must outlive them and stay where it
    // is while they are in use.
    ProgressHandlers Handlers() {
        return {[this](WorkMode m, std::int64_t total) {
                    events.push_back(Tag(m) + "begin " + std::to_string(total));
                },
                [this](WorkMode m, std::int64_t count) {
                    events.push_back(Tag(m) + std::to_string(count));
                },
                [this](WorkMode m) { events.push_back(Tag(m) + "end"); }};
    }
    static std::string Tag(WorkMode m) { return m == WorkMode::Read ? "r " : "w "; }
};

TEST(ReplyReader, ReportsReadProgress) {
    struct Case {
        std::string bytes;
        std::vector<std::string> events;
    };
    // Counts are running totals of body data, without the chunk framing. In the chunked case the
    // pieces are "3\r\na", "bc\r\n", "5\r\nd" and "efgh", which give 1, 3, 4 and 8. The total at
    // the start is the Content-Length, the size of the first chunk, or 0 when the length is
    // unknown. A reply that can't have a body reports nothing.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789",
         {"r begin 10", "r 4", "r 8", "r 10", "r end"}},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n",
         {"r begin 3", "r 1", "r 3", "r 4", "r 8", "r end"}},
        {"HTTP/1.1 200 OK\r\n\r\nabcdef", {"r begin 0", "r 4", "r 6", "r end"}},
        {"HTTP/1.1 204 No Content\r\n\r\n", {}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123", {"r begin 10", "r 4", "r end"}},
    };
    for (const Case& c : cases) {
        // The head in one piece, then the body in pieces of 4 bytes.
        ScriptedSource source(c.bytes, 4, c.bytes.find("\r\n\r\n") + 4);
        ReplyReader reader(source);
        ProgressLog log;
        const ProgressHandlers handlers = log.Handlers();
        const ReplyHead head = reader.ReadHead();
        try {
            reader.ReadBody(FramingOf(head), &handlers);
        } catch (const HttpTransportError&) {
            // The last case breaks off; its work end must still come.
        }
        EXPECT_EQ(log.events, c.events) << c.bytes;
    }
}

// Hands out its bytes, then times out.
class StallingSource : public ScriptedSource {
  public:
    using ScriptedSource::ScriptedSource;
    std::size_t Read(char* buffer, std::size_t size, const Deadline& deadline) override {
        const std::size_t got = ScriptedSource::Read(buffer, size, deadline);
        // The end of the script becomes a timeout here, so the reader meets a connection that is
        // still open but silent, not one that was closed.
        if (got == 0) {
            throw HttpTimeoutError();
        }
        return got;
    }
};

TEST(ReplyReader, DiscardsBodiesUpToTheDeadline) {
    const std::string head = "HTTP/1.1 302 Found\r\nContent-Length: 100\r\n\r\n";
    StallingSource stalled(head + "partial", 4096);
    ReplyReader reader(stalled);
    ProgressLog log;
    const ProgressHandlers handlers = log.Handlers();
    // "partial" is 7 of the 100 announced bytes, after which the source times out. DiscardBody
    // must turn that into false instead of letting the exception out, and the progress still has
    // to be closed with its end event.
    EXPECT_FALSE(reader.DiscardBody(FramingOf(reader.ReadHead()), &handlers, {}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"r begin 100", "r 7", "r end"}));

    // Here the 100 bytes are there, so the body can be dropped completely. The result is true, and
    // no byte may be left over in the reader.
    ScriptedSource complete(head + std::string(100, 'x'), 4096);
    ReplyReader whole(complete);
    EXPECT_TRUE(whole.DiscardBody(FramingOf(whole.ReadHead()), nullptr, {}));
    EXPECT_FALSE(whole.HasUnreadBytes());
}

}  // namespace
}  // namespace tarmikon
