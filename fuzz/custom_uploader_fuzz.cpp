// libFuzzer harness of the custom uploaders: the .sxcu reader, the template parser and the
// evaluator on a hostile reply. A refusal must be CustomUploaderError (reading, parsing) or
// CustomEvaluationError (evaluating); anything else (a crash, a read out of bounds, another
// exception, a hang past libFuzzer's timeout) is a fault.
//
// Input: byte 0 chooses the mode. Even: the rest is a .sxcu file; when it reads, its request is
// built and its results evaluated on a fixed JSON reply. Odd: bit 1 chooses the syntax, byte 1
// the template's length, the template follows and the rest is the reply body that it reads.

#include <cstddef>
#include <cstdint>
#include <string>

#include "upload/custom/custom_request.h"
#include "upload/custom/custom_upload.h"
#include "upload/custom/template.h"
#include "upload/custom/template_evaluator.h"

namespace {

using namespace tarmikon;

// Answers every prompt: the first choice, a fixed text.
class FixedPrompts : public CustomPrompts {
  public:
    std::optional<std::size_t> Select(const std::vector<std::string>&) override { return 0; }
    std::optional<std::string> InputBox(const std::string&, const std::string&) override {
        return "typed \"text\" <&>";
    }
};

void FuzzFile(std::string_view file) {
    CustomUploader uploader;
    try {
        uploader = ReadCustomUploader(file);
    } catch (const CustomUploaderError&) {
        return;
    }
    FixedPrompts prompts;
    TemplateEvaluator evaluator("shot.png", prompts);
    const UploaderTemplates templates = ParseUploaderTemplates(uploader);
    try {
        BuildCustomRequest(uploader, templates, evaluator);
    } catch (const CustomEvaluationError&) {
    }
    CustomReply reply;
    reply.statusCode = 200;
    reply.statusLine = "HTTP/1.1 200 OK";
    reply.body = R"({"data":{"link":"https://i.example/a.png","list":[1,"x",null]}})";
    reply.headerLines = {"Location: https://i.example/b"};
    try {
        EvaluateResults(uploader, templates, reply, evaluator);
    } catch (const CustomUploadError&) {
    }
}

void FuzzTemplate(const uint8_t* data, size_t size) {
    const TemplateSyntax syntax = (data[0] & 2) ? TemplateSyntax::New : TemplateSyntax::Old;
    const size_t length = size > 1 ? std::min<size_t>(data[1], size - 2) : 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, length);
    CustomReply reply;
    reply.body.assign(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);
    TemplateText parsed;
    try {
        parsed = ParseTemplate(text, syntax, {"(?<g>[a-z]+)", "(.*?)x"}, "URL");
    } catch (const CustomUploaderError&) {
        return;
    }
    FixedPrompts prompts;
    TemplateEvaluator evaluator("shot.png", prompts);
    evaluator.SetReply(&reply);
    for (TemplateEscape escape : {TemplateEscape::None, TemplateEscape::Json}) {
        try {
            evaluator.Evaluate(parsed, escape);
        } catch (const CustomEvaluationError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        FuzzFile(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    } else {
        FuzzTemplate(data, size);
    }
    return 0;
}
