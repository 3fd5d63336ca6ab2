// Templates: both syntaxes parsed into one tree, escapes and nesting, and every function
// evaluated on a reply, with the limits that keep hostile replies and patterns bounded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "upload/custom/template.h"
#include "upload/custom/template_evaluator.h"

namespace tarmikon {
namespace {

using ::testing::HasSubstr;

// Answers prompts from a script and counts the questions.
class ScriptedPrompts : public CustomPrompts {
  public:
    // A zero-based index, so 1 picks the second option. Resetting it, or `typed`, plays a user who
    // cancels.
    std::optional<std::size_t> choice = 1;
    std::optional<std::string> typed = "typed";
    // The counters show whether a repeated call asked again or reused the first answer.
    int selects = 0;
    int inputs = 0;
    std::string lastTitle, lastDefault;
    // The options are not looked at, so with the default choice the list needs at least two
    // entries.
    std::optional<std::size_t> Select(const std::vector<std::string>&) override {
        ++selects;
        return choice;
    }
    std::optional<std::string> InputBox(const std::string& title,
                                        const std::string& defaultText) override {
        ++inputs;
        // Kept so that a test can check which template argument arrived as the title and which as
        // the default.
        lastTitle = title;
        lastDefault = defaultText;
        return typed;
    }
};

// Old templates refer to these by number, counted from 1. The first pattern contains )" and so
// needs the custom raw string delimiter; a plain one would end there.
const std::vector<std::string> kRegexList = {R"re(href="(?<link>[^"]+)")re", R"(id=(\d+))"};

// Makes a new evaluator for each call, so remembered answers do not carry over from one call to
// the next. A null `reply` stands for the time before the host has answered. "URL" is the field
// name handed to the parser for its errors.
std::string Eval(std::string_view text, TemplateSyntax syntax, const CustomReply* reply,
                 CustomPrompts& prompts, TemplateEscape escape = TemplateEscape::None) {
    TemplateEvaluator evaluator("shot.png", prompts);
    evaluator.SetReply(reply);
    return evaluator.Evaluate(ParseTemplate(text, syntax, kRegexList, "URL"), escape);
}

CustomReply SampleReply() {
    CustomReply reply;
    reply.statusCode = 200;
    reply.statusLine = "HTTP/1.1 200 OK";
    // The space in "a b.png" must come back unchanged, and the key "a.b" can be reached only by
    // quoting it, since a bare dot steps into an object.
    reply.body = R"({"data":{"files":[{"url":"https://i.example.net/a b.png","n":7,"ok":true}],)"
                 R"("a.b":"dotted","obj":{"k":1}}})";
    reply.finalUrl = "https://i.example.net/final/xyz";
    // The two spaces after "X-Location:" check that the value is trimmed.
    reply.headerLines = {"Content-Type: application/json", "X-Location:  https://h.example/1"};
    return reply;
}

TEST(Template, EveryFunctionInBothSyntaxes) {
    const CustomReply json = SampleReply();
    // The copies differ in the body alone, so header and final address lookups would give the same
    // on each.
    CustomReply html = json;
    html.body = R"(<a href="https://x.example/p/42">id=42</a>)";
    CustomReply xml = json;
    xml.body = R"(<r><img src="https://x.example/i.png"><t>Title &amp; more</t></img></r>)";
    CustomReply array = json;
    array.body = R"([{"src":"/files/1.png"},{"src":"/files/2.png"}])";
    const struct {
        // A call may bring its own input as the first argument: {regex:abc123|[a-z]+(\d+)|1}
        // searches "abc123", while {regex:pattern|1} searches the reply. Only the first colon ends
        // the function name, so {base64:user:pass} encodes "user:pass".
        const char* text;
        TemplateSyntax syntax;
        // Null in rows that must work without a reply, because they carry their input or do not
        // need one.
        const CustomReply* reply;
        // A missing header, a missing JSON path and a pattern without a match all give empty text,
        // not an error. The lazy \d+? takes just the 4 of 42. Without a group number the whole
        // match is returned, so $regex:2$ gives "id=42" where $regex:2,1$ gives "42". Nested calls
        // run from the inside out: n is 7, and "7" in base64 is "Nw==".
        const char* expected;
    } cases[] = {
        {"{response}", TemplateSyntax::New, &html, R"(<a href="https://x.example/p/42">id=42</a>)"},
        {"$response$", TemplateSyntax::Old, &html, R"(<a href="https://x.example/p/42">id=42</a>)"},
        {"{responseurl}", TemplateSyntax::New, &json, "https://i.example.net/final/xyz"},
        {"$responseurl$", TemplateSyntax::Old, &json, "https://i.example.net/final/xyz"},
        {"{header:x-location}", TemplateSyntax::New, &json, "https://h.example/1"},
        {"$header:X-Location$", TemplateSyntax::Old, &json, "https://h.example/1"},
        {"{header:Missing}", TemplateSyntax::New, &json, ""},
        {"{json:data.files[0].url}", TemplateSyntax::New, &json, "https://i.example.net/a b.png"},
        {"$json:data.files[0].url$", TemplateSyntax::Old, &json, "https://i.example.net/a b.png"},
        {"{json:$.data.files[0].n}/{json:data.files[0].ok}", TemplateSyntax::New, &json, "7/true"},
        {"{json:data['a.b']}", TemplateSyntax::New, &json, "dotted"},
        {"{json:data.obj}", TemplateSyntax::New, &json, R"({"k":1})"},
        {"{json:data.none.deeper}", TemplateSyntax::New, &json, ""},
        {"https://x.example{json:[1].src}", TemplateSyntax::New, &array,
         "https://x.example/files/2.png"},
        {"{json:\\{\"v\":\"own\"\\}|v}", TemplateSyntax::New, nullptr, "own"},
        {"{xml:/r/img/@src}", TemplateSyntax::New, &xml, "https://x.example/i.png"},
        {"$xml:/r/img/t$", TemplateSyntax::Old, &xml, "Title & more"},
        {"{xml:<a><b>in</b></a>|//b}", TemplateSyntax::New, nullptr, "in"},
        {"{regex:href=\"([^\"]+)\"|1}", TemplateSyntax::New, &html, "https://x.example/p/42"},
        {"{regex:(?<=p/)\\d+?}", TemplateSyntax::New, &html, "4"},
        {"{regex:href=\"(?<u>[^\"]+)\"|u}", TemplateSyntax::New, &html, "https://x.example/p/42"},
        {"{regex:abc123|[a-z]+(\\d+)|1}", TemplateSyntax::New, nullptr, "123"},
        {"{regex:nothing}", TemplateSyntax::New, &html, ""},
        {"$regex:1|link$", TemplateSyntax::Old, &html, "https://x.example/p/42"},
        {"$regex:2,1$", TemplateSyntax::Old, &html, "42"},
        {"$regex:2$", TemplateSyntax::Old, &html, "id=42"},
        {"{filename}", TemplateSyntax::New, nullptr, "shot.png"},
        {"$filename$", TemplateSyntax::Old, nullptr, "shot.png"},
        {"{base64:user:pass}", TemplateSyntax::New, nullptr, "dXNlcjpwYXNz"},
        {"Basic $base64:user:pass$", TemplateSyntax::Old, nullptr, "Basic dXNlcjpwYXNz"},
        {"[{input}]", TemplateSyntax::New, nullptr, "[]"},
        {"{random:one}", TemplateSyntax::New, nullptr, "one"},
        {"$random:only$", TemplateSyntax::Old, nullptr, "only"},
        // Nesting: a call's result as another call's argument.
        {"{base64:{json:data.files[0].n}}", TemplateSyntax::New, &json, "Nw=="},
        {"{regex:{header:X-Location}|/(\\d+)|1}", TemplateSyntax::New, &json, "1"},
        // Escapes and literal text that only looks like a call.
        {"\\{json:a\\} \\| \\\\", TemplateSyntax::New, nullptr, "{json:a} | \\"},
        {"{\"k\": \"{filename}\"} {not a call} a|b}", TemplateSyntax::New, nullptr,
         "{\"k\": \"shot.png\"} {not a call} a|b}"},
        {"cost $5 \\$filename$ $ end", TemplateSyntax::Old, nullptr, "cost $5 $filename$ $ end"},
        {"https://i.example.net/$json:data.files[0].n$.png", TemplateSyntax::Old, &json,
         "https://i.example.net/7.png"},
    };
    ScriptedPrompts prompts;
    // The stub can be shared by the whole table, since no row asks a question.
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(c.text, c.syntax, c.reply, prompts), c.expected) << c.text;
    }
}

TEST(Template, BothSyntaxesGiveTheSameTree) {
    // The number 2 is replaced by the second listed pattern during parsing, which is why this tree
    // can equal one with the pattern written inline.
    const TemplateText oldTree =
        ParseTemplate("a $json:x.y$ b $regex:2|1$", TemplateSyntax::Old, kRegexList, "URL");
    const TemplateText newTree =
        ParseTemplate("a {json:x.y} b {regex:id=(\\d+)|1}", TemplateSyntax::New, kRegexList, "URL");
    // Stops the test on a mismatch, because the loop indexes both trees with one counter.
    ASSERT_EQ(oldTree.size(), newTree.size());
    for (std::size_t i = 0; i < oldTree.size(); ++i) {
        EXPECT_EQ(oldTree[i].isCall, newTree[i].isCall);
        EXPECT_EQ(oldTree[i].text, newTree[i].text);
        EXPECT_EQ(oldTree[i].function, newTree[i].function);
        ASSERT_EQ(oldTree[i].arguments.size(), newTree[i].arguments.size());
        for (std::size_t a = 0; a < oldTree[i].arguments.size(); ++a) {
            // An argument is itself a template, so it is a list of parts. Here each is a single
            // literal, which makes comparing part 0 enough.
            ASSERT_EQ(oldTree[i].arguments[a].size(), 1u);
            EXPECT_EQ(oldTree[i].arguments[a][0].text, newTree[i].arguments[a][0].text);
        }
    }
}

TEST(Template, PromptsAreAskedOncePerUploadAndCancelEndsIt) {
    ScriptedPrompts prompts;
    TemplateEvaluator evaluator("f.png", prompts);
    // The same select call appears twice in one template, to be answered by a single question.
    const TemplateText text = ParseTemplate("{select:a|b|c}-{select:a|b|c}-{inputbox:Key|def}",
                                            TemplateSyntax::New, {}, "Data");
    // Index 1 of a|b|c is "b", used for both calls.
    EXPECT_EQ(evaluator.Evaluate(text), "b-b-typed");
    EXPECT_EQ(prompts.selects, 1);
    EXPECT_EQ(prompts.inputs, 1);
    EXPECT_EQ(prompts.lastTitle, "Key");
    EXPECT_EQ(prompts.lastDefault, "def");
    // A random choice is one per upload too.
    const TemplateText random = ParseTemplate("{random:1|2|3|4|5|6|7|8}{random:1|2|3|4|5|6|7|8}",
                                              TemplateSyntax::New, {}, "URL");
    // Each option is one digit long, so the two characters are the two picks.
    const std::string twice = evaluator.Evaluate(random);
    EXPECT_EQ(twice[0], twice[1]);

    ScriptedPrompts cancelling;
    cancelling.typed.reset();
    // `choice` still holds 1 here, so the exception comes from the missing typed text: $prompt$
    // asks through InputBox. A cancelled prompt ends the evaluation instead of counting as empty
    // text.
    EXPECT_THROW(Eval("$prompt$", TemplateSyntax::Old, nullptr, cancelling), CustomPromptCancelled);
    cancelling.choice.reset();
    EXPECT_THROW(Eval("{select:x|y}", TemplateSyntax::New, nullptr, cancelling),
                 CustomPromptCancelled);
}

TEST(Template, SubstitutedValuesAreEscapedForTheBody) {
    ScriptedPrompts prompts;
    // Holds characters that matter to one format and not the other: the backslash is special in
    // JSON, the apostrophe and the angle brackets in XML.
    prompts.typed = "say \"hi\" <b> & 'x'\n\\";
    // The quotes of the template itself stay as they are; escaping applies to the substituted
    // value alone. Both sides are raw strings, so \n in the result is the two-character JSON
    // escape.
    EXPECT_EQ(
        Eval(R"({"t":"{inputbox}"})", TemplateSyntax::New, nullptr, prompts, TemplateEscape::Json),
        R"({"t":"say \"hi\" <b> & 'x'\n\\"})");
    // Five characters become entities, the same in an attribute as in element text. The line break
    // and the backslash pass through.
    EXPECT_EQ(Eval("<t a=\"{inputbox}\">{inputbox}</t>", TemplateSyntax::New, nullptr, prompts,
                   TemplateEscape::Xml),
              "<t a=\"say &quot;hi&quot; &lt;b&gt; &amp; &apos;x&apos;\n\\\">say &quot;hi&quot; "
              "&lt;b&gt; &amp; &apos;x&apos;\n\\</t>");
}

TEST(Template, ErrorsNameTheFunctionOrTheField) {
    ScriptedPrompts prompts;
    const CustomReply reply = SampleReply();
    CustomReply text = reply;
    text.body = "not json, not <xml";
    const struct {
        const char* text;
        // Null where the call has its own input, and in the first row, where the absence of a
        // reply is the error being tested.
        const CustomReply* reply;
        // A fragment of the message. The number -1e99999 fits JSON grammar but not a double, and
        // a(b) has one group, so asking for group 7 is an error and not empty text.
        const char* reason;
    } cases[] = {
        {"{response}", nullptr, "ответа ещё нет"},
        {"{json:a}", &text, "не является JSON"},
        {"{json:\\{\"a\":-1e99999\\}|a}", nullptr, "не является JSON"},
        {"{xml:/a}", &text, "не является XML"},
        {"{xml:<a/>|///}", nullptr, "XPath"},
        {"{regex:(unclosed}", &reply, "неверен"},
        {"{regex:ab|a(b)|7}", nullptr, "нет группы 7"},
        {"{json:data.files[x]}", &reply, "неверный номер"},
    };
    for (const auto& c : cases) {
        try {
            Eval(c.text, TemplateSyntax::New, c.reply, prompts);
            ADD_FAILURE() << c.text;
        } catch (const CustomEvaluationError& error) {
            // The table row is printed with a mismatch, since all rows share this one check.
            EXPECT_THAT(error.what(), HasSubstr(c.reason)) << c.text;
        }
    }
    std::string nested = "x";
    // Wraps the text in 40 calls, one inside the other, which is past the depth the parser
    // accepts. The refusal comes from parsing, hence CustomUploaderError and not the evaluation
    // error used above.
    for (int i = 0; i < 40; ++i) {
        nested = "{base64:" + nested + "}";
    }
    EXPECT_THROW(ParseTemplate(nested, TemplateSyntax::New, {}, "URL"), CustomUploaderError);
    try {
        // The capital in {Json:a} is accepted, so the error must be about "fetch". The last
        // argument is the label the message has to repeat, so that a user can find the field.
        ParseTemplate("ok {Json:a} {fetch:b}", TemplateSyntax::New, {}, "Headers.Authorization");
        ADD_FAILURE();
    } catch (const CustomUploaderError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Headers.Authorization"));
        EXPECT_THAT(error.what(), HasSubstr("\"fetch\""));
    }
}

// Hostile replies and patterns end with a clear error, in bounded time and stack.
TEST(Template, HostileRepliesAndPatternsAreBounded) {
    ScriptedPrompts prompts;
    CustomReply reply;
    reply.statusCode = 200;
    // Balanced brackets 100,000 deep: well-formed JSON, so the refusal has to come from the depth.
    // A parser that recursed once per level could use up the stack.
    reply.body = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(Eval("{json:[0]}", TemplateSyntax::New, &reply, prompts), CustomEvaluationError);
    reply.body.clear();
    // The same depth in XML, again with each element closed properly.
    for (int i = 0; i < 100000; ++i) {
        reply.body += "<a>";
    }
    for (int i = 0; i < 100000; ++i) {
        reply.body += "</a>";
    }
    try {
        Eval("{xml://a}", TemplateSyntax::New, &reply, prompts);
        ADD_FAILURE();
    } catch (const CustomEvaluationError& error) {
        // The message must speak of depth, which tells this refusal apart from the one for
        // malformed XML.
        EXPECT_THAT(error.what(), HasSubstr("глубже"));
    }
    // Exponential backtracking: (a+)+$ on many a's and a final b.
    reply.body = std::string(40, 'a') + "b";
    // A run of 40 letters can be split into groups in 2^39 ways, and the final b makes each one
    // fail. Trying them all would not end in useful time.
    try {
        Eval("{regex:(a+)+$}", TemplateSyntax::New, &reply, prompts);
        ADD_FAILURE();
    } catch (const CustomEvaluationError& error) {
        // The matcher must stop at its backtracking limit and report it. Treating this as "no
        // match" would pass off an unfinished search as an empty value.
        EXPECT_THAT(error.what(), HasSubstr("предел перебора"));
    }
    // A reply over the body limit is refused, not parsed.
    reply.body.assign((std::size_t{64} << 20) + 1, ' ');
    // The body is one byte over 64 MiB. Both the JSON and the regex function must refuse it, so
    // the limit is not tied to one parser.
    EXPECT_THROW(Eval("{json:a}", TemplateSyntax::New, &reply, prompts), CustomEvaluationError);
    EXPECT_THROW(Eval("{regex:x}", TemplateSyntax::New, &reply, prompts), CustomEvaluationError);
    // Bytes that are not UTF-8 are no error: the pattern still finds its match.
    reply.body = "\xFF\xFE link=https://a.example/1 \xC3";
    // The body ends in a lone 0xC3, the first byte of a two-byte character that is not completed.
    // \S+ stops at the space before it, so the captured link holds none of the stray bytes.
    EXPECT_EQ(Eval("{regex:link=(\\S+)|1}", TemplateSyntax::New, &reply, prompts),
              "https://a.example/1");
}

}  // namespace
}  // namespace tarmikon
