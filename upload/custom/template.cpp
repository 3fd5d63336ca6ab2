/*
 * Turns one template text into a tree of literal pieces and calls. ParseTemplate makes a
 * short-lived Parser whose parse methods share one cursor, pos_, and move it forward through the
 * text, the new syntax by recursion and the old syntax in a flat loop. Names are checked against
 * kFunctions while parsing, so an unknown one fails before evaluation starts. Errors leave as
 * CustomUploaderError with the field and the position. The finished tree holds its own strings and
 * does not depend on the source text.
 */
#include "upload/custom/template.h"

#include <algorithm>
#include <array>

#include "upload/http/http_text.h"

namespace tarmikon {
namespace {

// A call at the top has depth 1, so 32 nested calls pass and the 33rd fails. This bounds the
// recursion here and also in the evaluator, which walks the same tree.
constexpr int kMaxCallDepth = 32;

// Entries must be lower case, because CheckFunction lowers the name before the search. A new name
// also needs a branch in TemplateEvaluator::Call, which otherwise rejects it when evaluated.
constexpr std::array kFunctions = {
    "response", "responseurl", "header", "json",     "xml",    "regex", "filename",
    "random",   "select",      "prompt", "inputbox", "base64", "input",
};

bool IsFunction(std::string_view name) {
    return std::find(kFunctions.begin(), kFunctions.end(), name) != kFunctions.end();
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Joins the piece to a preceding literal node, so a sequence has no empty literal and no two
// literals side by side.
void AppendText(TemplateText& text, std::string_view piece) {
    if (piece.empty()) {
        return;
    }
    if (!text.empty() && !text.back().isCall) {
        text.back().text += piece;
    } else {
        TemplateNode node;
        node.text = std::string(piece);
        text.push_back(std::move(node));
    }
}

class Parser {
  public:
    Parser(std::string_view source, TemplateSyntax syntax,
           const std::vector<std::string>& regexList, std::string_view field)
        : source_(source), syntax_(syntax), regexList_(regexList), field_(field) {}

    TemplateText Parse() {
        TemplateText text =
            syntax_ == TemplateSyntax::New ? ParseNewSequence(0, false) : ParseOld();
        return text;
    }

  private:
    [[noreturn]] void Fail(const std::string& what, std::size_t at) const {
        throw CustomUploaderError("поле " + field_ + ": " + what + " (знак " +
                                  std::to_string(at + 1) + ")");
    }

    // The name of a call starting at `at` ("{" or "$" before it): a letter, then letters and
    // digits, up to ":" or the closing mark; empty when the text there is no call.
    std::string_view CallName(std::size_t at, char close) const {
        std::size_t end = at;
        // The cast matters for UTF-8 bytes above 0x7F: passing a negative char to isalpha is
        // undefined. A digit in front means no call, so "$5$" stays text.
        if (at >= source_.size() || !std::isalpha(static_cast<unsigned char>(source_[at]))) {
            return {};
        }
        while (end < source_.size() && IsNameChar(source_[end])) {
            ++end;
        }
        // A name followed by something else, as in "{a b}", or by the end of the text is no call,
        // and the opening mark stays literal.
        if (end == at || end >= source_.size() || (source_[end] != ':' && source_[end] != close)) {
            return {};
        }
        return source_.substr(at, end - at);
    }

    // Text shaped like a call must name a known function: "{foo}" raises an error, while "\{foo}"
    // is literal.
    void CheckFunction(std::string_view name, std::size_t at) const {
        if (!IsFunction(Lower(name))) {
            Fail("неизвестная функция \"" + std::string(name) + "\"", at);
        }
    }

    // New syntax: text up to the end, or (inside a call) up to its "|" or "}".
    TemplateText ParseNewSequence(int depth, bool inCall) {
        TemplateText text;
        std::string literal;
        while (pos_ < source_.size()) {
            const char c = source_[pos_];
            // Other backslashes stay as they are, so "\n" yields both characters and a backslash
            // at the end is kept.
            if (c == '\\' && pos_ + 1 < source_.size() &&
                std::string_view("{}|\\").find(source_[pos_ + 1]) != std::string_view::npos) {
                literal += source_[pos_ + 1];
                pos_ += 2;
                continue;
            }
            // pos_ stays on the delimiter, since ParseNewCall reads it to tell the next argument
            // from the end.
            if (inCall && (c == '|' || c == '}')) {
                break;
            }
            if (c == '{') {
                const std::string_view name = CallName(pos_ + 1, '}');
                if (!name.empty()) {
                    // The pending text goes in first to keep the source order. ParseNewCall leaves
                    // pos_ behind "}", so the loop continues without advancing.
                    AppendText(text, literal);
                    literal.clear();
                    text.push_back(ParseNewCall(name, depth + 1));
                    continue;
                }
            }
            literal += c;
            ++pos_;
        }
        AppendText(text, literal);
        return text;
    }

    TemplateNode ParseNewCall(std::string_view name, int depth) {
        const std::size_t start = pos_;
        if (depth > kMaxCallDepth) {
            Fail("вызовы вложены слишком глубоко", start);
        }
        CheckFunction(name, start);
        TemplateNode node;
        node.isCall = true;
        node.function = Lower(name);
        pos_ += 1 + name.size();  // "{" and the name
        // CallName has already found ":" or "}" at this position, so the index is in range.
        if (source_[pos_] == ':') {
            ++pos_;
            while (true) {
                // Empty arguments count: "{random:a|}" has two and "{random:}" has one, while
                // "{random}" has none.
                node.arguments.push_back(ParseNewSequence(depth, true));
                if (pos_ >= source_.size()) {
                    Fail("вызов {" + std::string(name) + "} не закрыт", start);
                }
                if (source_[pos_++] == '}') {
                    break;
                }
            }
        } else {
            ++pos_;  // "}"
        }
        return node;
    }

    // Old syntax: `$name$` and `$name:args$`, arguments split at "|", no nesting; "\$" and "\\"
    // are literal.
    TemplateText ParseOld() {
        TemplateText text;
        std::string literal;
        while (pos_ < source_.size()) {
            const char c = source_[pos_];
            if (c == '\\' && pos_ + 1 < source_.size() &&
                (source_[pos_ + 1] == '$' || source_[pos_ + 1] == '\\')) {
                literal += source_[pos_ + 1];
                pos_ += 2;
                continue;
            }
            if (c == '$') {
                const std::string_view name = CallName(pos_ + 1, '$');
                if (!name.empty()) {
                    AppendText(text, literal);
                    literal.clear();
                    text.push_back(ParseOldCall(name));
                    continue;
                }
            }
            literal += c;
            ++pos_;
        }
        AppendText(text, literal);
        return text;
    }

    TemplateNode ParseOldCall(std::string_view name) {
        const std::size_t start = pos_;
        CheckFunction(name, start);
        TemplateNode node;
        node.isCall = true;
        node.function = Lower(name);
        pos_ += 1 + name.size();
        std::vector<std::string> arguments;
        if (source_[pos_] == ':') {
            ++pos_;
            std::string argument;
            while (true) {
                if (pos_ >= source_.size()) {
                    Fail("вызов $" + std::string(name) + "$ не закрыт", start);
                }
                const char c = source_[pos_++];
                // pos_ is already past c here, so it points at the escaped character.
                if (c == '\\' && pos_ < source_.size() &&
                    (source_[pos_] == '$' || source_[pos_] == '\\' || source_[pos_] == '|')) {
                    argument += source_[pos_++];
                } else if (c == '|') {
                    arguments.push_back(std::move(argument));
                    argument.clear();
                } else if (c == '$') {
                    break;
                } else {
                    argument += c;
                }
            }
            arguments.push_back(std::move(argument));
        } else {
            ++pos_;  // "$"
        }
        // This runs for a bare "$regex$" too, which then fails for lack of a number.
        if (node.function == "regex") {
            arguments = RegexListArguments(arguments, start);
        }
        // Arguments become literal sequences, so a "$" in a pattern from RegexList is not parsed
        // as a call.
        for (std::string& argument : arguments) {
            TemplateText text;
            AppendText(text, argument);
            node.arguments.push_back(std::move(text));
        }
        return node;
    }

    // `$regex:N$`, `$regex:N|G$`, `$regex:N,G$`: pattern N of RegexList (from 1), group G.
    std::vector<std::string> RegexListArguments(const std::vector<std::string>& arguments,
                                                std::size_t at) const {
        std::string index = arguments.empty() ? std::string() : arguments[0];
        std::string group = arguments.size() > 1 ? arguments[1] : std::string();
        // "2,1" splits into index "2" and group "1"; with "|" present a comma stays in the index
        // and fails the digit test.
        if (const auto comma = index.find(',');
            comma != std::string::npos && arguments.size() < 2) {
            group = index.substr(comma + 1);
            index.resize(comma);
        }
        int number = 0;
        for (char c : index) {
            // The bound is tested before multiplying, so number reaches at most 100000 * 10 + 9 =
            // 1000009 and cannot overflow int.
            if (c < '0' || c > '9' || number > 100000) {
                Fail("$regex$ ждёт номер шаблона из RegexList, а не \"" + index + "\"", at);
            }
            number = number * 10 + (c - '0');
        }
        if (number < 1 || static_cast<std::size_t>(number) > regexList_.size()) {
            Fail("в RegexList нет шаблона номер " + index, at);
        }
        std::vector<std::string> converted{regexList_[number - 1]};
        if (!group.empty()) {
            converted.push_back(group);
        }
        return converted;
    }

    std::string_view source_;
    TemplateSyntax syntax_;
    const std::vector<std::string>& regexList_;
    std::string field_;
    std::size_t pos_ = 0;
};

}  // namespace

TemplateText ParseTemplate(std::string_view text, TemplateSyntax syntax,
                           const std::vector<std::string>& regexList, std::string_view field) {
    return Parser(text, syntax, regexList, field).Parse();
}

// Looking at the top level is enough, because arguments exist only inside calls.
bool IsLiteral(const TemplateText& text) {
    return std::none_of(text.begin(), text.end(),
                        [](const TemplateNode& node) { return node.isCall; });
}

}  // namespace tarmikon
