#pragma once
// Evaluating template texts for one upload: the request's texts before it is sent, the results on
// the reply. `random`, `select` and `inputbox` are decided once per upload: the same call gives
// the same text wherever it appears.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "upload/custom/custom_prompts.h"
#include "upload/custom/template.h"

namespace tarmikon {

// The reply that the results read.
struct CustomReply {
    int statusCode = 0;
    std::string statusLine;
    std::string body;
    std::string finalUrl;                  // the address that gave the reply, after redirects
    std::vector<std::string> headerLines;  // "Name: value", as received
};

// How the text that a call gives is escaped where it lands (literal text is left as written).
enum class TemplateEscape { None, Json, Xml };

// Limits that keep a hostile reply or pattern from hanging or exhausting the upload.
inline constexpr std::uint32_t kRegexMatchLimit = 10'000'000;
inline constexpr std::uint32_t kRegexHeapLimitKiB = 16384;  // backtracking memory (heap)
inline constexpr int kMaxJsonDepth = 256;
inline constexpr int kMaxXmlDepth = 256;

class TemplateEvaluator {
  public:
    // `fileName`: the uploaded file's name (`filename`); `prompts` answers `select` and
    // `inputbox` and must outlive the evaluator.
    TemplateEvaluator(std::string fileName, CustomPrompts& prompts);

    // The reply that `response`, `responseurl`, `header`, and the one-argument forms of `json`,
    // `xml` and `regex` read; null before the reply.
    void SetReply(const CustomReply* reply) { reply_ = reply; }

    // Raises CustomEvaluationError (a Russian text naming the function) for a call that cannot
    // be answered: a reply function before the reply, a path that is not in the reply, a reply
    // that is not JSON or XML, a pattern that does not compile or that hits the match limit.
    // Raises CustomPromptCancelled when the user cancelled a prompt.
    std::string Evaluate(const TemplateText& text, TemplateEscape escape = TemplateEscape::None);

  private:
    std::string EvaluateNode(const TemplateNode& node, TemplateEscape escape);
    std::string Call(const TemplateNode& node);
    std::vector<std::string> Arguments(const TemplateNode& node);
    const CustomReply& Reply(const std::string& function) const;

    std::string fileName_;
    CustomPrompts& prompts_;
    const CustomReply* reply_ = nullptr;
    std::map<std::string, std::string> decided_;  // random / select / inputbox, by call
};

class CustomEvaluationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The pieces of the evaluator, for tests and for the result evaluation.
// A JSON path (`data.files[0].url`, `['a.b']`, `[2]` on a root array) in `json`; numbers and
// booleans as text, objects and arrays as their JSON text.
std::string JsonPathValue(const std::string& json, const std::string& path);
// The text of the first node that an XPath selects (an attribute's value, an element's text).
std::string XmlPathValue(const std::string& xml, const std::string& xpath);
// Group `group` (a number, a name, or empty for the whole match) of the first match of
// `pattern` (.NET-style, PCRE2 with limits) in `subject`; empty when nothing matches.
std::string RegexGroup(const std::string& subject, const std::string& pattern,
                       const std::string& group);

}  // namespace tarmikon
