// The request built from an uploader: the address with its query, header fields that cannot add
// fields of their own, each body kind with its escaping; the editable values with their
// placeholders; and the result rules (2xx and a link, the error text, the whole body).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "upload/custom/custom_request.h"
#include "upload/custom/custom_upload.h"
#include "upload/custom/editable_values.h"

namespace tarmikon {
namespace {

using ::testing::HasSubstr;

// Checks how an uploader file becomes a request, how its editable values are found and
// overwritten, and how a reply becomes a link or an error. Build runs the chain of file text,
// uploader, parsed templates and request, and this prompt stub supplies the typed text. The result
// cases follow the same chain with a reply filled in by hand. No request is sent, and the tests
// share no state, so their order does not matter.
class TypedPrompts : public NoPrompts {
  public:
    std::optional<std::string> InputBox(const std::string&, const std::string&) override {
        // One value carries what each format must treat differently: a quote, angle brackets, an
        // ampersand, a space and a line break.
        return "a\"b<c>&d e\r\n";
    }
};

// Lets errors from reading and evaluating pass through, which the header test relies on. The space
// in "pic 1.png" shows whether a file name was encoded.
CustomRequest Build(const std::string& file) {
    const CustomUploader uploader = ReadCustomUploader(file);
    TypedPrompts prompts;
    TemplateEvaluator evaluator("pic 1.png", prompts);
    return BuildCustomRequest(uploader, ParseUploaderTemplates(uploader), evaluator);
}

TEST(CustomRequest, BodiesAndTheAddressCarryValuesEscapedForTheirFormat) {
    // Left open on purpose: it ends in a comma, and each case appends its body fields and the
    // closing brace.
    const std::string head = R"({"Version":"15","DestinationType":"ImageUploader",)"
                             R"("RequestURL":"https://h.example/up?x=1",)"
                             R"("Parameters":{"q":"{inputbox}","n":"{filename}"},)";
    const CustomRequest json =
        Build(head + R"("Body":"JSON","Data":"{\"t\":\"{inputbox}\",\"f\":\"{filename}\"}"})");
    // The address already has a query, so the parameters join it with & in file order. A space
    // becomes %20, not +, and the line break becomes %0D%0A.
    EXPECT_EQ(json.url, "https://h.example/up?x=1&q=a%22b%3Cc%3E%26d%20e%0D%0A&n=pic%201.png");
    EXPECT_EQ(json.contentType, "application/json");
    // In this raw string \r\n is four characters, the JSON escapes. Only the quote and the line
    // break change; <, > and & stay as typed.
    EXPECT_EQ(json.text, R"({"t":"a\"b<c>&d e\r\n","f":"pic 1.png"})");

    const CustomRequest xml =
        Build(head + R"("Body":"XML","Data":"<u t=\"{inputbox}\">{filename}</u>"})");
    EXPECT_EQ(xml.contentType, "application/xml");
    // Here \r\n is a real line break, which XML escaping leaves alone, while the quote, brackets
    // and ampersand become entities.
    EXPECT_EQ(xml.text, "<u t=\"a&quot;b&lt;c&gt;&amp;d e\r\n\">pic 1.png</u>");

    const CustomRequest form =
        Build(head + R"("Body":"FormURLEncoded","Arguments":{"a b":"{inputbox}","k":"v"}})");
    EXPECT_EQ(form.contentType, "application/x-www-form-urlencoded");
    // Names are encoded like values, so "a b" becomes a%20b.
    EXPECT_EQ(form.text, "a%20b=a%22b%3Cc%3E%26d%20e%0D%0A&k=v");

    const CustomRequest multipart = Build(
        head + R"("Body":"MultipartFormData","FileFormName":"f","Arguments":{"k":"{filename}"}})");
    EXPECT_EQ(multipart.fileFormName, "f");
    // Multipart fields are compared unencoded: the space in the file name stays a space.
    EXPECT_EQ(multipart.formFields, (std::vector<NameValue>{{"k", "pic 1.png"}}));

    EXPECT_EQ(Build(head + R"("Body":"Binary"})").contentType, "image/png");
    // An address that ends in ? gets neither a second ? nor an &.
    EXPECT_EQ(AppendQuery("http://a/b?", {{"k", "v"}}), "http://a/b?k=v");
    // The query must go before the fragment, since what follows # is not part of what a client
    // sends.
    EXPECT_EQ(AppendQuery("http://a/b#frag", {{"k", "v"}}), "http://a/b?k=v#frag");
}

TEST(CustomRequest, AHeaderValueCannotAddFields) {
    // The typed text ends in a line break, which in a header would end the field and let the rest
    // be read as a new one.
    const std::string head = R"({"Version":"15","RequestURL":"http://h.example/","Body":"Binary",)";
    try {
        Build(head + R"("Headers":{"X-Note":"{inputbox}"}})");
        ADD_FAILURE() << "a typed line break reached a header";
    } catch (const CustomEvaluationError& error) {
        // The message must name the header, so that the user knows which value to correct.
        EXPECT_THAT(error.what(), HasSubstr("X-Note"));
    }
    // A space is not allowed in a field name, so the name is refused even with a plain value.
    EXPECT_THROW(Build(head + R"("Headers":{"Bad Name":"v"}})"), CustomEvaluationError);
}

TEST(EditableValues, PlaceholdersAreMarkedAndValuesApplyByPlace) {
    // Not const, because ApplyValues changes the uploader in place further down.
    CustomUploader uploader = ReadCustomUploader(
        R"({"RequestURL":"http://h.example/","Body":"MultipartFormData","FileFormName":"f",
            "Headers":{"Authorization":"Bearer ","X-Key":"YOUR_API_KEY","Accept":"text/plain"},
            "Arguments":{"token":"<your token>","album":"[INSERT ALBUM HERE]","k":""},
            "Parameters":{"user":"alice","key":"API_KEY_HERE"}})");
    const std::vector<UploaderValue> values = EditableValues(uploader);
    std::vector<std::string> marked;
    for (const UploaderValue& value : values) {
        if (value.placeholder) {
            marked.push_back(value.where + "." + value.key);
        }
    }
    // Marked are a scheme with no token after it, wording such as YOUR_ or _HERE, bracketed text
    // and an empty value. "text/plain" and "alice" stay unmarked.
    EXPECT_EQ(marked,
              (std::vector<std::string>{"Headers.Authorization", "Headers.X-Key", "Arguments.token",
                                        "Arguments.album", "Arguments.k", "Parameters.key"}));
    // Near misses: a scheme followed by a token, a template call, and an address that merely
    // contains "your_".
    for (const char* real : {"Bearer abc123", "Client-ID 9f8e", "alice", "text/plain",
                             "{json:data.link}", "https://x.example/your_files"}) {
        EXPECT_FALSE(IsPlaceholderValue(real)) << real;
    }
    // "authorization" finds "Authorization", so keys match without regard to case. An unknown key
    // or section is skipped, not added, hence still three headers below.
    ApplyValues(uploader, {{"Headers", "authorization", "Bearer s3cret", false},
                           {"Parameters", "key", "k-1", false},
                           {"Headers", "X-Unknown", "ignored", false},
                           {"Elsewhere", "k", "ignored", false}});
    EXPECT_EQ(uploader.headers[0].value, "Bearer s3cret");
    EXPECT_EQ(uploader.parameters[1].value, "k-1");
    EXPECT_EQ(uploader.headers.size(), 3u);
}

TEST(CustomResults, SuccessNeedsA2xxAndALinkAndFailuresSayWhy) {
    // `fields` is empty or starts with a comma, because it is pasted right after the "Body" entry.
    const auto results = [](const std::string& fields, int status, const std::string& body) {
        const CustomUploader uploader = ReadCustomUploader(
            R"({"Version":"15","Name":"Host","RequestURL":"http://h.example/","Body":"Binary")" +
            fields + "}");
        CustomReply reply;
        reply.statusCode = status;
        // The made-up status line is what the failure rows expect when the reply offers no better
        // reason.
        reply.statusLine = "HTTP/1.1 " + std::to_string(status) + " Status";
        reply.body = body;
        NoPrompts prompts;
        TemplateEvaluator evaluator("f.png", prompts);
        return EvaluateResults(uploader, ParseUploaderTemplates(uploader), reply, evaluator);
    };
    // Without a URL template the whole body is the link, with the spaces and line break around it
    // trimmed.
    EXPECT_EQ(results("", 200, "  https://h.example/1.png\r\n").link, "https://h.example/1.png");
    const CustomUploadResult full =
        results(R"(,"URL":"https://i.example/{json:id}.png","ThumbnailURL":"{json:thumb}",)"
                R"("DeletionURL":"{json:del}")",
                201, R"({"id":"ab","thumb":"t","del":"line\nbreak"})");
    EXPECT_EQ(full.link, "https://i.example/ab.png");
    EXPECT_EQ(full.thumbnail, "t");
    // The JSON escape \n decodes to a real line break. That costs the deletion link alone; the
    // upload still succeeds with its main link.
    EXPECT_EQ(full.deletion, "") << "a deletion link with a line break is dropped";

    const struct {
        std::string fields;
        int status;
        std::string body;
        std::string reason;
    } failures[] = {
        {R"(,"ErrorMessage":"{json:error}")", 500, R"({"error":"quota exceeded"})",
         "quota exceeded"},
        {R"(,"ErrorMessage":"{json:error}")", 502, "<html>bad gateway</html>",
         "HTTP/1.1 502 Status"},
        {"", 404, "", "HTTP/1.1 404 Status"},
        {R"(,"URL":"{json:link}")", 200, R"({"other":1})", "ссылка не получена от Host"},
        {R"(,"URL":"{json:link}")", 200, "not json", "не является JSON"},
        {R"(,"URL":"{json:link}","ErrorMessage":"{json:msg}")", 200, R"({"msg":"try later"})",
         "try later"},
        {"", 200, "   ", "ссылка не получена от Host"},
        {R"(,"URL":"{json:a}")", 200, R"({"a":"http://x/\r\nSet: y"})", "управляющие знаки"},
    };
    // A 500 reports the text picked from the reply, but the HTML body of the 502 cannot be read as
    // JSON, so its status line is used. A 200 without a link fails too, and prefers ErrorMessage
    // if that yields text. Control characters in the main link are an error, unlike in the
    // deletion link.
    for (const auto& f : failures) {
        try {
            results(f.fields, f.status, f.body);
            ADD_FAILURE() << f.fields << " " << f.body;
        } catch (const CustomUploadError& error) {
            EXPECT_THAT(error.what(), HasSubstr(f.reason)) << f.fields << " " << f.body;
        }
    }
}

}  // namespace
}  // namespace tarmikon
