#pragma once
// The request of a custom upload, built from an uploader's parsed templates: the method, the
// address with its query parameters, the header fields and the body.

#include <string>
#include <vector>

#include "upload/custom/sxcu_reader.h"
#include "upload/custom/template.h"
#include "upload/custom/template_evaluator.h"

namespace tarmikon {

// An uploader's template texts, parsed once.
struct UploaderTemplates {
    TemplateText requestUrl;
    std::vector<std::pair<std::string, TemplateText>> parameters, headers, arguments;
    TemplateText data;
    TemplateText url, thumbnailUrl, deletionUrl, errorMessage;
};

// Parses every template text of `uploader`; raises CustomUploaderError as ParseTemplate does.
UploaderTemplates ParseUploaderTemplates(const CustomUploader& uploader);

struct CustomRequest {
    std::string method;  // POST, PUT, PATCH, GET or DELETE
    std::string url;     // with the parameters appended, url-encoded
    std::vector<NameValue> headers;
    BodyKind body = BodyKind::None;
    std::string contentType;            // empty for None and Multipart (the body sets it)
    std::string text;                   // FormUrlEncoded, JSON, XML: the whole body
    std::vector<NameValue> formFields;  // MultipartFormData: the text parts
    std::string fileFormName;           // MultipartFormData: the file part's name
};

// Evaluates the request's templates. Raises CustomEvaluationError when the address is not
// http(s) after evaluation, or a header name or value holds a line break or NUL (it would add
// fields of its own); what the evaluator raises.
CustomRequest BuildCustomRequest(const CustomUploader& uploader, const UploaderTemplates& templates,
                                 TemplateEvaluator& evaluator);

// `url` with `pairs` appended as an url-encoded query ("?" or "&" as the address needs).
std::string AppendQuery(const std::string& url, const std::vector<NameValue>& pairs);

}  // namespace tarmikon
