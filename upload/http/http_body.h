#pragma once
// Request bodies of the HTTP object: the url-encoded form and the multipart form. A body is read
// at any offset while it is sent, so it is never held whole in memory (a file part streams from
// its file) and a redirect can send it again from its start.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "upload/http/read_only_file.h"

namespace tarmikon {

class RequestBody {
  public:
    virtual ~RequestBody() = default;
    // The exact length, known before sending (Content-Length and the first progress report).
    virtual std::uint64_t Length() const = 0;
    // Copies up to `size` bytes from `offset` into `buffer`; fewer only at the end of the body.
    virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const = 0;
};

// A body held as text (the url-encoded form).
class TextBody : public RequestBody {
  public:
    explicit TextBody(std::string text) : text_(std::move(text)) {}
    std::uint64_t Length() const override { return text_.size(); }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const override;

  private:
    std::string text_;
};

// A body that is one file's bytes, streamed from the file (opened now; HttpFileError when it
// cannot be).
class FileBody : public RequestBody {
  public:
    explicit FileBody(const std::string& path);
    std::uint64_t Length() const override { return file_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const override;

  private:
    ReadOnlyFile file_;
};

// The value encoding of the url-encoded form: a byte from 33 to 126 other than
// # % & * + < = > [ ] stays, every other byte becomes "%" and two upper-case hex digits.
std::string EncodeFormValue(std::string_view value);

// The url-encoded form of `lines` ("name=value" each): every non-empty value (all after the first
// "=") encoded, names unchanged, joined with "&", blanks and control characters trimmed from both
// ends of the whole.
std::string EncodeForm(const std::vector<std::string>& lines);

// The multipart boundary for a local date and time: eight hyphens, then month, day, two-digit
// year, hour, minute, second (two digits each) and the millisecond (three digits).
std::string MakeBoundary(const std::tm& localTime, int millisecond);

// A multipart form: text parts and file parts in the order added, and a boundary made from the
// local date and time when the body is created. A file part opens its file when it is added and
// keeps it open (others may read but not write it) until the body is destroyed.
class MultipartBody : public RequestBody {
  public:
    MultipartBody();
    explicit MultipartBody(std::string boundary);
    MultipartBody(MultipartBody&&) = default;
    MultipartBody& operator=(MultipartBody&&) = default;

    // Raise HttpError for a name that holds a double quote or a line break (it would end the
    // part's header), HttpFileError when the file cannot be opened.
    void AddText(std::string_view name, std::string_view value);
    // The part's file name is `fileName`, or the path when it is empty.
    void AddFile(std::string_view fieldName, const std::string& path, std::string_view contentType,
                 std::string_view fileName = {});

    const std::string& Boundary() const { return boundary_; }
    // "multipart/form-data; boundary=" and the boundary.
    std::string ContentType() const;

    std::uint64_t Length() const override;
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const override;

  private:
    // A piece of the body: text, or (when `file` is set) the whole file.
    struct Segment {
        std::string text;
        std::unique_ptr<ReadOnlyFile> file;
        std::uint64_t Size() const { return file ? file->Size() : text.size(); }
    };
    void AddSegment(Segment segment);

    std::string boundary_;
    std::vector<Segment> segments_;  // the parts; the closing line is appended when read
    std::string closing_;
};

}  // namespace tarmikon
