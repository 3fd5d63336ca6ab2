/*
 * Turns an uploader's definition into a request ready to send, in two steps.
 * ParseUploaderTemplates parses the text fields into templates without evaluating them;
 * BuildCustomRequest then evaluates those that the request needs, in the order URL, parameters,
 * headers, body. Checks and percent-encoding are applied to the evaluated values, because a
 * template can bring in characters that its source text does not show. The templates for the reply
 * (links and error message) are parsed here but not evaluated.
 */
#include "upload/custom/custom_request.h"

#include <algorithm>

#include "upload/http/http_text.h"

namespace tarmikon {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// RFC 3986: everything but the unreserved characters percent-encoded.
std::string EncodeComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Unsigned, because a negative char would give a negative index into kHex below. A space
        // becomes %20, not "+", and é in UTF-8 becomes %C3%A9.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string EncodePairs(const std::vector<NameValue>& pairs) {
    std::string out;
    for (const NameValue& pair : pairs) {
        // Each pair adds at least "=", so an empty string means the first pair. {a, "1 2"} and {b,
        // "x&y"} give "a=1%202&b=x%26y".
        if (!out.empty()) {
            out += '&';
        }
        out += EncodeComponent(pair.name) + "=" + EncodeComponent(pair.value);
    }
    return out;
}

// The characters allowed in an HTTP header name: printable ASCII without the space and the
// separators.
bool IsTokenChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 32 && b < 127 &&
           std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

void CheckHeader(const NameValue& header) {
    // all_of is true for an empty range, so the empty name needs its own test.
    if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), IsTokenChar)) {
        throw CustomEvaluationError("неверное имя заголовка \"" + header.name + "\"");
    }
    // A line break in the value would start a new header line. The length 3 is explicit because
    // the literal would otherwise end at its NUL.
    if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        throw CustomEvaluationError("значение заголовка " + header.name +
                                    " содержит перевод строки");
    }
}

std::vector<std::pair<std::string, TemplateText>> ParsePairs(const std::vector<NameValue>& pairs,
                                                             const CustomUploader& uploader,
                                                             const std::string& field) {
    std::vector<std::pair<std::string, TemplateText>> parsed;
    for (const NameValue& pair : pairs) {
        // Only the value is a template; the name is taken literally. The label, such as
        // "Headers.Accept", tells ParseTemplate which field the text comes from.
        parsed.emplace_back(pair.name, ParseTemplate(pair.value, uploader.syntax,
                                                     uploader.regexList, field + "." + pair.name));
    }
    return parsed;
}

std::vector<NameValue> EvaluatePairs(const std::vector<std::pair<std::string, TemplateText>>& pairs,
                                     TemplateEvaluator& evaluator) {
    std::vector<NameValue> values;
    // Evaluated in list order, with duplicates kept. Evaluation can ask the user, so the order
    // here is also the order of the questions.
    for (const auto& [name, text] : pairs) {
        values.push_back({name, evaluator.Evaluate(text)});
    }
    return values;
}

}  // namespace

UploaderTemplates ParseUploaderTemplates(const CustomUploader& uploader) {
    const auto parse = [&](const std::string& text, const char* field) {
        return ParseTemplate(text, uploader.syntax, uploader.regexList, field);
    };
    UploaderTemplates templates;
    templates.requestUrl = parse(uploader.requestUrl, "RequestURL");
    templates.parameters = ParsePairs(uploader.parameters, uploader, "Parameters");
    templates.headers = ParsePairs(uploader.headers, uploader, "Headers");
    templates.arguments = ParsePairs(uploader.arguments, uploader, "Arguments");
    templates.data = parse(uploader.data, "Data");
    templates.url = parse(uploader.url, "URL");
    templates.thumbnailUrl = parse(uploader.thumbnailUrl, "ThumbnailURL");
    templates.deletionUrl = parse(uploader.deletionUrl, "DeletionURL");
    templates.errorMessage = parse(uploader.errorMessage, "ErrorMessage");
    return templates;
}

std::string AppendQuery(const std::string& url, const std::vector<NameValue>& pairs) {
    if (pairs.empty()) {
        return url;
    }
    const auto hash = url.find('#');
    std::string base = url.substr(0, hash);
    const char last = base.empty() ? '\0' : base.back();
    // Searched in the part before "#", as a "?" inside the fragment starts no query. A URL already
    // ending in "?" or "&" needs no further separator.
    if (base.find('?') == std::string::npos) {
        base += '?';
    } else if (last != '?' && last != '&') {
        base += '&';
    }
    return base + EncodePairs(pairs) + (hash == std::string::npos ? "" : url.substr(hash));
}

// Evaluates only what the uploader's body kind uses, so a Json upload does not evaluate its
// arguments, nor a multipart one its data. Throws CustomEvaluationError for a URL or header that
// cannot be sent.
CustomRequest BuildCustomRequest(const CustomUploader& uploader, const UploaderTemplates& templates,
                                 TemplateEvaluator& evaluator) {
    CustomRequest request;
    request.method = uploader.requestMethod;
    const std::string url = evaluator.Evaluate(templates.requestUrl);
    // Tested on the evaluated URL, since the scheme may itself come from the template, and before
    // the parameters are evaluated.
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
        throw CustomEvaluationError("адрес запроса не http(s): \"" + url + "\"");
    }
    request.url = AppendQuery(url, EvaluatePairs(templates.parameters, evaluator));
    request.headers = EvaluatePairs(templates.headers, evaluator);
    for (const NameValue& header : request.headers) {
        CheckHeader(header);
    }
    request.body = uploader.body;
    switch (uploader.body) {
        case BodyKind::None:
        case BodyKind::Binary:
            request.contentType = uploader.body == BodyKind::Binary ? "image/png" : "";
            break;
        case BodyKind::MultipartFormData:
            // The fields stay unencoded here, unlike the url-encoded form below, and contentType
            // is not set.
            request.formFields = EvaluatePairs(templates.arguments, evaluator);
            request.fileFormName = uploader.fileFormName;
            break;
        case BodyKind::FormUrlEncoded:
            request.contentType = "application/x-www-form-urlencoded";
            request.text = EncodePairs(EvaluatePairs(templates.arguments, evaluator));
            break;
        case BodyKind::Json:
            request.contentType = "application/json";
            // The escape goes to the evaluator instead of being applied to the result: the text
            // around the inserted values is already JSON, and escaping the whole would spoil its
            // quotes. Xml below works the same way.
            request.text = evaluator.Evaluate(templates.data, TemplateEscape::Json);
            break;
        case BodyKind::Xml:
            request.contentType = "application/xml";
            request.text = evaluator.Evaluate(templates.data, TemplateEscape::Xml);
            break;
    }
    return request;
}

}  // namespace tarmikon
