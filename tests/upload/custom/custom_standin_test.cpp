// Each of our .sxcu files uploads a real PNG to the stand-in host's custom API through the HTTP
// object: the request the stand-in received, and the link, which serves the picture back.
// Runs through tests/services/with-standin.sh (natively and under Wine).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/standin_client.h"
#include "upload/custom/custom_upload.h"
#include "upload/custom/standin_uploaders.h"
#include "upload/http/temp_file.h"

namespace tarmikon {
namespace {

using ::testing::HasSubstr;

TEST(CustomUploadOnStandin, EveryShapeGivesItsLinkFromTheRequestItExpects) {
    testing::StandinHosts hosts = testing::StandinHosts::FromEnvironment();
    const std::string base = hosts.Url("custom");
    const std::string path = testing::TempPath("shot.png");
    const std::string kPng = testing::WriteSamplePng(path);
    const testing::TempFile png("shot.png", kPng);
    const std::string fileName = "Снимок 2026-12-16.png";
    NoPrompts prompts;
    for (const testing::StandinUploaderCase& c : testing::StandinUploaderCases(fileName)) {
        SCOPED_TRACE(c.file);
        hosts.ClearRecords();
        const CustomUploader uploader =
            ReadCustomUploader(testing::StandinUploaderFile(c.file, base));
        HttpClient http;
        std::optional<CustomUploadResult> result;
        try {
            result = UploadToCustom(uploader, png.path, fileName, http, prompts);
        } catch (const CustomUploadError& error) {
            ASSERT_NE(c.error, nullptr) << error.what();
            EXPECT_THAT(error.what(), HasSubstr(c.error));
        }
        const std::vector<nlohmann::json> records = testing::CustomApiRecords(base);
        ASSERT_GE(records.size(), 1u);
        EXPECT_TRUE(testing::ReceivedAsExpected(c, records[0]));
        if (c.error != nullptr) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->link, records[0]["link"]);
        EXPECT_EQ(HttpClient().Get(result->link), kPng);
        if (c.deletion) {
            EXPECT_THAT(result->deletion, HasSubstr(base + "/c/delete/"));
        } else {
            EXPECT_EQ(result->deletion, "");
        }
    }
}

}  // namespace
}  // namespace tarmikon
