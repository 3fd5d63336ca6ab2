/*
 * Turns one picture file into one HTTP exchange and reads a link out of the reply. The uploader's
 * templates are parsed once and serve twice: first for the request, then, through the same
 * evaluator, for the results. The evaluator needs the reply before a result template is evaluated,
 * so building the request, sending it and reading the results must stay in that order. A reply
 * that arrives as an HTTP status error is turned into the same reply record as a good one, which
 * lets the uploader's own error template explain the failure.
 */
#include "upload/custom/custom_upload.h"

#include <algorithm>

#include "upload/http/http_error.h"
#include "upload/http/http_reply.h"
#include "upload/http/http_text.h"

namespace tarmikon {
namespace {

// The longest reason shown from a reply; a host may send a whole page.
constexpr std::size_t kMaxReasonLength = 300;

// Text made up of nothing but blanks and line breaks gives an empty string, which the callers take
// as "no value". Once a first kept character is found a last one must exist too, so the length
// needs no second check: " ab\n" has first 1 and last 2, hence length 2.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// One line, within kMaxReasonLength bytes, cut at a character boundary.
std::string ShortReason(const std::string& text) {
    std::string line;
    for (char c : Trimmed(text)) {
        line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    if (line.size() > kMaxReasonLength) {
        std::size_t cut = kMaxReasonLength;
        // Steps back while the byte at the cut continues a UTF-8 character. With a two-byte letter
        // at bytes 299 and 300, the cut moves from 300 to 299 and the whole letter is dropped
        // instead of being split. The index is valid because the line is longer than the cut.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        line = line.substr(0, cut) + "…";
    }
    return line;
}

// The cast to unsigned matters: where char is signed, the bytes of non-ASCII UTF-8 text would be
// negative and count as control bytes.
bool HasControlBytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A result that is only nice to have: an error in it, or a line break or other control byte
// (it would add lines to the files it is kept in), leaves it empty.
std::string OptionalResult(const TemplateText& text, TemplateEvaluator& evaluator) {
    // Just evaluation errors are swallowed here; another exception, such as one of an unrelated
    // type, still reaches the caller.
    try {
        std::string value = Trimmed(evaluator.Evaluate(text));
        return HasControlBytes(value) ? std::string() : value;
    } catch (const CustomEvaluationError&) {
        return {};
    }
}

}  // namespace

CustomUploadResult EvaluateResults(const CustomUploader& uploader,
                                   const UploaderTemplates& templates, const CustomReply& reply,
                                   TemplateEvaluator& evaluator) {
    // Comes before everything else because the error template, as well as the link, may draw on
    // the reply.
    evaluator.SetReply(&reply);
    const bool statusOk = reply.statusCode >= 200 && reply.statusCode <= 299;
    // Builds the exception but leaves the throwing to the caller. The error template is evaluated
    // at this point, on failure, and its result wins over the given text when it is not empty.
    const auto fail = [&](const std::string& otherwise) -> CustomUploadError {
        const std::string message = OptionalResult(templates.errorMessage, evaluator);
        if (!message.empty()) {
            return CustomUploadError(ShortReason(message));
        }
        return CustomUploadError(ShortReason(otherwise));
    };
    // A bad status ends the work before the link template is tried, so an error page is never
    // taken for a link, even when the URL template is empty and the whole body would count.
    if (!statusOk) {
        throw fail(reply.statusLine.empty() ? "пустой ответ от " + uploader.name
                                            : reply.statusLine);
    }
    CustomUploadResult result;
    std::string why;
    try {
        result.link =
            Trimmed(templates.url.empty() ? reply.body : evaluator.Evaluate(templates.url));
    } catch (const CustomEvaluationError& error) {
        // Kept rather than thrown at once, so that a link template that fails and one that yields
        // nothing end in the same check below. The detail shows when the error template gives no
        // message of its own.
        why = std::string(": ") + error.what();
    }
    if (result.link.empty()) {
        throw fail("ссылка не получена от " + uploader.name + why);
    }
    // The link goes into the history as one line.
    if (HasControlBytes(result.link)) {
        throw CustomUploadError("ссылка от " + uploader.name + " содержит управляющие знаки");
    }
    // The link is already settled here, so an evaluation error in either of these two templates
    // costs one empty field and not the upload.
    result.thumbnail = OptionalResult(templates.thumbnailUrl, evaluator);
    result.deletion = OptionalResult(templates.deletionUrl, evaluator);
    return result;
}

CustomUploadResult UploadToCustom(const CustomUploader& uploader, const std::string& filePath,
                                  const std::string& fileName, HttpClient& http,
                                  CustomPrompts& prompts) {
    // Parsing comes first, so a faulty template is reported before anything is sent.
    const UploaderTemplates templates = ParseUploaderTemplates(uploader);
    TemplateEvaluator evaluator(fileName, prompts);
    const CustomRequest request = BuildCustomRequest(uploader, templates, evaluator);

    std::vector<std::pair<std::string, std::string>> fields;
    for (const NameValue& header : request.headers) {
        // A multipart body names its own boundary in its Content-Type.
        if (request.body == BodyKind::MultipartFormData &&
            EqualsNoCase(header.name, "Content-Type")) {
            continue;
        }
        fields.emplace_back(header.name, header.value);
    }

    // Stays null for a request without a body, and is then passed to the HTTP object as a null
    // pointer. This function owns the body, which outlives the send.
    std::unique_ptr<RequestBody> body;
    std::string contentType = request.contentType;
    switch (request.body) {
        case BodyKind::None:
            break;
        case BodyKind::Binary:
            body = std::make_unique<FileBody>(filePath);
            break;
        case BodyKind::MultipartFormData: {
            auto multipart = std::make_unique<MultipartBody>();
            for (const NameValue& field : request.formFields) {
                multipart->AddText(field.name, field.value);
            }
            multipart->AddFile(request.fileFormName, filePath, "image/png", fileName);
            // Must be read before the move on the next line, which leaves the local pointer null.
            // The value replaces the request's own content type, which is empty for multipart.
            contentType = multipart->ContentType();
            body = std::move(multipart);
            break;
        }
        case BodyKind::FormUrlEncoded:
        case BodyKind::Json:
        case BodyKind::Xml:
            body = std::make_unique<TextBody>(request.text);
            break;
    }

    http.SetFollowRedirects(true);
    CustomReply reply;
    try {
        reply.body = http.Send(request.method, request.url, fields, body.get(), contentType);
        reply.statusLine = http.LastStatusLine();
        reply.statusCode = StatusCodeOf(reply.statusLine);
    } catch (const HttpStatusError& error) {
        // The status error carries the same three facts as a normal reply, so both paths meet in
        // one evaluation below. Transport failures of other types are not caught and leave no
        // reply to evaluate.
        reply.statusCode = error.code();
        reply.statusLine = error.statusLine();
        reply.body = error.body();
    }
    // Read after the try block, so headers and final address are filled in on both paths; result
    // templates can then use them for a refused upload too.
    reply.headerLines = http.RawHeaderLines();
    reply.finalUrl = http.LastUrl();
    return EvaluateResults(uploader, templates, reply, evaluator);
}

}  // namespace tarmikon
