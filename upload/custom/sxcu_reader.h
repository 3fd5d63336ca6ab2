#pragma once
// A custom uploader: a host described as data by a .sxcu file (one JSON object), and the reader
// that checks such a file and turns it into a CustomUploader.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarmikon {

// The largest .sxcu file read; a real one is a few hundred bytes.
inline constexpr std::size_t kMaxUploaderFile = 1 << 20;

// A raised error of the reader (and of the template parser): the text is Russian and names the
// field, the function or the line and column at fault.
class CustomUploaderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One name with its value, as written in the file (the value is template text).
struct NameValue {
    std::string name;
    std::string value;
    bool operator==(const NameValue&) const = default;
};

// How the request carries the file and the data.
enum class BodyKind {
    None,               // no body
    MultipartFormData,  // text parts from Arguments, then the file part named FileFormName
    Binary,             // the file's bytes are the whole body
    FormUrlEncoded,     // Arguments as an url-encoded form
    Json,               // Data, values substituted with JSON escaping
    Xml,                // Data, values substituted with XML escaping
};

// Which template syntax the file's texts use: `$name:args$` before version 14 (and when the
// file gives no Version), `{name:args}` from 14 on.
enum class TemplateSyntax { Old, New };

struct CustomUploader {
    std::string version;  // as written; empty when the file has none
    TemplateSyntax syntax = TemplateSyntax::Old;
    std::string name;  // the file's Name, else the host of RequestURL
    std::vector<std::string> destinationTypes;
    std::string requestMethod = "POST";  // POST, PUT, PATCH, GET or DELETE
    std::string requestUrl;              // template text; starts with http:// or https://
    std::vector<NameValue> parameters;   // query pairs, values are template text
    std::vector<NameValue> headers;      // header fields, values are template text
    std::vector<NameValue> arguments;    // form fields, values are template text
    BodyKind body = BodyKind::MultipartFormData;
    std::string fileFormName;  // the file part's name (multipart)
    std::string data;          // the JSON or XML body's template text
    // The results, template texts evaluated on the reply.
    std::string url;  // empty: the whole reply body is the link
    std::string thumbnailUrl;
    std::string deletionUrl;
    std::string errorMessage;
    std::vector<std::string> regexList;  // old syntax: patterns referred to by 1-based index

    bool operator==(const CustomUploader&) const = default;
};

// Reads a .sxcu file: UTF-8, with or without a byte-order mark, any line ends; unknown keys are
// ignored. Raises CustomUploaderError for: a file over kMaxUploaderFile bytes; bad JSON (with the
// line and column); a value of the wrong JSON type; a RequestURL that is not an http:// or
// https:// address; an unknown RequestMethod or Body (named); a template that does not parse or
// calls an unknown function (named); a file that uploads no file (DestinationType without
// ImageUploader or FileUploader, or a body that carries no file).
CustomUploader ReadCustomUploader(std::string_view fileBytes);

// The name of a body kind as the file writes it ("MultipartFormData", "JSON", ...).
std::string_view BodyKindName(BodyKind kind);

}  // namespace tarmikon
