#pragma once
// One upload to a custom uploader: the request built from the uploader's templates, sent by the
// HTTP object, and the results read from the reply.

#include <stdexcept>
#include <string>

#include "upload/custom/custom_prompts.h"
#include "upload/custom/custom_request.h"
#include "upload/custom/sxcu_reader.h"
#include "upload/http/http_client.h"

namespace tarmikon {

struct CustomUploadResult {
    std::string link;
    std::string thumbnail;  // empty when the uploader gives none
    std::string deletion;   // empty when the uploader gives none
};

// A failed custom upload. The text is what the upload window shows after "Ошибка: ": the
// uploader's ErrorMessage result when it gives one, else the reply's status line, else what
// went wrong ("ссылка не получена от NAME").
class CustomUploadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The results of `reply`. Success is a 2xx status and a non-empty link (an empty URL template
// means the whole body); anything else raises CustomUploadError.
CustomUploadResult EvaluateResults(const CustomUploader& uploader,
                                   const UploaderTemplates& templates, const CustomReply& reply,
                                   TemplateEvaluator& evaluator);

// Uploads the file at `filePath` (sent as `fileName`, image/png) to `uploader` through `http`,
// which the caller has set up (progress, the window's cut). Raises CustomUploadError (the reply
// said no), CustomPromptCancelled, CustomUploaderError / CustomEvaluationError (the uploader's
// texts), and what the HTTP object raises for transport failures.
CustomUploadResult UploadToCustom(const CustomUploader& uploader, const std::string& filePath,
                                  const std::string& fileName, HttpClient& http,
                                  CustomPrompts& prompts);

}  // namespace tarmikon
