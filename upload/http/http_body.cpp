/*
 * Builds the bytes of a request body and hands them out piece by piece. EncodeForm makes one
 * string that a TextBody can serve, FileBody serves a single file, and MultipartBody keeps its
 * parts as a list of segments, each text or an open file. Length and ReadAt must agree, because
 * the length is announced before the bytes go out; a file that yields less than its size therefore
 * raises HttpFileError. Parts have to be added before the length is asked for.
 */
#include "upload/http/http_body.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "upload/http/http_error.h"

namespace tarmikon {
namespace {

bool StaysInFormValue(unsigned char byte) {
    static constexpr std::string_view kReserved = "#%&*+<=>[]";
    return byte >= 33 && byte <= 126 && kReserved.find(static_cast<char>(byte)) == kReserved.npos;
}

// Line breaks and zero bytes are refused in every text checked here, a double quote only where the
// text will stand between quotes, so a content type may carry a quoted parameter.
void CheckHeaderText(std::string_view what, std::string_view text, bool quoted) {
    const bool bad = std::any_of(text.begin(), text.end(), [quoted](char c) {
        return c == '\r' || c == '\n' || c == '\0' || (quoted && c == '"');
    });
    if (bad) {
        throw HttpError("the multipart " + std::string(what) + " \"" + std::string(text) +
                        "\" holds a character that would break the part header");
    }
}

std::tm LocalTime(std::time_t time) {
    std::tm result{};
#ifdef _WIN32
    localtime_s(&result, &time);
#else
    localtime_r(&time, &result);
#endif
    return result;
}

std::string NowBoundary() {
    // One clock reading supplies both the date and the milliseconds, so the two cannot come from
    // different moments.
    const auto now = std::chrono::system_clock::now();
    const auto millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    return MakeBoundary(LocalTime(std::chrono::system_clock::to_time_t(now)), millisecond);
}

}  // namespace

std::size_t TextBody::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    if (offset >= text_.size()) {
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(size, text_.size() - offset);
    std::memcpy(buffer, text_.data() + offset, count);
    return count;
}

std::string EncodeFormValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (StaysInFormValue(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

std::string EncodeForm(const std::vector<std::string>& lines) {
    std::string body;
    for (const std::string& line : lines) {
        // Compares addresses, not text, so a later line equal to the first one still gets its "&".
        if (&line != &lines.front()) {
            body += '&';
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals + 1 == line.size()) {
            body += line;  // no value: sent unchanged
        } else {
            body.append(line, 0, equals + 1);
            body += EncodeFormValue(std::string_view(line).substr(equals + 1));
        }
    }
    // Trimming comes after the encoding, so a blank at the end of a value is already "%20" and
    // stays: the single line " a=1 " becomes "a=1%20".
    const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    const auto first = std::find_if_not(body.begin(), body.end(), isTrimmed);
    const auto last = std::find_if_not(body.rbegin(), body.rend(), isTrimmed).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string MakeBoundary(const std::tm& localTime, int millisecond) {
    char digits[32];
    // A tm counts months from 0 and years from 1900: tm_mon 2 is written as "03" and tm_year 124
    // as "24".
    std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d%02d%02d%03d", localTime.tm_mon + 1,
                  localTime.tm_mday, localTime.tm_year % 100, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec, millisecond);
    return "--------" + std::string(digits);
}

MultipartBody::MultipartBody() : MultipartBody(NowBoundary()) {}

// The closing line is built from the member because the parameter has been moved from by then;
// this needs boundary_ to be declared before closing_.
MultipartBody::MultipartBody(std::string boundary)
    : boundary_(std::move(boundary)), closing_("--" + boundary_ + "--\r\n") {}

std::string MultipartBody::ContentType() const {
    return "multipart/form-data; boundary=" + boundary_;
}

void MultipartBody::AddSegment(Segment segment) {
    segments_.push_back(std::move(segment));
}

void MultipartBody::AddText(std::string_view name, std::string_view value) {
    CheckHeaderText("field name", name, true);
    Segment part;
    part.text = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" +
                std::string(name) + "\"\r\n\r\n" + std::string(value) + "\r\n";
    AddSegment(std::move(part));
}

void MultipartBody::AddFile(std::string_view fieldName, const std::string& path,
                            std::string_view contentType, std::string_view fileName) {
    const std::string sentName(fileName.empty() ? std::string_view(path) : fileName);
    // All checks and the opening of the file come before the first AddSegment, so a failure there
    // leaves no half part in the body.
    CheckHeaderText("field name", fieldName, true);
    CheckHeaderText("file name", sentName, true);
    CheckHeaderText("content type", contentType, false);
    Segment file;
    file.file = std::make_unique<ReadOnlyFile>(path);  // opened now, raises when it cannot be
    Segment head;
    head.text = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" +
                std::string(fieldName) + "\"; filename=\"" + sentName +
                "\"\r\nContent-Type: " + std::string(contentType) +
                "\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    Segment tail;
    tail.text = "\r\n";
    AddSegment(std::move(head));
    AddSegment(std::move(file));
    AddSegment(std::move(tail));
}

FileBody::FileBody(const std::string& path) : file_(path) {}

std::size_t FileBody::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    if (offset >= file_.Size()) {
        return 0;
    }
    // The minimum is taken in 64 bits and only then narrowed, so the rest of a large file is not
    // truncated where size_t is smaller.
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, file_.Size() - offset));
    if (file_.ReadAt(offset, buffer, want) != want) {
        throw HttpFileError("the file became shorter while it was sent");
    }
    return want;
}

std::uint64_t MultipartBody::Length() const {
    std::uint64_t length = closing_.size();
    for (const Segment& segment : segments_) {
        length += segment.Size();
    }
    return length;
}

// Walks the segments as if they were joined and copies what overlaps the wanted range. With
// segments of 10 and 20 bytes, offset 5 and size 10, the first gives its last 5 bytes and the
// second its first 5. One read may thus cross from text into a file and back.
std::size_t MultipartBody::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    std::size_t copied = 0;
    std::uint64_t start = 0;  // offset of the current segment in the body
    const auto copyText = [&](const std::string& text) {
        // While there is room in the buffer, offset + copied is never before start: each earlier
        // segment was either skipped whole or copied to its end. The subtraction therefore cannot
        // wrap.
        if (copied < size && offset + copied < start + text.size()) {
            const std::size_t from = static_cast<std::size_t>(offset + copied - start);
            const std::size_t count = std::min(size - copied, text.size() - from);
            std::memcpy(buffer + copied, text.data() + from, count);
            copied += count;
        }
        // Moves on even when nothing was copied, so that later segments keep their true offsets.
        start += text.size();
    };
    for (const Segment& segment : segments_) {
        if (!segment.file) {
            copyText(segment.text);
            continue;
        }
        const std::uint64_t fileSize = segment.file->Size();
        if (copied < size && offset + copied < start + fileSize) {
            const std::uint64_t from = offset + copied - start;
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, fileSize - from));
            if (segment.file->ReadAt(from, buffer + copied, want) != want) {
                throw HttpFileError(
                    "a file of the multipart body became shorter while it was sent");
            }
            copied += want;
        }
        start += fileSize;
    }
    copyText(closing_);
    return copied;
}

}  // namespace tarmikon
