// The stand-in hosting services against requests written byte for byte as the program writes
// them: each service takes its client's upload and serves the picture back, sign-ins answer in
// the service's own words and encodings, session cookies mark uploads as signed in, requests
// that differ from the client's are refused with 4xx, and the fault modes do what they say.
// Links and refresh addresses are cut out with the program's own patterns and FirstGroup.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "capture/png_image.h"
#include "tools/raw_http.h"
#include "tools/standin_process.h"
#include "upload/services/first_group.h"

namespace tarmikon::testing {
namespace {

// The backslashes are single in the request; the host's JSON records show them doubled.
constexpr char kFileName[] = "C:\\Users\\Tester\\AppData\\Roaming\\Tarmikon\\temp~png.tk";
// In the raw requests these names appear in the Host field alone, since RawConnection goes to the
// loopback address whatever the name. Only the curl test needs them resolved.
constexpr char kSignInHost[] = "my.imageshack.test";
constexpr char kUploadHost[] = "load.imageshack.test";
// "Ошибка авторизации" and "Вход" in Windows-1251.
const std::string kIPictureError =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE0\xE2\xF2\xEE\xF0\xE8\xE7\xE0\xF6\xE8\xE8";
// The sign-in form must carry these four bytes; the same word in UTF-8 is refused with 400.
const std::string kButton1251 = "\xC2\xF5\xEE\xE4";
const std::string kRadikalError = "Неверный логин и/или пароль.";
// The group stops before ".html", so code that wants the address has to add the ending again.
const std::string kRefreshPattern = "Refresh: 0;url=(.*?)\\.html";

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as they are, which the picture and record comparisons need. A
    // file that cannot be opened reads as "".
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A real PNG file as the program writes it.
std::string MakePng(int width, int height) {
    DibImage bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = 24;
    bitmap.pixels.resize(bitmap.stride() * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
        // The pattern varies from byte to byte so that the picture has real content to compress
        // and compare. Byte 40 is 280 + 3 = 283, stored as 27.
        bitmap.pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
    }
    PngImage png;
    png.Assign(std::move(bitmap));
    // The process id keeps test processes that run at the same time from writing over each other's
    // file.
    const std::string path =
        ::testing::TempDir() + "standin_hosts_test_" + std::to_string(getpid()) + ".png";
    png.SaveToFile(path);
    std::string bytes = ReadFile(path);
    std::remove(path.c_str());
    return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A newline at the end of the text adds no empty last line, and an empty text gives no lines,
    // so the size of the result is the number of records.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The header lines of a reply joined as the program joins them.
std::string JoinedHeaders(const RawReply& reply) {
    std::string joined;
    // The separator has to be a colon and one space, because kRefreshPattern looks for "Refresh: "
    // in this text.
    for (const auto& [name, value] : reply.headers) {
        joined += name + ": " + value + "\r\n";
    }
    return joined;
}

// What the tests need to know to act as one service's client. With two_step set, the link is not
// in the upload reply but on a page which that reply's Refresh header names, and link_pattern is
// applied to that page.
struct ServiceCase {
    std::string service;
    std::string path;          // upload endpoint
    std::string link_pattern;  // the client's link pattern
    bool two_step;
};

// Tests pick entries by position (0 ipicture, 1 imageshack, 2 radikal, 3 habreffect, 4 fastpic),
// and the upload records are checked in this order too. A new or moved entry means changing those
// indexes.
const ServiceCase kServices[] = {
    {"ipicture", "/Upload/", R"p(size="85" value="(.*?)">)p", true},
    {"imageshack", "/", R"p(\[IMG\](.*?)\[/IMG\])p", false},
    {"radikal", "/action.aspx", R"p(<input type="hidden" id="url4res" value="(.*?)")p", false},
    {"habreffect", "/upload.php", R"p(readonly="readonly" value="(.*?)" />)p", false},
    {"fastpic", "/uploadmulti", R"p(size="85" value="(.*?)"></li>)p", true},
};

// The multipart form that the program's client of `service` sends.
Multipart ClientForm(const std::string& service, const std::string& png) {
    // The order of the parts matters as well as their content: the host refuses the same fields in
    // another order. A service name not listed here gets the fastpic form from the last branch.
    Multipart form;
    if (service == "ipicture") {
        form.Text("userfile", kFileName).Text("uploadtype", "1").Text("method", "file");
        form.File("file", kFileName, "image/png", png);
    } else if (service == "imageshack") {
        form.Text("uploadtype", "on").File("fileupload", kFileName, "image/png", png);
    } else if (service == "radikal") {
        // The empty field has to be sent: both leaving it out and giving it a value are answered
        // with 400.
        form.Text("upload", "yes").Text("GEO_POINT_ID", "");
        // This client's content type is "image" without a subtype; the host answers "image/png"
        // here with 415.
        form.File("attach", kFileName, "image", png);
    } else if (service == "habreffect") {
        form.File("file", kFileName, "image/png", png);
    } else {
        form.Text("uploading", "1").File("file[]", kFileName, "image/png", png);
    }
    return form;
}

// One host process serves the whole suite, so the tests share its faults, refresh form and request
// records. SetUp puts these three back to a known state before a test, whatever the test before it
// left behind.
class StandinHostsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        host_ = std::make_unique<StandinProcess>(std::vector<std::string>{
            "--account", "ipicture:ivan:secret", "--account", "imageshack:ivan:s3cret", "--account",
            "radikal:ivan:pass:with:colons", "--imageshack-signin-host", kSignInHost,
            "--imageshack-upload-host", kUploadHost});
        // The size returns in the upload records as "37x21", so a change here has to be made there
        // too.
        png_ = MakePng(37, 21);
    }
    static void TearDownTestSuite() { host_.reset(); }

    void SetUp() override {
        // An empty body removes the faults in force. The ASSERT ends the test at once if the host
        // does not answer, before its results could mislead.
        ASSERT_EQ(Control("faults", "").status, 200);
        ASSERT_EQ(Control("refresh", "absolute").status, 200);
        ASSERT_EQ(Control("requests/clear", "").status, 200);
    }

    static int Port(const std::string& service) { return host_->port(service); }
    static std::string Host(const std::string& service) {
        return "127.0.0.1:" + std::to_string(Port(service));
    }
    // The control paths are reached through one service's port but act on the whole process:
    // faults for the other services are set here as well. The reply to a setting repeats what is
    // now in force.
    static RawReply Control(const std::string& what, const std::string& body) {
        return Exchange(Port("fastpic"),
                        PostRequest("/__standin/" + what, Host("fastpic"), "text/plain", body));
    }
    // One JSON record per line, oldest first. Control requests, this one included, leave no
    // record, and the tests that expect an exact number of records depend on that.
    static std::vector<std::string> Records() {
        return Lines(
            Exchange(Port("ipicture"), GetRequest("/__standin/requests", Host("ipicture"))).body);
    }

    // Sends the client's own form to the service's port. A given host changes the Host field and
    // nothing else, which lets the ImageShack tests address either host name at the same port.
    static RawReply Upload(const ServiceCase& c, const std::string& cookie = "",
                           std::string host = "") {
        const Multipart form = ClientForm(c.service, png_);
        return Exchange(Port(c.service), PostRequest(c.path, host.empty() ? Host(c.service) : host,
                                                     form.ContentType(), form.Body(), cookie));
    }

    // The link the program's client would take from an upload reply: from the reply itself, or
    // from the image page that the reply's Refresh header names (resolved as the client does).
    static std::string LinkOf(const ServiceCase& c, const RawReply& reply) {
        if (!c.two_step) {
            return FirstGroup(c.link_pattern, reply.body);
        }
        // The pattern takes the address without its ending, so ".html" is put back before the page
        // is asked for.
        const std::string address = FirstGroup(kRefreshPattern, JoinedHeaders(reply)) + ".html";
        std::string path = address;
        const std::string absolute = "http://" + Host(c.service);
        // rfind with position 0 tests whether the address starts with the service's own origin.
        // Cutting that off leaves the rooted path that GetRequest needs.
        if (address.rfind(absolute, 0) == 0) {
            path = address.substr(absolute.size());
        } else if (address.front() != '/') {
            // A relative address is resolved against the folder of the upload path. With
            // "view/a.html", "/Upload/" gives "/Upload/view/a.html" and "/uploadmulti" gives
            // "/view/a.html".
            path = c.path.substr(0, c.path.rfind('/') + 1) + address;
        }
        const RawReply page = Exchange(Port(c.service), GetRequest(path, Host(c.service)));
        // An ASSERT cannot be used in a function that returns a value, so a bad status is noted
        // here and the search for the link goes on.
        EXPECT_EQ(page.status, 200) << path;
        return FirstGroup(c.link_pattern, page.body);
    }

    // GET of a link "http://host/path" on the service's port.
    static RawReply Fetch(const std::string& service, const std::string& link) {
        const std::string rest = link.substr(std::string("http://").size());
        const std::size_t slash = rest.find('/');
        return Exchange(Port(service), GetRequest(rest.substr(slash), rest.substr(0, slash)));
    }

    // Static because SetUpTestSuite fills them before a fixture object exists, and gtest makes a
    // new object for each test.
    static std::unique_ptr<StandinProcess> host_;
    static std::string png_;
};

std::unique_ptr<StandinProcess> StandinHostsTest::host_;
std::string StandinHostsTest::png_;

// Takes the whole way of a client for each service: upload, find the link, fetch the picture.
// Afterwards it checks what the host wrote down about the uploads.
TEST_F(StandinHostsTest, TakesEachClientsUploadAndServesThePictureBack) {
    for (const ServiceCase& c : kServices) {
        SCOPED_TRACE(c.service);
        const RawReply reply = Upload(c);
        ASSERT_EQ(reply.status, 200) << reply.body;
        const std::string link = LinkOf(c, reply);
        // An ASSERT, since Fetch cuts the link up by position and needs this form.
        ASSERT_EQ(link.rfind("http://" + Host(c.service) + "/", 0), 0u) << link;
        const RawReply picture = Fetch(c.service, link);
        EXPECT_EQ(picture.status, 200);
        EXPECT_EQ(picture.Header("Content-Type"), "image/png");
        // Compared inside EXPECT_TRUE so that a difference does not print two binary files.
        EXPECT_TRUE(picture.body == png_) << "the picture differs from the upload";
    }
    // What the host recorded of the uploads: fields in order, the decoded PNG, the link.
    std::vector<std::string> uploads;
    // The page and picture requests are recorded too, so the upload lines are picked out by their
    // stage.
    for (const std::string& line : Records()) {
        if (line.find("\"stage\":\"upload\"") != std::string::npos) {
            uploads.push_back(line);
        }
    }
    // One upload for each entry of kServices, in its order, which makes uploads[2] the radikal
    // one.
    ASSERT_EQ(uploads.size(), 5u);
    // A text part has null for its file name and content type, while its size, checksum and value
    // are recorded.
    EXPECT_NE(uploads[2].find("\"parts\":[{\"name\":\"upload\",\"filename\":null,\"content_type\":"
                              "null,\"size\":3,\"crc32\":\"75e735a9\",\"value\":\"yes\""),
              std::string::npos)
        << uploads[2];
    // The empty field must be listed with size 0, not dropped.
    EXPECT_NE(uploads[2].find("{\"name\":\"GEO_POINT_ID\",\"filename\":null,\"content_type\":null,"
                              "\"size\":0,"),
              std::string::npos);
    // Four backslashes in this literal are two in the JSON text and one in the file name that was
    // sent.
    EXPECT_NE(uploads[2].find("\"name\":\"attach\",\"filename\":\"C:\\\\Users\\\\Tester\\\\AppData"
                              "\\\\Roaming\\\\Tarmikon\\\\temp~png.tk\",\"content_type\":\"image\","
                              "\"size\":" +
                              std::to_string(png_.size())),
              std::string::npos)
        << uploads[2];
    for (const std::string& upload : uploads) {
        EXPECT_NE(upload.find("\"png\":\"37x21\""), std::string::npos) << upload;
        EXPECT_NE(upload.find("\"verdict\":\"accepted\""), std::string::npos) << upload;
        EXPECT_NE(upload.find("\"method\":\"POST\",\"target\":"), std::string::npos) << upload;
        // PostRequest writes HTTP/1.0 in its request line, and the host records the version it
        // received.
        EXPECT_NE(upload.find("\"version\":\"HTTP/1.0\""), std::string::npos) << upload;
        EXPECT_NE(upload.find("\"link\":\"http://127.0.0.1:"), std::string::npos) << upload;
    }
}

// The same page address is announced as a full address, as a path from the root and as a path
// relative to the upload address. LinkOf has to reach the picture from all three.
TEST_F(StandinHostsTest, NamesTheImagePageInEachRefreshForm) {
    // The relative form starts alike for both services, because their upload paths lie in
    // different folders: "view/" means "/Upload/view/" for ipicture and "/view/" for fastpic.
    const struct {
        std::string form;
        std::string ipicture_start;
        std::string fastpic_start;
    } forms[] = {
        {"absolute", "0;url=http://" + Host("ipicture") + "/Upload/view/",
         "0;url=http://" + Host("fastpic") + "/view/"},
        {"rooted", "0;url=/Upload/view/", "0;url=/view/"},
        {"relative", "0;url=view/", "0;url=view/"},
    };
    for (const auto& form : forms) {
        ASSERT_EQ(Control("refresh", form.form).body, form.form + "\n");
        // The two entries with two_step set, whose upload replies carry a Refresh header.
        for (const ServiceCase& c : {kServices[0], kServices[4]}) {
            SCOPED_TRACE(c.service + " " + form.form);
            const RawReply reply = Upload(c);
            ASSERT_EQ(reply.status, 200);
            const std::string refresh = reply.Header("Refresh");
            EXPECT_EQ(refresh.rfind(
                          c.service == "ipicture" ? form.ipicture_start : form.fastpic_start, 0),
                      0u)
                << refresh;
            // The five characters of ".html", without which kRefreshPattern would not match.
            EXPECT_EQ(refresh.substr(refresh.size() - 5), ".html");
            const std::string link = LinkOf(c, reply);
            EXPECT_TRUE(Fetch(c.service, link).body == png_) << link;
        }
    }
}

// A request differing from the client's in one way, and the 4xx it must get.
struct Deviation {
    std::string service;
    std::string what;
    // Called by the test with the service's address and the picture, so the table itself holds
    // neither.
    std::function<std::string(const std::string& host, const std::string& png)> request;
    int status;
};

std::string MultipartPost(const std::string& path, const std::string& host, const Multipart& form,
                          const std::string& cookie = "") {
    return PostRequest(path, host, form.ContentType(), form.Body(), cookie);
}

// The table of wrong requests. The three helpers below build most entries: a changed ipicture
// form, a changed form for a given path, and the unchanged client form sent to another path or
// with a cookie. Wrong fields expect 400, a wrong content type or picture 415, a wrong method 405,
// an unknown path 404 and an unknown session 403.
std::vector<Deviation> Deviations() {
    const auto ipicture = [](std::function<void(Multipart&, const std::string&)> build) {
        // build is captured by value because the returned function is called after this helper's
        // parameter is gone.
        return [build](const std::string& host, const std::string& png) {
            Multipart form;
            build(form, png);
            return MultipartPost("/Upload/", host, form);
        };
    };
    const auto upload = [](const std::string& path,
                           std::function<void(Multipart&, const std::string&)> build) {
        return [path, build](const std::string& host, const std::string& png) {
            Multipart form;
            build(form, png);
            return MultipartPost(path, host, form);
        };
    };
    const auto client_form = [](const std::string& service, const std::string& path,
                                const std::string& cookie) {
        // The form stays the client's own, so the refusal must come from the path or the cookie.
        return [service, path, cookie](const std::string& host, const std::string& png) {
            return MultipartPost(path, host, ClientForm(service, png), cookie);
        };
    };
    return {
        {"ipicture", "a field renamed", ipicture([](Multipart& f, const std::string& png) {
             f.Text("user_file", kFileName).Text("uploadtype", "1").Text("method", "file");
             f.File("file", kFileName, "image/png", png);
         }),
         400},
        {"ipicture", "two fields swapped", ipicture([](Multipart& f, const std::string& png) {
             // Names and values are all right here; just the order of the first two is changed.
             f.Text("uploadtype", "1").Text("userfile", kFileName).Text("method", "file");
             f.File("file", kFileName, "image/png", png);
         }),
         400},
        {"ipicture", "the file part missing", ipicture([](Multipart& f, const std::string&) {
             f.Text("userfile", kFileName).Text("uploadtype", "1").Text("method", "file");
         }),
         400},
        {"ipicture", "a field too many", ipicture([](Multipart& f, const std::string& png) {
             f.Text("userfile", kFileName).Text("uploadtype", "1").Text("method", "file");
             f.File("file", kFileName, "image/png", png).Text("submit", "1");
         }),
         400},
        {"ipicture", "another fixed value", ipicture([](Multipart& f, const std::string& png) {
             f.Text("userfile", kFileName).Text("uploadtype", "2").Text("method", "file");
             f.File("file", kFileName, "image/png", png);
         }),
         400},
        {"ipicture", "userfile not the file's path",
         ipicture([](Multipart& f, const std::string& png) {
             // The text field has to repeat the file part's file name in full; the bare name
             // without the folders is refused.
             f.Text("userfile", "temp~png.tk").Text("uploadtype", "1").Text("method", "file");
             f.File("file", kFileName, "image/png", png);
         }),
         400},
        {"ipicture", "a file without file name", ipicture([](Multipart& f, const std::string& png) {
             f.Text("userfile", kFileName).Text("uploadtype", "1").Text("method", "file");
             // The part still has a filename attribute, but an empty one.
             f.File("file", "", "image/png", png);
         }),
         400},
        {"ipicture", "another content type", ipicture([](Multipart& f, const std::string& png) {
             f.Text("userfile", kFileName).Text("uploadtype", "1").Text("method", "file");
             f.File("file", kFileName, "image/jpeg", png);
         }),
         415},
        {"ipicture", "not a PNG", ipicture([](Multipart& f, const std::string&) {
             f.Text("userfile", kFileName).Text("uploadtype", "1").Text("method", "file");
             f.File("file", kFileName, "image/png", "GIF89a\x01\x00\x01\x00");
         }),
         415},
        {"ipicture", "a PNG cut short", ipicture([](Multipart& f, const std::string& png) {
             f.Text("userfile", kFileName).Text("uploadtype", "1").Text("method", "file");
             // A PNG ends with the 12 bytes of its IEND chunk. Cutting 30 bytes removes that and
             // the 18 bytes before it, while the signature and the size at the start stay intact.
             f.File("file", kFileName, "image/png", png.substr(0, png.size() - 30));
         }),
         415},
        {"ipicture", "a PNG with damaged image data",
         ipicture([](Multipart& f, const std::string& png) {
             std::string bad = png;
             // Offset 20 skips the four letters of the chunk name and 16 bytes of its data. XOR
             // with a value other than zero is sure to change the byte, and the file's length and
             // chunk layout stay as they were, so the host has to check the data itself.
             bad[bad.find("IDAT") + 20] ^= 0x55;
             f.Text("userfile", kFileName).Text("uploadtype", "1").Text("method", "file");
             f.File("file", kFileName, "image/png", bad);
         }),
         415},
        {"ipicture", "a url-encoded form",
         [](const std::string& host, const std::string&) {
             // The form lacks fields as well, which alone would give 400. The expected 415 shows
             // that the content type is judged before the fields.
             return PostRequest("/Upload/", host, "application/x-www-form-urlencoded",
                                UrlEncoded({{"userfile", kFileName}}));
         },
         415},
        {"ipicture", "a GET",
         [](const std::string& host, const std::string&) { return GetRequest("/Upload/", host); },
         405},
        {"ipicture", "another path", client_form("ipicture", "/upload/", ""), 404},
        {"ipicture", "a session cookie of no sign-in",
         client_form("ipicture", "/Upload/", "PHPSESSID=0123456789abcdef"), 403},
        {"imageshack", "the file field named file",
         upload("/",
                [](Multipart& f, const std::string& png) {
                    f.Text("uploadtype", "on").File("file", kFileName, "image/png", png);
                }),
         400},
        {"imageshack", "the content type image",
         upload("/",
                [](Multipart& f, const std::string& png) {
                    // "image" is what radikal's client sends; here the host wants "image/png".
                    f.Text("uploadtype", "on").File("fileupload", kFileName, "image", png);
                }),
         415},
        {"imageshack", "one of the three cookies", client_form("imageshack", "/", "myid=7301"),
         403},
        {"radikal", "the content type image/png",
         upload("/action.aspx",
                [](Multipart& f, const std::string& png) {
                    f.Text("upload", "yes").Text("GEO_POINT_ID", "");
                    f.File("attach", kFileName, "image/png", png);
                }),
         415},
        {"radikal", "GEO_POINT_ID left out",
         upload("/action.aspx",
                [](Multipart& f, const std::string& png) {
                    f.Text("upload", "yes").File("attach", kFileName, "image", png);
                }),
         400},
        {"radikal", "GEO_POINT_ID not empty",
         upload("/action.aspx",
                [](Multipart& f, const std::string& png) {
                    f.Text("upload", "yes").Text("GEO_POINT_ID", "0");
                    f.File("attach", kFileName, "image", png);
                }),
         400},
        {"habreffect", "a text field instead of the file",
         upload("/upload.php", [](Multipart& f, const std::string&) { f.Text("file", kFileName); }),
         400},
        {"fastpic", "the file field without brackets",
         upload("/uploadmulti",
                [](Multipart& f, const std::string& png) {
                    // The field name includes the brackets: "file[]" is accepted and "file" is
                    // not.
                    f.Text("uploading", "1").File("file", kFileName, "image/png", png);
                }),
         400},
        {"ipicture", "a sign-in field renamed",
         [](const std::string& host, const std::string&) {
             // The login field is called "login"; the values are those of a real account, so the
             // name alone causes the refusal.
             return PostRequest("/User/Login_Check/", host, "application/x-www-form-urlencoded",
                                UrlEncoded({{"user", "ivan"}, {"pwd", "secret"}}));
         },
         400},
        {"ipicture", "a sign-in as multipart",
         [](const std::string& host, const std::string&) {
             Multipart form;
             // Both fields are right and only the encoding of the form differs, hence 415 and not
             // 400.
             form.Text("login", "ivan").Text("pwd", "secret");
             return MultipartPost("/User/Login_Check/", host, form);
         },
         415},
        {"imageshack", "a sign-in in another format",
         [](const std::string& host, const std::string&) {
             return PostRequest(
                 "/auth.php", host, "application/x-www-form-urlencoded",
                 UrlEncoded({{"username", "ivan"}, {"password", "s3cret"}, {"format", "xml"}}));
         },
         400},
        {"radikal", "the button caption in UTF-8",
         [](const std::string& host, const std::string&) {
             // The password "x" is wrong too, but a wrong password is answered with status 200 and
             // an error text. The expected 400 therefore comes from the check of the form.
             Multipart form;
             form.Text("postpass", "yes").Text("username", "ivan").Text("upassword", "x");
             // In UTF-8 the caption takes eight bytes, against the four of kButton1251.
             form.Text("ButtonOK", "Вход").Text("rurl", "http://" + host + "/default.aspx");
             return MultipartPost("/REGISTER/PageLogin.aspx", host, form);
         },
         400},
        {"radikal", "a return address on another host",
         [](const std::string& host, const std::string&) {
             Multipart form;
             form.Text("postpass", "yes").Text("username", "ivan").Text("upassword", "x");
             // The return address has to be on the host that the request was sent to.
             form.Text("ButtonOK", kButton1251).Text("rurl", "http://evil.test/default.aspx");
             return MultipartPost("/REGISTER/PageLogin.aspx", host, form);
         },
         400},
    };
}

// Sends the requests of Deviations() one at a time and checks both sides of a refusal: the status
// and heading the client gets, and the record the host keeps.
TEST_F(StandinHostsTest, RefusesRequestsThatDifferFromTheClients) {
    for (const Deviation& d : Deviations()) {
        SCOPED_TRACE(d.service + ": " + d.what);
        // Cleared inside the loop, so the single record expected below belongs to this request.
        ASSERT_EQ(Control("requests/clear", "").status, 200);
        const RawReply reply = Exchange(Port(d.service), d.request(Host(d.service), png_));
        EXPECT_EQ(reply.status, d.status) << reply.body;
        EXPECT_NE(reply.body.find("<h1>" + std::to_string(d.status)), std::string::npos)
            << reply.body;
        const std::vector<std::string> records = Records();
        ASSERT_EQ(records.size(), 1u);
        // The verdict goes on with the reason for the refusal, so just its start is compared.
        EXPECT_NE(records[0].find("\"verdict\":\"rejected: "), std::string::npos) << records[0];
        EXPECT_NE(records[0].find("\"link\":null"), std::string::npos) << records[0];
    }
}

// Signs in to the three services with a right and a wrong password. The wrong ones are answered
// with status 200 as well, so a client has to read the body or the cookies to tell them apart.
TEST_F(StandinHostsTest, SignInsAnswerInTheServicesOwnWords) {
    const auto ipicture = [&](const std::string& password) {
        return Exchange(
            Port("ipicture"),
            PostRequest("/User/Login_Check/", Host("ipicture"), "application/x-www-form-urlencoded",
                        UrlEncoded({{"login", "ivan"}, {"pwd", password}})));
    };
    const RawReply ipicture_ok = ipicture("secret");
    EXPECT_EQ(ipicture_ok.status, 200);
    EXPECT_EQ(ipicture_ok.body.find(kIPictureError), std::string::npos);
    EXPECT_EQ(ipicture_ok.Header("Set-Cookie").rfind("PHPSESSID=", 0), 0u);
    // Differs from the right password in the case of one letter.
    const RawReply ipicture_bad = ipicture("Secret");
    EXPECT_EQ(ipicture_bad.status, 200);
    EXPECT_NE(ipicture_bad.body.find(kIPictureError), std::string::npos);
    // A refused sign-in must not hand out a session.
    EXPECT_TRUE(ipicture_bad.Headers("Set-Cookie").empty());

    // The Host field names the sign-in host with the port added, as the host serves this endpoint
    // under that name alone.
    const auto imageshack = [&](const std::string& password) {
        return Exchange(
            Port("imageshack"),
            PostRequest(
                "/auth.php", std::string(kSignInHost) + ":" + std::to_string(Port("imageshack")),
                "application/x-www-form-urlencoded",
                UrlEncoded({{"username", "ivan"}, {"password", password}, {"format", "json"}})));
    };
    const RawReply shack_ok = imageshack("s3cret");
    EXPECT_NE(shack_ok.body.find("true"), std::string::npos) << shack_ok.body;
    // The patterns take the three values out of the reply from which the client builds its
    // cookies.
    EXPECT_EQ(FirstGroup("id:(.*?),", shack_ok.body), "7301");
    EXPECT_EQ(FirstGroup("myimages:'(.*?)'", shack_ok.body).size(), 20u);
    EXPECT_EQ(FirstGroup("username:'(.*?)'", shack_ok.body), "ivan");
    const RawReply shack_bad = imageshack("wrong");
    EXPECT_EQ(shack_bad.status, 200);
    // The word "true" marks success, so it must not occur anywhere in a refusal.
    EXPECT_EQ(shack_bad.body.find("true"), std::string::npos) << shack_bad.body;
    // FirstGroup returns "" when the pattern is not found.
    EXPECT_EQ(FirstGroup("id:(.*?),", shack_bad.body), "");
    EXPECT_EQ(FirstGroup("username:'(.*?)'", shack_bad.body), "");

    const auto radikal = [&](const std::string& password) {
        Multipart form;
        form.Text("postpass", "yes").Text("username", "ivan").Text("upassword", password);
        form.Text("ButtonOK", kButton1251)
            .Text("rurl", "http://" + Host("radikal") + "/default.aspx");
        return Exchange(Port("radikal"),
                        MultipartPost("/REGISTER/PageLogin.aspx", Host("radikal"), form));
    };
    // The colons belong to the password. Were the account split at each of them, this sign-in
    // would fail and the one with "pass" below would succeed.
    const RawReply radikal_ok = radikal("pass:with:colons");
    // Success is a redirect to the address sent as "rurl"; Exchange does not follow it, so the
    // cookies can be read from this reply.
    EXPECT_EQ(radikal_ok.status, 302);
    EXPECT_EQ(radikal_ok.Header("Location"), "http://" + Host("radikal") + "/default.aspx");
    const std::vector<std::string> cookies = radikal_ok.Headers("Set-Cookie");
    // An ASSERT, because cookies[0] is read next.
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].rfind(".ASPXAUTH=", 0), 0u);
    const RawReply radikal_bad = radikal("pass");
    EXPECT_EQ(radikal_bad.status, 200);
    EXPECT_NE(radikal_bad.body.find(kRadikalError), std::string::npos);
    EXPECT_TRUE(radikal_bad.Headers("Set-Cookie").empty());
}

// The cookie pair "name=value" of a Set-Cookie value.
std::string CookiePair(const std::string& set_cookie) {
    // "PHPSESSID=ab12; path=/" gives "PHPSESSID=ab12". A value without a semicolon is returned
    // whole, as substr accepts npos for the length.
    return set_cookie.substr(0, set_cookie.find(';'));
}

// Signs in to each service that has accounts, uploads with the session it gave and reads the
// account name back from the records. The order of the uploads matters, since the records are
// checked by position at the end.
TEST_F(StandinHostsTest, SessionCookiesMarkUploadsAsSignedIn) {
    const RawReply ipicture =
        Exchange(Port("ipicture"), PostRequest("/User/Login_Check/", Host("ipicture"),
                                               "application/x-www-form-urlencoded",
                                               UrlEncoded({{"login", "ivan"}, {"pwd", "secret"}})));
    EXPECT_EQ(Upload(kServices[0], CookiePair(ipicture.Header("Set-Cookie"))).status, 200);

    Multipart form;
    form.Text("postpass", "yes").Text("username", "ivan").Text("upassword", "pass:with:colons");
    form.Text("ButtonOK", kButton1251).Text("rurl", "http://" + Host("radikal") + "/default.aspx");
    const RawReply radikal =
        Exchange(Port("radikal"), MultipartPost("/REGISTER/PageLogin.aspx", Host("radikal"), form));
    // Both cookies go back in a single Cookie field, joined by a semicolon and a space.
    const std::string radikal_cookies = CookiePair(radikal.Headers("Set-Cookie")[0]) + "; " +
                                        CookiePair(radikal.Headers("Set-Cookie")[1]);
    // The greeting on the default page shows that the cookies count there too.
    EXPECT_NE(
        Exchange(Port("radikal"), GetRequest("/default.aspx", Host("radikal"), radikal_cookies))
            .body.find("Добро пожаловать"),
        std::string::npos);
    EXPECT_EQ(Upload(kServices[2], radikal_cookies).status, 200);

    // ImageShack: the program builds the three cookies from the sign-in reply and sends them to
    // the upload host, a host of the same domain.
    const std::string port = ":" + std::to_string(Port("imageshack"));
    const RawReply shack = Exchange(
        Port("imageshack"),
        PostRequest(
            "/auth.php", kSignInHost + port, "application/x-www-form-urlencoded",
            UrlEncoded({{"username", "ivan"}, {"password", "s3cret"}, {"format", "json"}})));
    // Gives "myid=7301; myimages=KEY; isUSER=ivan", where KEY stands for the 20 characters of this
    // sign-in's reply.
    const std::string shack_cookies = "myid=" + FirstGroup("id:(.*?),", shack.body) +
                                      "; myimages=" + FirstGroup("myimages:'(.*?)'", shack.body) +
                                      "; isUSER=" + FirstGroup("username:'(.*?)'", shack.body);
    const RawReply shack_upload = Upload(kServices[1], shack_cookies, kUploadHost + port);
    EXPECT_EQ(shack_upload.status, 200) << shack_upload.body;
    const std::string link = FirstGroup(kServices[1].link_pattern, shack_upload.body);
    // The link carries the name and port from the upload's Host field, not the loopback address.
    EXPECT_EQ(link.rfind("http://" + std::string(kUploadHost) + port + "/img/", 0), 0u) << link;
    EXPECT_TRUE(Fetch("imageshack", link).body == png_);
    // Each host serves only its own endpoints.
    EXPECT_EQ(Upload(kServices[1], shack_cookies, kSignInHost + port).status, 404);
    EXPECT_EQ(Upload(kServices[1], shack_cookies, "other.test" + port).status, 404);
    // A key that no sign-in handed out is refused.
    EXPECT_EQ(Upload(kServices[1], "myid=7301; myimages=0123456789abcdef0123; isUSER=ivan",
                     kUploadHost + port)
                  .status,
              403);

    // These are, in the order sent, the ipicture, radikal and ImageShack uploads and last the one
    // with the made-up key.
    std::vector<std::string> signed_in;
    for (const std::string& line : Records()) {
        if (line.find("\"stage\":\"upload\"") != std::string::npos) {
            signed_in.push_back(line);
        }
    }
    ASSERT_EQ(signed_in.size(), 4u);  // the two requests to the wrong hosts found no endpoint
    for (const std::size_t i : {0u, 1u, 2u}) {
        EXPECT_NE(signed_in[i].find("\"signed_in_as\":\"ivan\""), std::string::npos)
            << signed_in[i];
    }
    // The refused upload is recorded as well, but a user name in its cookies is not enough to make
    // it signed in.
    EXPECT_NE(signed_in[3].find("\"signed_in_as\":null"), std::string::npos) << signed_in[3];
    // The record lists the cookies as pairs of name and value.
    EXPECT_NE(signed_in[2].find("[\"isUSER\",\"ivan\"]"), std::string::npos) << signed_in[2];
}

// A fault set at run time, a request it applies to, and what the reply must show.
struct FaultCase {
    // A mode, with "=value" where it needs one, and after "@" an optional target: a service, a
    // stage such as "upload", or both as in "ipicture.page".
    std::string fault;
    std::string service;
    std::function<void(const RawReply&, const ServiceCase&)> check;
    // With the default of zero the time check in the loop holds for any reply.
    std::chrono::milliseconds heldAtLeast{0};  // how long the reply must be held back
};

// Sets one fault after another on the running host, uploads to the service it concerns and looks
// at the reply. Setting a fault replaces the one before, so the cases do not add up.
TEST_F(StandinHostsTest, FaultModesSwitchedAtRunTime) {
    const FaultCase cases[] = {
        {"no-link", "habreffect",
         [](const RawReply& reply, const ServiceCase& c) {
             EXPECT_EQ(reply.status, 200);
             EXPECT_EQ(FirstGroup(c.link_pattern, reply.body), "");
         }},
        {"no-link@ipicture.page", "ipicture",
         [](const RawReply& reply, const ServiceCase& c) {
             EXPECT_EQ(reply.status, 200);
             // The fault is limited to the image page: the upload reply still has its Refresh
             // header, and LinkOf follows it to a page without a link.
             EXPECT_EQ(LinkOf(c, reply), "");
         }},
        {"no-refresh@fastpic", "fastpic",
         [](const RawReply& reply, const ServiceCase&) {
             EXPECT_EQ(reply.status, 200);
             EXPECT_EQ(FirstGroup(kRefreshPattern, JoinedHeaders(reply)), "");
         }},
        {"status=503@upload", "radikal",
         [](const RawReply& reply, const ServiceCase&) {
             // The target is a stage without a service, so it covers the upload to radikal.
             EXPECT_EQ(reply.status, 503);
             EXPECT_NE(reply.body.find("<h1>503"), std::string::npos);
         }},
        {"redirect-loop@imageshack", "imageshack",
         [](const RawReply& reply, const ServiceCase& c) {
             EXPECT_EQ(reply.status, 302);
             // The redirect points back to the upload address itself. The raw reader does not
             // follow redirects, so one reply is enough to see it.
             EXPECT_EQ(reply.Header("Location"), "http://" + Host(c.service) + c.path);
         }},
        {"close@upload", "fastpic",
         [](const RawReply& reply, const ServiceCase&) {
             EXPECT_EQ(reply.status, 200);
             // The header arrives whole and the connection ends before the announced body does,
             // which is what ReadReply reports as not complete.
             EXPECT_FALSE(reply.complete);
         }},
        {"delay=500@upload", "habreffect",
         [](const RawReply& reply, const ServiceCase& c) {
             EXPECT_EQ(reply.status, 200);
             // After the wait the reply is an ordinary one with its link.
             EXPECT_NE(FirstGroup(c.link_pattern, reply.body), "");
         },
         std::chrono::milliseconds(500)},
    };
    for (const FaultCase& f : cases) {
        SCOPED_TRACE(f.fault);
        ASSERT_EQ(Control("faults", f.fault + "\n").body, f.fault + "\n");
        for (const ServiceCase& c : kServices) {
            if (c.service == f.service) {
                // The time is taken before the connection is opened, so the measured span includes
                // the whole hold. The steady clock is not moved by changes of the system time.
                const auto sent = std::chrono::steady_clock::now();
                const RawReply reply = Upload(c);
                EXPECT_GE(std::chrono::steady_clock::now() - sent, f.heldAtLeast);
                f.check(reply, c);
            }
        }
        const std::vector<std::string> records = Records();
        ASSERT_FALSE(records.empty());
        EXPECT_NE(records.back().find("\"fault\":[\"" + f.fault + "\"]"), std::string::npos)
            << records.back();
    }
    // With the faults removed the same process serves a normal upload again.
    ASSERT_EQ(Control("faults", "").body, "");
    EXPECT_EQ(Upload(kServices[2]).status, 200);

    // Refused sign-ins, whatever the credentials.
    ASSERT_EQ(Control("faults", "refuse-signin@ipicture").status, 200);
    // These credentials are accepted in the other tests, so the error text can come only from the
    // fault.
    const RawReply refused =
        Exchange(Port("ipicture"), PostRequest("/User/Login_Check/", Host("ipicture"),
                                               "application/x-www-form-urlencoded",
                                               UrlEncoded({{"login", "ivan"}, {"pwd", "secret"}})));
    EXPECT_NE(refused.body.find(kIPictureError), std::string::npos);

    // An unknown target and a status that is no number are refused when they are set.
    EXPECT_EQ(Control("faults", "hang@nowhere").status, 400);
    EXPECT_EQ(Control("faults", "status=abc").status, 400);
}

// A reply that never comes: the host records the request and holds the reply until the faults
// change.
TEST_F(StandinHostsTest, HeldReplyComesWhenTheFaultIsLifted) {
    ASSERT_EQ(Control("faults", "hang@habreffect.upload").status, 200);
    const Multipart form = ClientForm("habreffect", png_);
    // Exchange would wait for the reply. Here the connection has to stay open while other requests
    // look at the records and lift the fault.
    RawConnection connection(Port("habreffect"));
    connection.Send(
        PostRequest("/upload.php", Host("habreffect"), form.ContentType(), form.Body()));
    // Once the request is recorded its reply has been decided, and is held back.
    for (int i = 0; i < 3000 && Records().empty(); ++i) {
        // 3000 rounds of 10 ms allow at least 30 seconds for the record to appear; the ASSERT
        // below fails the test if it has not.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Records().size(), 1u);
    // Not even the start of a header may come within 100 ms.
    EXPECT_FALSE(connection.HasData(100));
    // Sent on a connection of its own, so the host must answer it while the other reply is held.
    ASSERT_EQ(Control("faults", "").status, 200);
    const RawReply reply = connection.ReadReply();
    EXPECT_EQ(reply.status, 200);
    // The reply held back is the full upload reply and has its link.
    EXPECT_NE(FirstGroup(kServices[3].link_pattern, reply.body), "");
}

// The two ImageShack host names reach the one stand-in host in a private mount namespace with a
// hosts file of its own; outside it, the machine's name resolution is untouched.
TEST_F(StandinHostsTest, ImageShackHostNamesResolveInAPrivateNamespace) {
    // TARMIKON_SOURCE_DIR has to be set in the test's environment, since the string is built from
    // it without a check.
    const std::string script = std::string(std::getenv("TARMIKON_SOURCE_DIR")) +
                               "/tools/standin_hosts/with-loopback-hosts.sh";
    const std::string port = ":" + std::to_string(Port("imageshack"));
    // The script takes the names as one argument joined by a comma, followed by the command it is
    // to run.
    const std::string names = std::string(kSignInHost) + "," + kUploadHost;
    const auto curl_status = [&](const std::string& host, const std::string& path) {
        // The body goes to /dev/null and the status code is all that curl prints, so the output
        // can be compared whole. The -d option makes the request a POST, and curl exits with 0 for
        // a 404 too.
        std::string output;
        EXPECT_EQ(
            RunToEnd("/bin/bash",
                     {script, names, "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-d",
                      "username=ivan&password=s3cret&format=json", "http://" + host + port + path},
                     &output),
            0)
            << output;
        return output;
    };
    EXPECT_EQ(curl_status(kSignInHost, "/auth.php"), "200");
    // The same sign-in under the upload host's name finds no endpoint, so the two names really
    // arrive as different hosts.
    EXPECT_EQ(curl_status(kUploadHost, "/auth.php"), "404");
    EXPECT_EQ(ReadFile("/etc/hosts").find(kSignInHost), std::string::npos);
    const std::vector<std::string> records = Records();
    // The request answered with 404 is recorded as well.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("\"host\":\"" + std::string(kSignInHost) + port + "\""),
              std::string::npos)
        << records[0];
}

// sin_port is left at zero, so bind lets the system choose a port and getsockname reads back which
// one it was. The socket is closed before returning so that the host can bind the same port.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // getsockname reads the size of the buffer from this variable and writes the size used into
    // it.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Gives at the start what the other tests set through the control paths, and checks each option by
// its effect on one fastpic upload.
TEST(StandinHostsStart, TakesPortsFaultsRefreshFormAndRecordFileFromTheCommandLine) {
    const std::string record =
        ::testing::TempDir() + "standin_records_" + std::to_string(getpid()) + ".jsonl";
    const int port = FreePort();
    const std::string png = MakePng(5, 4);
    {
        // Options are given both as two arguments and in the form "--refresh=relative". The host
        // lives in this inner block, so it is gone before its record file is removed.
        StandinProcess host({"--port", "fastpic=" + std::to_string(port), "--refresh=relative",
                             "--fault", "no-link@fastpic.page", "--record", record});
        ASSERT_EQ(host.port("fastpic"), port);
        const std::string address = "127.0.0.1:" + std::to_string(port);
        const Multipart form = ClientForm("fastpic", png);
        const RawReply reply =
            Exchange(port, PostRequest("/uploadmulti", address, form.ContentType(), form.Body()));
        EXPECT_EQ(reply.Header("Refresh").rfind("0;url=view/", 0), 0u);
        // The upload endpoint lies in the root folder, so the relative "view/a.html" becomes
        // "/view/a.html".
        const std::string page = "/" + FirstGroup(kRefreshPattern, JoinedHeaders(reply)) + ".html";
        // The fault concerns the page alone, which is why the Refresh header above was still
        // there.
        EXPECT_EQ(
            FirstGroup(kServices[4].link_pattern, Exchange(port, GetRequest(page, address)).body),
            "");
        const std::string served = Exchange(port, GetRequest("/__standin/requests", address)).body;
        // The upload and the page; the request for the records is not among them.
        EXPECT_EQ(Lines(served).size(), 2u);
        // The file is read while the host is still running, so the records must already have been
        // written to it, in the same form as they are served.
        EXPECT_EQ(ReadFile(record), served);
    }
    std::remove(record.c_str());
}

// Each bad option must end the program with exit code 2 and a message that names the trouble. Some
// entries are well formed and fail by their meaning: "fastpic:a:b" has the three parts, but
// fastpic is not a service that takes an account.
TEST(StandinHostsStart, RefusesABadCommandLine) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--fault", "explode"}, "unknown mode"},
        {{"--fault", "status=200x"}, "not a number"},
        {{"--fault", "hang@upload.ipicture"}, "unknown target"},
        {{"--bind", "0.0.0.0"}, "only loopback"},
        {{"--account", "fastpic:a:b"}, "SERVICE:LOGIN:PASSWORD"},
        {{"--account", "radikal:nopassword"}, "SERVICE:LOGIN:PASSWORD"},
        {{"--port", "flickr=80"}, "SERVICE=PORT"},
        {{"--refresh", "sideways"}, "absolute, rooted or relative"},
        {{"--record"}, "needs a value"},
        {{"--colour"}, "unknown option"},
        {{"--tls-only", "custom"}, "needs --tls"},
        {{"--tls", "a.pem:a.key", "--tls-only", "custom,flickr"}, "\"flickr\" is no service"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(RunStandinHostsToEnd(c.arguments, &output), 2) << output;
        // Just a part of the message is compared, so the text around it may change.
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace tarmikon::testing
