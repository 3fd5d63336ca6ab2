// The service clients against scripted loopback servers, with a recording fake of the upload
// window: the requests they put on the wire, the sign-in gate, the two-step image page, the link
// patterns, and clean-up on every path.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "services/client_fakes.h"
#include "storage/setting_numbers.h"
#include "upload/http/http_error.h"
#include "upload/http/loopback_server.h"
#include "upload/services/service_clients.h"
#include "upload/services/service_endpoints.h"

namespace tarmikon {
namespace {

using testing::FakeSettings;
using testing::FakeUploadWindow;
using testing::LoopbackServer;
using testing::Reply;
using testing::ScriptedReply;

// Drives the upload clients end to end within one process. The fixture writes a small image file
// and keeps fake settings; a test scripts the replies of a loopback server, points the settings at
// its address, calls a client, then reads back the recorded requests, window events and cookies.
// The server must be created before the settings are pointed at it, and its replies are listed in
// the order in which the requests are expected. Tests that loop over cases use a new window per
// round, because events and cookies pile up in it. The last tests use no network and check service
// names and UTF-8 validation directly.
const std::string kIPictureSignInError =
    "\xCE\xF8\xE8\xE1\xEA\xE0\x20\xE0\xE2\xF2\xEE\xF0\xE8\xE7\xE0\xF6\xE8\xE8";

// A data folder holding a small PNG hand-off file, and settings that point every service at
// `server`.
class ClientTest : public ::testing::Test {
  protected:
    // The test name is part of the folder name, so tests of this fixture that run side by side in
    // separate processes don't overwrite or delete each other's image file.
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("tarmikon-client-") + test->name());
        std::filesystem::create_directories(folder_);
        // Appending an empty path leaves a trailing separator, which PngPath() needs: it joins
        // folder and file name by plain string concatenation.
        settings.dataDir = (folder_ / "").string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a client opens it. Binary mode keeps the \r\n and \n bytes unchanged on platforms
        // that translate line ends.
        std::ofstream(PngPath(), std::ios::binary) << "\x89PNG\r\n\x1a\npicture";
    }
    // The error_code overload keeps a failed removal from throwing, so a leftover folder doesn't
    // turn a passing test into a failing one.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The clients receive just the settings, so this has to be the path they form from
    // AppDataDir(). The upload bodies are checked for the same full path as the filename.
    std::string PngPath() const { return settings.dataDir + "temp~png.tk"; }

    // Replaces the addresses left by an earlier call, which lets a test move on to a new server in
    // each round.
    void PointServicesAt(const LoopbackServer& server) {
        const std::string base = server.Url("");
        for (const char* key : {"IPicture", "ImageShackLogin", "ImageShackUpload", "Radikal",
                                "HabrEffect", "FastPic"}) {
            settings.services[key] = base;
        }
        // Differs from the loopback host on purpose: a cookie stored under this domain shows that
        // the client took it from the setting and not from the server's address.
        settings.services["ImageShackCookieDomain"] = "imageshack.test";
    }

    FakeSettings settings;
    FakeUploadWindow window;

  private:
    std::filesystem::path folder_;
};

// The positions of `parts` in `text` rise in the order given.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t from = 0;
    for (const std::string& part : parts) {
        const size_t at = text.find(part, from);
        if (at == std::string::npos) {
            return ::testing::AssertionFailure() << "missing (in order): " << part << "\n" << text;
        }
        // Continues behind the part just found, so parts can't overlap and a part listed twice
        // must occur twice. With "ab" and "bc" in "abc", the first match moves from to 2 and the
        // second part is reported missing.
        from = at + part.size();
    }
    return ::testing::AssertionSuccess();
}

// Has no line end, so a caller can append either a blank line and a value for a plain field, or a
// filename attribute for a file part.
std::string Disposition(const std::string& name) {
    return "Content-Disposition: form-data; name=\"" + name + "\"";
}

// One row of the table below. When pageRequest is set, the link has to come from pageBody, the
// answer to the second request; otherwise it has to come from uploadBody.
struct ClientCase {
    int service;
    std::string uploadPath;
    std::vector<std::string> bodyInOrder;  // what the upload body holds, in this order
    std::vector<std::string> uploadHeaders;
    std::string uploadBody;
    std::string pageRequest;  // the image page's request line start; empty for one-step clients
    std::string pageBody;
    std::string link;
};

// No enable setting is filled in, so the fake returns 0 for it and the clients go straight to the
// upload.
TEST_F(ClientTest, EachClientPostsItsFormAndTakesItsLink) {
    // Must stay equal to the bytes SetUp() writes, since the first row looks for them unchanged
    // inside the multipart body.
    const std::string png = "\x89PNG\r\n\x1a\npicture";
    // The ImageShack reply holds two [IMG] pairs and the row expects the first link. A capture
    // running to the last closing tag would return both links with the tags between them.
    const std::vector<ClientCase> cases = {
        {kIPicture,
         "/Upload/",
         {Disposition("userfile") + "\r\n\r\n" + PngPath() + "\r\n",
          Disposition("uploadtype") + "\r\n\r\n1\r\n", Disposition("method") + "\r\n\r\nfile\r\n",
          Disposition("file") + "; filename=\"" + PngPath() + "\"\r\nContent-Type: image/png\r\n" +
              "Content-Transfer-Encoding: binary\r\n\r\n" + png + "\r\n"},
         {"Refresh: 0;url=/img/42.html"},
         "uploaded",
         "GET /img/42.html HTTP/1.1",
         "<input size=\"85\" value=\"http://i/42.png\">",
         "http://i/42.png"},
        {kImageShack,
         "/",
         {Disposition("uploadtype") + "\r\n\r\non\r\n", Disposition("fileupload") +
                                                            "; filename=\"" + PngPath() +
                                                            "\"\r\nContent-Type: image/png"},
         {},
         "[IMG]http://s/1.png[/IMG] [IMG]http://s/2.png[/IMG]",
         "",
         "",
         "http://s/1.png"},
        {kRadikal,
         "/action.aspx",
         {Disposition("upload") + "\r\n\r\nyes\r\n", Disposition("GEO_POINT_ID") + "\r\n\r\n\r\n",
          Disposition("attach") + "; filename=\"" + PngPath() + "\"\r\nContent-Type: image\r\n"},
         {},
         "<input type=\"hidden\" id=\"url4res\" value=\"http://r/1.png\" />",
         "",
         "",
         "http://r/1.png"},
        {kHabrEffect,
         "/upload.php",
         {Disposition("file") + "; filename=\"" + PngPath() + "\"\r\nContent-Type: image/png"},
         {},
         "<input readonly=\"readonly\" value=\"http://h/1.png\" />",
         "",
         "",
         "http://h/1.png"},
        {kFastPic,
         "/uploadmulti",
         {Disposition("uploading") + "\r\n\r\n1\r\n",
          Disposition("file[]") + "; filename=\"" + PngPath() + "\"\r\nContent-Type: image/png"},
         {"Refresh: 0;url=/view/9.html"},
         "uploaded",
         "GET /view/9.html HTTP/1.1",
         "<li><input size=\"85\" value=\"http://f/9.png\"></li>",
         "http://f/9.png"},
    };
    for (const ClientCase& c : cases) {
        SCOPED_TRACE("service " + std::to_string(c.service));
        // With a shared window the second row would count two "end" events, and front() would
        // still show the first row's event.
        FakeUploadWindow freshWindow;
        // Two replies are scripted for one-step clients as well, so a superfluous second request
        // would be answered and then show up in the request count.
        LoopbackServer server(
            {{Reply("200 OK", c.uploadHeaders, c.uploadBody)}, {Reply("200 OK", {}, c.pageBody)}});
        PointServicesAt(server);

        // Starts as the opposite of the expected value, so the check proves that the call wrote
        // it.
        bool called = false;
        EXPECT_EQ(UploadToService(c.service, freshWindow, settings, &called), c.link);
        EXPECT_TRUE(called);

        const std::vector<std::string> requests = server.Requests();
        // Stops the test on a wrong count, because the lines below index into the list.
        ASSERT_EQ(requests.size(), c.pageRequest.empty() ? 1u : 2u);
        // A search with rfind from position 0 can match at the very start and nowhere else, so a
        // result of 0 means "begins with". The same idiom is used throughout these tests.
        EXPECT_EQ(requests[0].rfind("POST " + c.uploadPath + " HTTP/1.0\r\n", 0), 0u)
            << requests[0];
        EXPECT_TRUE(InOrder(requests[0], c.bodyInOrder));
        if (!c.pageRequest.empty()) {
            EXPECT_EQ(requests[1].rfind(c.pageRequest, 0), 0u) << requests[1];
        }
        // Progress came from the upload body only; no sign-in, so no caption; clean-up done.
        ASSERT_FALSE(freshWindow.events.empty());
        EXPECT_EQ(freshWindow.events.front().rfind("begin:", 0), 0u);
        EXPECT_EQ(freshWindow.Count("end"), 1);
        // The two parts of the state end differently: the progress flag still reads true after the
        // client has returned, while the current HTTP object must be gone.
        EXPECT_TRUE(freshWindow.state.ProgressActive);
        EXPECT_FALSE(freshWindow.state.HasCurrentHttp());
    }
}

// Without a Refresh header there is no page name to follow, yet the client still sends its second
// request, with an empty name in front of ".html". A page without a link gives an empty result,
// not an exception.
TEST_F(ClientTest, TwoStepClientWithoutRefreshAsksForDotHtmlBesideTheUploadAddress) {
    LoopbackServer server(
        {{Reply("200 OK", {}, "no refresh here")}, {Reply("200 OK", {}, "no link either")}});
    PointServicesAt(server);

    EXPECT_EQ(UploadFastPic(window, settings), "");
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind("GET /.html HTTP/1.1\r\n", 0), 0u) << requests[1];
}

TEST_F(ClientTest, RefusedSignInWarnsOnceAndTheUploadCarriesTheSignInCookies) {
    settings.integers[kIpictureEnable] = 1;
    settings.texts[kIpictureLogin] = "me";
    // Holds a space and an ampersand to show the escaping: they must go out as %20 and %26, or the
    // ampersand would start a new form field.
    settings.texts[kIpicturePassword] = "p w&";
    // Three replies for three requests: sign-in, upload, image page. The refusal phrase sits
    // inside markup, so the client has to search for it rather than compare the whole reply. A
    // refusal doesn't stop the upload.
    LoopbackServer server(
        {{Reply("200 OK", {"Set-Cookie: sid=abc; path=/"}, "<b>" + kIPictureSignInError + "</b>")},
         {Reply("200 OK", {"Refresh: 0;url=/img/1.html"}, "ok")},
         {Reply("200 OK", {}, "size=\"85\" value=\"http://i/1.png\">")}});
    PointServicesAt(server);

    EXPECT_EQ(UploadIPicture(window, settings), "http://i/1.png");

    ASSERT_GE(window.events.size(), 2u);
    // The caption shows the host alone; the server's port is left out.
    EXPECT_EQ(window.events[0], "caption:Авторизация на 127.0.0.1");
    EXPECT_EQ(window.events[1], "warning");  // before any upload progress
    EXPECT_EQ(window.Count("warning"), 1);
    // The fake takes this reading inside SetCaption, so it shows that the HTTP object was already
    // registered when the caption was set, before the sign-in finished.
    EXPECT_TRUE(window.sawCurrentHttp);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("POST /User/Login_Check/ HTTP/1.0\r\n", 0), 0u);
    EXPECT_TRUE(InOrder(requests[0], {"\r\n\r\nlogin=me&pwd=p%20w%26"}));
    // The line ends on both sides pin the whole header: just the name and value are sent back,
    // without the path attribute.
    EXPECT_NE(requests[1].find("\r\nCookie: sid=abc\r\n"), std::string::npos) << requests[1];
}

TEST_F(ClientTest, GateOtherThanOneNeitherSignsInNorSendsTheWindowCookies) {
    // A non-zero value other than 1 tells a test for exactly 1 apart from a test for "not zero".
    settings.integers[kIpictureEnable] = 2;
    LoopbackServer server({{Reply("200 OK", {"Refresh: 0;url=/img/1.html"}, "ok")},
                           {Reply("200 OK", {}, "size=\"85\" value=\"http://i/1.png\">")}});
    PointServicesAt(server);
    // The domain matches the loopback host, so the cookie would fit these requests. Its absence
    // below therefore means that the client didn't use the window's store.
    window.cookies.Add("old=1; path=/", "127.0.0.1");  // left by an earlier signed-in upload

    EXPECT_EQ(UploadIPicture(window, settings), "http://i/1.png");
    for (const std::string& request : server.Requests()) {
        EXPECT_EQ(request.find("Cookie:"), std::string::npos) << request;
    }
    EXPECT_EQ(server.Requests()[0].rfind("POST /Upload/ ", 0), 0u);
    EXPECT_EQ(window.Count("warning"), 0);
    for (const std::string& event : window.events) {
        EXPECT_EQ(event.rfind("caption:", 0), std::string::npos) << event;
    }
}

TEST_F(ClientTest, RadikalSignInDecidesOnTheUtf8Reply) {
    struct Case {
        std::string reply;
        bool warned;
    };
    const Case cases[] = {
        {"<p>Неверный логин и/или пароль.</p>", true},
        {"<p>Добро пожаловать</p>", false},
        // Not UTF-8 throughout: decodes to the empty text, so it counts as signed in.
        {"\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 <p>Неверный логин и/или пароль.</p>", false},
    };
    // Each round makes three requests: the sign-in POST, a GET for the redirect target, and the
    // upload. The third case contains the refusal sentence but starts with bytes that aren't
    // UTF-8, so no warning is expected.
    for (const Case& c : cases) {
        FakeUploadWindow freshWindow;
        settings.integers[kRadikalEnable] = 1;
        settings.texts[kRadikalLogin] = "user";
        settings.texts[kRadikalPassword] = "secret";
        // The sign-in follows redirects: a 302 first, then the page.
        LoopbackServer server({{Reply("302 Found", {"Location: /default.aspx"})},
                               {Reply("200 OK", {}, c.reply)},
                               {Reply("200 OK", {}, "id=\"url4res\"")}});
        PointServicesAt(server);

        // The result is ignored: the last reply holds the id without a value, and this test is
        // about the sign-in.
        UploadRadikal(freshWindow, settings);

        EXPECT_EQ(freshWindow.Count("warning"), c.warned ? 1 : 0) << c.reply;
        const std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0].rfind("POST /REGISTER/PageLogin.aspx HTTP/1.0\r\n", 0), 0u);
        // The ButtonOK value goes out as four raw bytes that aren't valid UTF-8, although the
        // reply is judged as UTF-8. The return address is sent as an absolute URL with the
        // server's port.
        EXPECT_TRUE(InOrder(requests[0], {Disposition("postpass") + "\r\n\r\nyes\r\n",
                                          Disposition("username") + "\r\n\r\nuser\r\n",
                                          Disposition("upassword") + "\r\n\r\nsecret\r\n",
                                          Disposition("ButtonOK") + "\r\n\r\n\xC2\xF5\xEE\xE4\r\n",
                                          Disposition("rurl") + "\r\n\r\n" +
                                              server.Url("/default.aspx") + "\r\n"}));
        // The 302 turns the POST into a GET, and the relative Location is resolved against the
        // same server.
        EXPECT_EQ(requests[1].rfind("GET /default.aspx ", 0), 0u);
        EXPECT_EQ(requests[2].rfind("POST /action.aspx ", 0), 0u);
    }
}

TEST_F(ClientTest, ImageShackSignInAddsItsThreeCookiesEvenWhenRefused) {
    struct Case {
        std::string reply;
        bool warned;
        std::vector<std::pair<std::string, std::string>> cookies;
    };
    // The replies aren't strict JSON: keys are bare, and values may be bare or in single quotes.
    // The id becomes myid and username becomes isUSER. The refused reply has none of these fields,
    // so the three cookies are stored with empty values.
    const Case cases[] = {
        {"{status:true, id:123, myimages:'abc', username:'bob'}",
         false,
         {{"myid", "123"}, {"myimages", "abc"}, {"isUSER", "bob"}}},
        {"{status:false, error:'wrong'}", true, {{"myid", ""}, {"myimages", ""}, {"isUSER", ""}}},
    };
    for (const Case& c : cases) {
        FakeUploadWindow freshWindow;
        freshWindow.cookies.Add("stale=1", "imageshack.test");  // emptied by the sign-in
        settings.integers[kImagesHackEnable] = 1;
        // No password is set, so the fake returns an empty string and the body carries
        // "password=". The @ in the login is expected unescaped here.
        settings.texts[kImagesHackLogin] = "a@b.c";
        LoopbackServer server({{Reply("200 OK", {}, c.reply)}, {Reply("200 OK", {}, "none")}});
        PointServicesAt(server);

        EXPECT_EQ(UploadImageShack(freshWindow, settings), "");

        EXPECT_EQ(freshWindow.Count("warning"), c.warned ? 1 : 0);
        std::vector<std::pair<std::string, std::string>> stored;
        for (const Cookie& cookie : freshWindow.cookies.Snapshot()) {
            EXPECT_EQ(cookie.domain, "imageshack.test");
            EXPECT_EQ(cookie.path, "/");
            stored.emplace_back(cookie.name, cookie.value);
        }
        // Compares vectors, so the order in which the cookies were added counts as well as their
        // values, and a surviving "stale" cookie would fail it.
        EXPECT_EQ(stored, c.cookies);
        EXPECT_TRUE(InOrder(
            server.Requests()[0],
            {"POST /auth.php HTTP/1.0\r\n", "\r\n\r\nusername=a@b.c&password=&format=json"}));
    }
}

// The three blocks share one window, so an HTTP object left behind by one failure would also be
// seen by the next. Each block expects its own exception type: bad status, unreadable file, failed
// connection.
TEST_F(ClientTest, FailuresRaiseAndLeaveNoHttpObject) {
    {
        LoopbackServer server({{Reply("500 Internal Server Error", {}, "down")}});
        PointServicesAt(server);
        EXPECT_THROW(UploadHabrEffect(window, settings), HttpStatusError);
        EXPECT_FALSE(window.state.HasCurrentHttp());
    }
    {
        LoopbackServer server({{Reply("200 OK", {}, "unused")}});
        PointServicesAt(server);
        std::filesystem::remove(PngPath());
        EXPECT_THROW(UploadFastPic(window, settings), HttpFileError);
        // The missing file must be noticed before anything is sent, so the server has seen no
        // request.
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_FALSE(window.state.HasCurrentHttp());
    }
    {
        std::string closedPort;
        {
            // Serves just to obtain a port. The address is copied out before the inner block ends,
            // and destroying the server leaves nothing listening there.
            LoopbackServer gone(std::vector<ScriptedReply>{});
            closedPort = gone.Url("");
        }
        settings.services["HabrEffect"] = closedPort;
        // Puts back the file removed by the previous block; without it the client would raise the
        // file error instead of the connection error.
        std::ofstream(PngPath(), std::ios::binary) << "png";
        EXPECT_THROW(UploadHabrEffect(window, settings), HttpTransportError);
        EXPECT_FALSE(window.state.HasCurrentHttp());
    }
}

TEST_F(ClientTest, AServiceOutsideTheListRunsNoClient) {
    // Preset to true so that the false below must have been written by the call.
    bool called = true;
    EXPECT_EQ(UploadToService(7, window, settings, &called), "");
    EXPECT_FALSE(called);
    EXPECT_TRUE(window.events.empty());
}

TEST(ServiceEndpoints, DisplayNamesAreTheHostsOfTheBaseUrls) {
    FakeSettings settings;
    EXPECT_EQ(ServiceDisplayName(settings, kFastPic), "fastpic.ru");
    // The services are numbered 0 to 4, so 5 is the first number past the list and gives an empty
    // name.
    EXPECT_EQ(ServiceDisplayName(settings, 5), "");
    settings.services["FastPic"] = "http://127.0.0.1:8080/";
    settings.integers[kMainUpload] = kFastPic;
    EXPECT_EQ(CurrentServiceDisplayName(settings), "127.0.0.1");
    // The trailing slash of the setting is dropped, so a path that begins with a slash can be
    // appended without doubling it.
    EXPECT_EQ(ReadServiceEndpoints(settings).fastPic, "http://127.0.0.1:8080");
}

// Under [Services] the lists still tell the services apart: the run command points all five at
// 127.0.0.1.
TEST(ServiceEndpoints, ListNamesKeepTheBuiltInHostAndSayWhereAMovedServicePoints) {
    // A moved service is listed as its built-in host, an arrow and the new host. The scheme and a
    // trailing slash are dropped, a port is kept unless it is 80 on http, and text that can't be
    // read as an address is shown whole.
    const struct {
        const char* key;
        const char* value;  // null: not in [Services]
        int service;
        const char* listName;
    } kCases[] = {
        {"IPicture", nullptr, kIPicture, "ipicture.ru"},
        {"IPicture", "http://127.0.0.1:52179/", kIPicture, "ipicture.ru → 127.0.0.1:52179"},
        {"Radikal", "http://127.0.0.1:80", kRadikal, "www.radikal.ru → 127.0.0.1"},
        {"HabrEffect", "https://img.example.net", kHabrEffect, "habreffect.ru → img.example.net"},
        {"FastPic", "https://img.example.net:8443", kFastPic, "fastpic.ru → img.example.net:8443"},
        // The sign-in host of ImageShack is not where it uploads.
        {"ImageShackLogin", "http://127.0.0.1:1", kImageShack, "load.imageshack.us"},
        {"ImageShackUpload", "http://load.imageshack.test:8002", kImageShack,
         "load.imageshack.us → load.imageshack.test:8002"},
        {"FastPic", "not an address", kFastPic, "fastpic.ru → not an address"},
        {"FastPic", "http://127.0.0.1:1", 5, ""},
    };
    for (const auto& c : kCases) {
        // New settings for each row, so a key set by an earlier row can't move a service in a
        // later one.
        FakeSettings settings;
        if (c.value != nullptr) {
            settings.services[c.key] = c.value;
        }
        // The value may be null, and streaming a null character pointer is undefined, hence the
        // replacement text.
        EXPECT_EQ(ServiceListName(settings, c.service), c.listName)
            << c.key << "=" << (c.value ? c.value : "(none)");
    }
    FakeSettings standIns;
    for (const char* key : {"IPicture", "Radikal", "HabrEffect", "FastPic"}) {
        // Ports come from the key lengths: 8 gives 50008 and 10 gives 50010, but Radikal and
        // FastPic both have 7 letters and share 50007. Their list names can therefore differ only
        // through the built-in hosts.
        standIns.services[key] = "http://127.0.0.1:" + std::to_string(std::strlen(key) + 50000);
    }
    std::set<std::string> names;
    for (int service = 0; service < kHostingServiceCount; ++service) {
        names.insert(ServiceListName(standIns, service));
    }
    // The set drops duplicates, so five entries mean that no two services share a name.
    EXPECT_EQ(names.size(), 5u);
}

// The rejected samples cover different rules. Decoded naively, C0 AF would give 0x2F, which fits
// in one byte; ED A0 80 would give 0xD800, a surrogate; F4 90 80 80 would give 0x110000, one past
// the highest code point.
TEST(Utf8, TellsWellFormedTextFromOtherBytes) {
    EXPECT_TRUE(IsValidUtf8("plain ascii"));
    EXPECT_TRUE(IsValidUtf8("Неверный логин"));
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xCD\xE5"));          // Windows-1251
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xD0"));              // cut short
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
}  // namespace tarmikon
