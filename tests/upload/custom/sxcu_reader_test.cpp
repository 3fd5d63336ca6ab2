// The .sxcu reader: both syntaxes, the fields and their defaults, and every refusal with its
// reason.

#include "upload/custom/sxcu_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarmikon {
namespace {

using ::testing::HasSubstr;

// Feeds uploader files as strings to ReadCustomUploader and checks either the fields that come out
// or the text of the error thrown. The accepted files cover both syntaxes and the values filled in
// when a field is absent. The refusal table pairs each bad file with a fragment its message must
// contain. The size limit is tested from both sides, one byte over in the table and exactly at it
// in the last test.
TEST(SxcuReader, ReadsANewSyntaxFileWithBomAndCrlf) {
    // The three leading bytes are a UTF-8 byte order mark, which is not JSON and has to be skipped
    // before parsing. The unknown "SomethingNew" entry must not stop the read.
    const std::string file =
        "\xEF\xBB\xBF{\r\n"
        "  \"Version\": \"15.0.0\",\r\n"
        "  \"Name\": \"Мой хост\",\r\n"
        "  \"DestinationType\": \"ImageUploader, TextUploader\",\r\n"
        "  \"RequestMethod\": \"put\",\r\n"
        "  \"RequestURL\": \"https://up.example.net/api\",\r\n"
        "  \"Parameters\": {\"key\": \"k1\", \"n\": 5},\r\n"
        "  \"Headers\": {\"Authorization\": \"Bearer \", \"X-Null\": null},\r\n"
        "  \"Body\": \"JSON\",\r\n"
        "  \"Data\": \"{\\\"name\\\": \\\"{filename}\\\"}\",\r\n"
        "  \"URL\": \"{json:data.link}\",\r\n"
        "  \"DeletionURL\": \"{json:data.delete}\",\r\n"
        "  \"SomethingNew\": [1, 2, {\"x\": true}]\r\n"
        "}\r\n";
    const CustomUploader uploader = ReadCustomUploader(file);
    EXPECT_EQ(uploader.syntax, TemplateSyntax::New);
    EXPECT_EQ(uploader.name, "Мой хост");
    EXPECT_EQ(uploader.destinationTypes,
              (std::vector<std::string>{"ImageUploader", "TextUploader"}));
    // The file says "put"; the method is stored in upper case.
    EXPECT_EQ(uploader.requestMethod, "PUT");
    // Values become text: the number 5 is stored as "5", and the null header below is kept with an
    // empty value instead of being dropped.
    EXPECT_EQ(uploader.parameters, (std::vector<NameValue>{{"key", "k1"}, {"n", "5"}}));
    EXPECT_EQ(uploader.headers,
              (std::vector<NameValue>{{"Authorization", "Bearer "}, {"X-Null", ""}}));
    EXPECT_EQ(uploader.body, BodyKind::Json);
    // Only the JSON escaping is undone here. The {filename} call stays unevaluated until a request
    // is built.
    EXPECT_EQ(uploader.data, "{\"name\": \"{filename}\"}");
    EXPECT_EQ(uploader.deletionUrl, "{json:data.delete}");
}

TEST(SxcuReader, OldFilesDefaultTheirSyntaxNameMethodAndBody) {
    // No Version, no Name, the method under its old key, no Body but a file form name.
    const CustomUploader uploader = ReadCustomUploader(R"({
        "RequestType": "POST", "RequestURL": "http://img.example.org:8080/upload.php",
        "FileFormName": "image", "Arguments": {"key": "abc"},
        "RegexList": ["href=\"(.+?)\""], "URL": "$regex:1|1$"})");
    EXPECT_EQ(uploader.syntax, TemplateSyntax::Old);
    // The missing name is taken from the address: its host, without the port 8080 or the path.
    EXPECT_EQ(uploader.name, "img.example.org");
    EXPECT_EQ(uploader.requestMethod, "POST");
    // The file form name alone is enough to choose a multipart body.
    EXPECT_EQ(uploader.body, BodyKind::MultipartFormData);
    EXPECT_EQ(uploader.fileFormName, "image");
    EXPECT_EQ(uploader.regexList, std::vector<std::string>{"href=\"(.+?)\""});
    // Version 13 is still the old syntax.
    EXPECT_EQ(ReadCustomUploader(R"({"Version":"13.7.0","RequestURL":"https://a.b/",
                                     "Body":"Binary"})")
                  .syntax,
              TemplateSyntax::Old);
}

TEST(SxcuReader, RefusesWhatItCannotUseAndSaysWhy) {
    // In the first row the colon after "Body" is missing, and column 17 is where the unexpected
    // "Binary" string ends (it starts at 10). Template faults, such as an unknown function, an
    // unclosed call or pattern 2 of a list of one, are refused at reading, before there is any
    // reply. The number 1e999999 is valid JSON grammar but too large for a double, so it is
    // refused as well.
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {"{\n  \"RequestURL\": \"http://a.b/\",\n  \"Body\" \"Binary\"\n}", "строка 3, столбец 17"},
        {"[1, 2]", "объектом JSON"},
        {R"({"Body":"Binary"})", "RequestURL"},
        {R"({"RequestURL":"ftp://a.b/","Body":"Binary"})", "ftp://a.b/"},
        {R"({"RequestURL":"file:///etc/passwd","Body":"Binary"})", "http:// или https://"},
        {R"({"RequestURL":"http://a.b/","Body":"Telepathy"})", "Telepathy"},
        {R"({"RequestURL":"http://a.b/","RequestMethod":"TRACE","Body":"Binary"})", "TRACE"},
        {R"({"RequestURL":"http://a.b/","Body":"Binary","URL":"$jsonpath:a$"})", "jsonpath"},
        {R"({"Version":"14","RequestURL":"http://a.b/","Body":"Binary","URL":"{shell:ls}"})",
         "shell"},
        {R"({"Version":"14","RequestURL":"http://a.b/","Body":"Binary","URL":"{json:a"})",
         "не закрыт"},
        {R"({"RequestURL":"http://a.b/","Body":"Binary","URL":"$regex:2$","RegexList":["x"]})",
         "номер 2"},
        {R"({"RequestURL":"http://a.b/","Body":"MultipartFormData"})", "FileFormName"},
        {R"({"DestinationType":"URLShortener","RequestURL":"http://a.b/","Body":"None"})",
         "не принимает картинки"},
        {R"({"RequestURL":"http://a.b/","Body":"JSON"})", "не принимает картинки"},
        {R"({"RequestURL":"http://a.b/","Body":"Binary","Headers":["x"]})", "Headers"},
        {R"({"RequestURL":"http://a.b/","Body":"Binary","URL":{"a":1}})", "URL"},
        {"{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}", "глубоко"},
        {std::string(kMaxUploaderFile + 1, ' '), "больше 1 МиБ"},
        {R"({"RequestURL":"http://a.b/","Body":"Binary","x":1e999999})", "не является JSON"},
    };
    for (const auto& c : cases) {
        try {
            ReadCustomUploader(c.file);
            // The text is cut to 80 characters because the oversized row would otherwise print
            // more than a mebibyte.
            ADD_FAILURE() << "read: " << c.file.substr(0, 80);
        } catch (const CustomUploaderError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.reason)) << c.file.substr(0, 80);
        }
    }
}

TEST(SxcuReader, AFileOfExactlyTheLimitIsRead) {
    std::string file = R"({"RequestURL":"http://a.b/","Body":"Binary"})";
    // JSON allows trailing spaces, so the padding changes the size and nothing else.
    file.append(kMaxUploaderFile - file.size(), ' ');
    EXPECT_EQ(ReadCustomUploader(file).body, BodyKind::Binary);
}

}  // namespace
}  // namespace tarmikon
