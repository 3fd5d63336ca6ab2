/*
 * Computes the text of a parsed template for one upload. Evaluate joins the nodes of a sequence;
 * for a call it goes through EvaluateNode to Call, which evaluates the arguments first and then
 * dispatches on the function name, with JsonPathValue, XmlPathValue and RegexGroup doing the
 * extraction. Functions that read the reply need SetReply beforehand. The decided_ map keeps the
 * answers to random choices and prompts, so one evaluator must serve the whole upload. Size, depth
 * and match limits turn excessive input into a CustomEvaluationError.
 */
#include "upload/custom/template_evaluator.h"

// Must come before pcre2.h: it maps the generic pcre2_ names to the 8-bit library, which takes
// UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <random>

#include "storage/password_text.h"
#include "upload/http/http_reply.h"

#include "upload/http/http_text.h"

namespace tarmikon {
namespace {

using nlohmann::json;

// The longest pattern compiled; real ones are a line.
constexpr std::size_t kMaxPattern = 4096;

[[noreturn]] void Fail(const std::string& function, const std::string& what) {
    throw CustomEvaluationError(function + ": " + what);
}

void CheckSize(const std::string& text, const char* function) {
    if (text.size() > kMaxReplyBody) {
        Fail(function, "текст больше " + std::to_string(kMaxReplyBody >> 20) + " МиБ");
    }
}

std::string JsonEscaped(const std::string& text) {
    // dump() escapes quotes, backslashes and control characters; its quotes are taken off.
    const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    // For the text a"b the dump is "a\"b", and a\"b is returned. Invalid UTF-8 has become U+FFFD
    // by now instead of raising an exception.
    return quoted.substr(1, quoted.size() - 2);
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an inserted entity is not escaped again.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One step of a JSON path: a member name or an array index.
struct PathStep {
    std::string name;
    // Minus one marks a name step; JsonPathValue tests index >= 0 to choose between the two.
    long long index = -1;
};

// Splits without looking at the document: "$.data.files[0]['a.b']" gives data, files, 0 and a.b.
// An empty path, or "$" alone, gives no steps and so selects the root.
std::vector<PathStep> SplitJsonPath(const std::string& path) {
    std::vector<PathStep> steps;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '$') {
        i = 1;
    }
    while (i < path.size()) {
        if (path[i] == '.') {
            ++i;
            continue;
        }
        if (path[i] == '[') {
            const std::size_t close = path.find(']', i);
            if (close == std::string::npos) {
                Fail("json", "в пути \"" + path + "\" не закрыта скобка [");
            }
            std::string inside = path.substr(i + 1, close - i - 1);
            if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') &&
                inside.back() == inside.front()) {
                steps.push_back({inside.substr(1, inside.size() - 2)});
            } else {
                // Nine digits at most keep stoll in range; a sign or blank is refused too.
                if (inside.empty() || inside.size() > 9 ||
                    inside.find_first_not_of("0123456789") != std::string::npos) {
                    Fail("json", "в пути \"" + path + "\" неверный номер [" + inside + "]");
                }
                steps.push_back({{}, std::stoll(inside)});
            }
            i = close + 1;
            continue;
        }
        const std::size_t end = path.find_first_of(".[", i);
        steps.push_back({path.substr(i, end == std::string::npos ? std::string::npos : end - i)});
        i = end == std::string::npos ? path.size() : end;
    }
    return steps;
}

json ParseBoundedJson(const std::string& text) {
    CheckSize(text, "json");
    // The callback must return true, as false would drop the value from the result. Fail's
    // exception is no json::exception, so the catch below lets it through with its own message.
    const json::parser_callback_t depthBound = [](int depth, json::parse_event_t, json&) {
        if (depth > kMaxJsonDepth) {
            Fail("json", "ответ вложен глубже " + std::to_string(kMaxJsonDepth) + " уровней");
        }
        return true;
    };
    try {
        return json::parse(text, depthBound);
    } catch (const json::exception&) {
        // Bad syntax, a number too large for a double, and the like.
        Fail("json", "ответ не является JSON");
    }
}

struct Pcre2CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct Pcre2MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct Pcre2MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

std::string Pcre2Message(int code) {
    PCRE2_UCHAR buffer[256];
    // Serves compile errors (positive codes) and match errors (negative ones). A negative length
    // means that PCRE2 has no text for the code or the buffer is too small, and the number is
    // shown instead.
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    return length < 0 ? "ошибка " + std::to_string(code)
                      : std::string(reinterpret_cast<const char*>(buffer),
                                    static_cast<std::size_t>(length));
}

}  // namespace

// The node pointer walks inside root, so root must stay alive until the value is copied out. A
// step that does not fit, such as a name on an array, a missing member or an index past the end,
// gives an empty string, not an error.
std::string JsonPathValue(const std::string& text, const std::string& path) {
    const json root = ParseBoundedJson(text);
    const json* node = &root;
    for (const PathStep& step : SplitJsonPath(path)) {
        if (step.index >= 0) {
            if (!node->is_array() || static_cast<std::size_t>(step.index) >= node->size()) {
                return {};
            }
            node = &(*node)[static_cast<std::size_t>(step.index)];
        } else {
            if (!node->is_object()) {
                return {};
            }
            const auto it = node->find(step.name);
            if (it == node->end()) {
                return {};
            }
            node = &*it;
        }
    }
    if (node->is_string()) {
        return node->get<std::string>();
    }
    if (node->is_null()) {
        return {};
    }
    return node->dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string XmlPathValue(const std::string& text, const std::string& xpath) {
    CheckSize(text, "xml");
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
    if (!parsed) {
        Fail("xml", std::string("ответ не является XML: ") + parsed.description());
    }
    // Measured without recursion; deeper trees are refused before a query walks them.
    int depth = 0;
    // Walks the tree in document order: down to the first child, else to the next sibling, else up
    // until an ancestor has one. For <a><b>t</b></a> the depth runs 0, 1, 2, since text nodes
    // count as a level, then back up.
    for (pugi::xml_node node = document.first_child(); node;) {
        if (node.first_child()) {
            node = node.first_child();
            if (++depth > kMaxXmlDepth) {
                Fail("xml", "ответ вложен глубже " + std::to_string(kMaxXmlDepth) + " уровней");
            }
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == document) {
                node = pugi::xml_node();
            }
        }
        if (node) {
            node = node.next_sibling();
        }
    }
    try {
        // The constructor compiles the path and throws on bad syntax. evaluate_string gives an
        // empty string when nothing is selected.
        const pugi::xpath_query query(xpath.c_str());
        return query.evaluate_string(document);
    } catch (const pugi::xpath_exception& error) {
        Fail("xml", "неверный путь XPath \"" + xpath + "\": " + error.what());
    }
}

std::string RegexGroup(const std::string& subject, const std::string& pattern,
                       const std::string& group) {
    CheckSize(subject, "regex");
    if (pattern.size() > kMaxPattern) {
        Fail("regex", "шаблон длиннее " + std::to_string(kMaxPattern) + " знаков");
    }
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // PCRE2_MATCH_INVALID_UTF lets the search run over a subject with broken UTF-8 instead of
    // failing, and PCRE2_DUPNAMES allows several groups to share a name.
    const std::unique_ptr<pcre2_code, Pcre2CodeFree> code(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
        PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DUPNAMES, &errorCode, &errorOffset, nullptr));
    if (!code) {
        Fail("regex", "шаблон \"" + pattern + "\" неверен: " + Pcre2Message(errorCode) + " (знак " +
                          std::to_string(errorOffset + 1) + ")");
    }
    const std::unique_ptr<pcre2_match_context, Pcre2MatchContextFree> context(
        pcre2_match_context_create(nullptr));
    // A pattern such as (a+)+$ can backtrack exponentially on a long run of "a" followed by
    // another letter; these limits make pcre2_match return an error instead. They take effect
    // through the context passed to it.
    pcre2_set_match_limit(context.get(), kRegexMatchLimit);
    pcre2_set_depth_limit(context.get(), kRegexMatchLimit);
    pcre2_set_heap_limit(context.get(), kRegexHeapLimitKiB);
    const std::unique_ptr<pcre2_match_data, Pcre2MatchDataFree> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    const int result = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                   subject.size(), 0, 0, match.get(), context.get());
    if (result == PCRE2_ERROR_NOMATCH) {
        return {};
    }
    if (result == PCRE2_ERROR_MATCHLIMIT || result == PCRE2_ERROR_DEPTHLIMIT ||
        result == PCRE2_ERROR_HEAPLIMIT) {
        Fail("regex", "шаблон \"" + pattern + "\" слишком долго ищет (предел перебора)");
    }
    if (result < 0) {
        Fail("regex", "поиск не удался: " + Pcre2Message(result));
    }
    PCRE2_UCHAR* found = nullptr;
    PCRE2_SIZE foundLength = 0;
    int got = 0;
    if (group.empty()) {
        got = pcre2_substring_get_bynumber(match.get(), 0, &found, &foundLength);
    } else if (group.find_first_not_of("0123456789") == std::string::npos && group.size() < 6) {
        // Up to five digits keep stoi in range. A longer number goes to the name lookup and is
        // reported as a missing group, because PCRE2 names cannot start with a digit.
        got = pcre2_substring_get_bynumber(match.get(), static_cast<uint32_t>(std::stoi(group)),
                                           &found, &foundLength);
    } else {
        got = pcre2_substring_get_byname(match.get(), reinterpret_cast<PCRE2_SPTR>(group.c_str()),
                                         &found, &foundLength);
    }
    // With (a)|(b) matching "a", group 2 exists but is unset and falls through to the empty result
    // below; group 3 does not exist and is an error.
    if (got == PCRE2_ERROR_NOSUBSTRING || got == PCRE2_ERROR_NOUNIQUESUBSTRING) {
        Fail("regex", "в шаблоне \"" + pattern + "\" нет группы " + group);
    }
    if (got < 0) {
        return {};  // the group took no part in the match
    }
    std::string text(reinterpret_cast<const char*>(found), foundLength);
    pcre2_substring_free(found);
    return text;
}

TemplateEvaluator::TemplateEvaluator(std::string fileName, CustomPrompts& prompts)
    : fileName_(std::move(fileName)), prompts_(prompts) {}

std::string TemplateEvaluator::Evaluate(const TemplateText& text, TemplateEscape escape) {
    std::string out;
    for (const TemplateNode& node : text) {
        out += EvaluateNode(node, escape);
    }
    return out;
}

std::string TemplateEvaluator::EvaluateNode(const TemplateNode& node, TemplateEscape escape) {
    if (!node.isCall) {
        return node.text;
    }
    // The value of the call is escaped once, here: Arguments evaluates nested calls without
    // escaping, so an inner {response} reaches json unaltered.
    const std::string value = Call(node);
    switch (escape) {
        case TemplateEscape::Json:
            return JsonEscaped(value);
        case TemplateEscape::Xml:
            return XmlEscaped(value);
        case TemplateEscape::None:
            break;
    }
    return value;
}

std::vector<std::string> TemplateEvaluator::Arguments(const TemplateNode& node) {
    std::vector<std::string> values;
    for (const TemplateText& argument : node.arguments) {
        values.push_back(Evaluate(argument));
    }
    return values;
}

const CustomReply& TemplateEvaluator::Reply(const std::string& function) const {
    if (reply_ == nullptr) {
        Fail(function, "ответа ещё нет: эта функция годится только для результатов");
    }
    return *reply_;
}

std::string TemplateEvaluator::Call(const TemplateNode& node) {
    const std::string& f = node.function;
    // Arguments are evaluated before the name is looked at, so a prompt inside them is shown even
    // when the function ignores its arguments.
    const std::vector<std::string> args = Arguments(node);
    const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };

    if (f == "response") {
        return Reply(f).body;
    }
    if (f == "responseurl") {
        return Reply(f).finalUrl;
    }
    if (f == "header") {
        // The first line with a matching name wins, regardless of case; a line without a colon,
        // such as a status line, is passed over. "Location:  /x" gives "/x".
        for (const std::string& line : Reply(f).headerLines) {
            const auto colon = line.find(':');
            if (colon != std::string::npos && EqualsNoCase(line.substr(0, colon), arg(0))) {
                const auto start = line.find_first_not_of(" \t", colon + 1);
                return start == std::string::npos ? std::string() : line.substr(start);
            }
        }
        return {};
    }
    if (f == "json" || f == "xml") {
        // With two arguments the first is the text to search and Reply is not called, so that form
        // works before a reply exists.
        const bool ownText = args.size() >= 2;
        const std::string& text = ownText ? args[0] : Reply(f).body;
        const std::string& path = ownText ? args[1] : arg(0);
        return f == "json" ? JsonPathValue(text, path) : XmlPathValue(text, path);
    }
    if (f == "regex") {
        // Two arguments mean pattern and group on the reply body; a text of one's own takes all
        // three, as in {regex:text|pattern|group}.
        if (args.size() >= 3) {
            return RegexGroup(args[0], args[1], args[2]);
        }
        return RegexGroup(Reply(f).body, arg(0), arg(1));
    }
    if (f == "filename") {
        return fileName_;
    }
    if (f == "input") {
        return {};  // the input of a text uploader; a picture has none
    }
    if (f == "base64") {
        const std::string text = arg(0);
        return Base64Encode(std::vector<uint8_t>(text.begin(), text.end()));
    }

    // Decided once per upload: the same call gives the same answer everywhere.
    std::string key = f;
    // Built from the evaluated arguments, with a separator before each, so that "a|b" and "ab"
    // give different keys.
    for (const std::string& a : args) {
        key += '\x1F';
        key += a;
    }
    if (const auto known = decided_.find(key); known != decided_.end()) {
        return known->second;
    }
    std::string answer;
    if (f == "random") {
        // "{random}" has no arguments; without this test size() - 1 would wrap around to a huge
        // bound. The distribution includes both ends.
        if (args.empty()) {
            Fail(f, "нет вариантов");
        }
        std::random_device device;
        answer = args[std::uniform_int_distribution<std::size_t>(0, args.size() - 1)(device)];
    } else if (f == "select") {
        if (args.empty()) {
            Fail(f, "нет вариантов");
        }
        // Cancelling throws before the emplace below, so no answer is remembered for it.
        const std::optional<std::size_t> chosen = prompts_.Select(args);
        if (!chosen) {
            throw CustomPromptCancelled();
        }
        answer = args.at(*chosen);
    } else if (f == "inputbox" || f == "prompt") {
        const std::optional<std::string> typed = prompts_.InputBox(arg(0), arg(1));
        if (!typed) {
            throw CustomPromptCancelled();
        }
        answer = *typed;
    } else {
        Fail(f, "неизвестная функция");
    }
    decided_.emplace(std::move(key), answer);
    return answer;
}

}  // namespace tarmikon
