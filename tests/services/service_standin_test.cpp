// The five service clients against the stand-in hosting services, natively and under Wine: each
// upload gives a link that serves the PNG back, sign-ins carry their session cookies to the
// upload (the ImageShack cookies across two host names of one domain), refused sign-ins warn
// once, a run without sign-in sends none of the window's cookies, the two-step services follow
// every form of refresh address, and failures raise and leave no HTTP object behind.
//
// Runs through tests/services/with-standin.sh (the stand-in host beside the test, its ports in
// the environment) inside tools/standin_hosts/with-loopback-hosts.sh (the ImageShack host names
// resolve to loopback); tests/services/CMakeLists.txt starts it so, with the accounts below.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "capture/png_image.h"
#include "services/client_fakes.h"
#include "services/standin_client.h"
#include "storage/setting_numbers.h"
#include "upload/http/http_client.h"
#include "upload/http/http_error.h"
#include "upload/http/http_socket.h"
#include "upload/services/service_clients.h"
#include "upload/services/service_endpoints.h"

namespace tarmikon {
namespace {

using testing::FakeSettings;
using testing::FakeUploadWindow;
using testing::StandinHosts;
using testing::StandinRecord;

// The accounts and host names that tests/services/CMakeLists.txt gives the stand-in host.
constexpr char kLogin[] = "tester";
constexpr char kPassword[] = "pw-right";
constexpr char kWrongPassword[] = "pw-wrong";
// The sign-in and the upload go to different host names, so a session reaches the upload only
// through cookies valid for kShackDomain. PointServicesAtStandins writes these names into the
// settings, and HostField expects the same ones in the recorded requests.
constexpr char kShackSignInHost[] = "my.imageshack.test";
constexpr char kShackUploadHost[] = "load.imageshack.test";
constexpr char kShackDomain[] = "imageshack.test";

using Client = std::string (*)(UploadWindowPort&, SettingsPort&);

// The first three members are setting keys: SetSignIn writes the gate to the fake's integers and
// the login and password to its texts. The cookie names are compared as a complete set, so an
// upload carrying one more or one fewer fails the sign-in test.
struct SignInSettings {
    int gate;
    int login;
    int password;
    std::vector<std::string> sessionCookies;  // what the upload carries after signing in
};

// An empty pagePrefix marks a service that is not two-step, and an empty signIn one that has no
// sign-in. ForEachService picks its rows by these two members, so a wrong value here drops a
// service from a test without any failure.
struct Service {
    std::string name;  // the stand-in's name
    int index;         // HostingService
    Client upload;
    const char* baseKey;     // the [Services] key of the upload base URL
    std::string pagePrefix;  // two-step services: where the image pages lie
    std::optional<SignInSettings> signIn;
};

// The first row must keep its sign-in: the test of the window's cookie store takes kServices[0] as
// the signer for services that have none.
const Service kServices[] = {
    {"ipicture", kIPicture, UploadIPicture, "IPicture", "/Upload/view/",
     SignInSettings{kIpictureEnable, kIpictureLogin, kIpicturePassword, {"PHPSESSID"}}},
    {"imageshack", kImageShack, UploadImageShack, "ImageShackUpload", "",
     SignInSettings{
         kImagesHackEnable, kImagesHackLogin, kImagesHackPassword, {"myid", "myimages", "isUSER"}}},
    {"radikal", kRadikal, UploadRadikal, "Radikal", "",
     SignInSettings{
         kRadikalEnable, kRadikalLogin, kRadikalPassword, {".ASPXAUTH", "ASP.NET_SessionId"}}},
    {"habreffect", kHabrEffect, UploadHabrEffect, "HabrEffect", "", std::nullopt},
    {"fastpic", kFastPic, UploadFastPic, "FastPic", "/view/", std::nullopt},
};

// What a client run ended with: its link, or the kind of error it raised.
std::string Outcome(const std::function<std::string()>& run) {
    // The prefix keeps a normal return apart from an error, so an empty link comes out as "link "
    // with its blank. Handlers are tried from top to bottom; std::exception stands last because it
    // would otherwise take the errors derived from it before they are told apart.
    try {
        return "link " + run();
    } catch (const HttpStatusError& error) {
        return "status " + std::to_string(error.code());
    } catch (const HttpFileError&) {
        return "file error";
    } catch (const HttpTransportError&) {
        return "transport error";
    } catch (const std::exception& error) {
        return std::string("other error: ") + error.what();
    }
}

class ServiceClientsOnStandinHosts : public ::testing::Test {
  protected:
    // The order matters: hosts_ has to be filled before hosts() is used, and dataDir set before
    // WritePng, which builds its path from it.
    void SetUp() override {
        try {
            hosts_.emplace(StandinHosts::FromEnvironment());
        } catch (const std::exception& error) {
            // The fatal failure returns from SetUp, and GoogleTest then skips the test body, which
            // would dereference the empty hosts_. TearDown still runs.
            GTEST_FAIL() << error.what();
        }
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("tarmikon-standin-") + test->name());
        std::filesystem::create_directories(folder_);
        // Joining an empty path adds the trailing separator. PngPath appends the file name by
        // plain concatenation and would otherwise name a file beside the folder.
        settings.dataDir = (folder_ / "").string();
        WritePng();
        PointServicesAtStandins();
        hosts_->SetFault("");
        hosts_->SetRefresh("absolute");
        hosts_->ClearRecords();
    }
    void TearDown() override {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, so clean-up cannot fail a test that passed.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    StandinHosts& hosts() { return *hosts_; }

    // The PNG hand-off file: a real picture, which the stand-ins decode.
    void WritePng() {
        // A row of 53 pixels at 24 bits is 159 bytes, no multiple of four, so the buffer is sized
        // by stride() and not by width times three.
        DibImage bitmap;
        bitmap.width = 53;
        bitmap.height = 29;
        bitmap.bitsPerPixel = 24;
        bitmap.pixels.resize(bitmap.stride() * static_cast<std::size_t>(bitmap.height));
        for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
            // The cast keeps the low byte: i = 9 gives 279, stored as 23. The i / 97 term shifts
            // the sequence by one every 97 bytes, so it does not simply repeat every 256. The
            // result depends on i alone, so a later call draws the same picture.
            bitmap.pixels[i] = static_cast<uint8_t>(i * 31 + i / 97);
        }
        PngImage png;
        png.Assign(std::move(bitmap));
        png.SaveToFile(PngPath());
        // The expected bytes are read back from the file itself, so png_ matches what the clients
        // find on disk, also after a test has removed the file and called WritePng again.
        std::ifstream file(PngPath(), std::ios::binary);
        png_.assign(std::istreambuf_iterator<char>(file), {});
        // A PNG signature alone is 8 bytes. The assertion returns only from WritePng; its caller
        // goes on with its next statement.
        ASSERT_GT(png_.size(), 8u);
    }
    std::string PngPath() const { return settings.dataDir + "temp~png.tk"; }

    void PointServicesAtStandins() {
        settings.services["IPicture"] = hosts().Url("ipicture");
        const std::string shackPort = ":" + std::to_string(hosts().Port("imageshack"));
        settings.services["ImageShackLogin"] =
            "http://" + std::string(kShackSignInHost) + shackPort;
        settings.services["ImageShackUpload"] =
            "http://" + std::string(kShackUploadHost) + shackPort;
        settings.services["ImageShackCookieDomain"] = kShackDomain;
        settings.services["Radikal"] = hosts().Url("radikal");
        settings.services["HabrEffect"] = hosts().Url("habreffect");
        settings.services["FastPic"] = hosts().Url("fastpic");
    }

    // The Host field that the service's requests of `stage` carry.
    std::string HostField(const Service& service, const std::string& stage) {
        const std::string port = ":" + std::to_string(hosts().Port(service.name));
        if (service.name == "imageshack") {
            // Only the stage "signin" selects the sign-in host; any other stage gives the upload
            // host.
            return (stage == "signin" ? kShackSignInHost : kShackUploadHost) + port;
        }
        return "127.0.0.1" + port;
    }
    std::string HostName(const Service& service) {
        const std::string field = HostField(service, "upload");
        return field.substr(0, field.find(':'));
    }

    // Sign-in on or off for `service`, with the right or a wrong password.
    void SetSignIn(const Service& service, bool on, const char* password = kPassword) {
        // The service must have a signIn. Switching off clears only the gate: login and password
        // stay filled in, so a client that ignored the gate would have credentials to send and
        // would show up in the records.
        settings.integers[service.signIn->gate] = on ? 1 : 0;
        settings.texts[service.signIn->login] = kLogin;
        settings.texts[service.signIn->password] = password;
    }

    enum Services { kAll, kWithSignIn, kTwoStep };

    // Runs `check` for each service of the kind given; a failed assertion ends the check of
    // that service only. Afterwards sign-in is off again and the records are cleared.
    void ForEachService(Services which, const std::function<void(const Service&)>& check) {
        // A fault or refresh form set by the test stays in force from one service to the next. A
        // check that changes the fault, a base URL or the PNG for one service has to restore it
        // itself.
        for (const Service& service : kServices) {
            if ((which == kWithSignIn && !service.signIn) ||
                (which == kTwoStep && service.pagePrefix.empty())) {
                continue;
            }
            SCOPED_TRACE(service.name);
            check(service);
            // Sign-in is cleared for all services, not just the current one, because a check may
            // have signed in to another, as the cookie test does with iPicture.
            for (const Service& any : kServices) {
                if (any.signIn) {
                    SetSignIn(any, false);
                }
            }
            hosts().ClearRecords();
        }
    }

    std::string Upload(const Service& service, FakeUploadWindow& window) {
        // The setting names the same service as the client function called next, so the two agree
        // whichever service ran before.
        settings.integers[kMainUpload] = service.index;
        return service.upload(window, settings);
    }

    // An empty stage selects every stage of the service. Each call fetches the whole list again,
    // so a result is a snapshot and does not grow with later requests.
    std::vector<StandinRecord> Records(const Service& service, const std::string& stage = "") {
        std::vector<StandinRecord> records;
        for (StandinRecord& record : hosts().Records()) {
            if (record.service == service.name && (stage.empty() || record.stage == stage)) {
                records.push_back(std::move(record));
            }
        }
        return records;
    }

    // Fetches a link with a new HTTP object of the program's own.
    static std::string Fetch(const std::string& link) {
        HttpClient http;
        return http.Get(link);
    }

    // The client's link serves the uploaded PNG back, byte for byte.
    ::testing::AssertionResult ServesThePng(const std::string& link) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. An empty link is reported here instead of being requested.
        if (link.rfind("http://", 0) != 0) {
            return ::testing::AssertionFailure() << "no link: \"" << link << "\"";
        }
        std::string picture;
        // An exception leaving this method would also leave ForEachService and skip its clean-up
        // and the remaining services. As an assertion result, the error fails only this
        // expectation.
        try {
            picture = Fetch(link);
        } catch (const std::exception& error) {
            return ::testing::AssertionFailure() << link << ": " << error.what();
        }
        if (picture != png_) {
            return ::testing::AssertionFailure()
                   << link << " serves " << picture.size() << " bytes other than the "
                   << png_.size() << " uploaded";
        }
        return ::testing::AssertionSuccess();
    }

    FakeSettings settings;
    std::string png_;

  private:
    // Optional because FromEnvironment can throw: building it in SetUp turns a missing environment
    // into a test failure with a message.
    std::optional<StandinHosts> hosts_;
    std::filesystem::path folder_;
};

// The plain path: besides the picture itself, it checks that no sign-in was announced in the
// window or received by the host, and that the one upload arrived without cookies.
TEST_F(ServiceClientsOnStandinHosts, UploadWithoutSignInGivesALinkThatServesThePngBack) {
    ForEachService(kAll, [&](const Service& service) {
        FakeUploadWindow window;
        const std::string link = Upload(service, window);
        EXPECT_TRUE(ServesThePng(link));
        EXPECT_FALSE(window.state.HasCurrentHttp());
        EXPECT_EQ(window.Count("warning"), 0);
        EXPECT_THAT(window.events,
                    ::testing::Not(::testing::Contains(::testing::StartsWith("caption:"))));

        EXPECT_TRUE(Records(service, "signin").empty());
        const std::vector<StandinRecord> uploads = Records(service, "upload");
        // This has to be an ASSERT, since the lines below index the first record.
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].verdict, "accepted");
        EXPECT_EQ(uploads[0].host, HostField(service, "upload"));
        EXPECT_EQ(uploads[0].link, link) << "the link is the one the service gave the picture";
        EXPECT_TRUE(uploads[0].cookies.empty());
        EXPECT_EQ(uploads[0].signedInAs, std::nullopt);
    });
}

// Follows one session from end to end: the host must have accepted the login at its sign-in
// address and must then recognise the same account in the upload by its cookies.
TEST_F(ServiceClientsOnStandinHosts, SignInWithRightCredentialsCarriesTheSessionToTheUpload) {
    ForEachService(kWithSignIn, [&](const Service& service) {
        SetSignIn(service, true);
        FakeUploadWindow window;
        const std::string link = Upload(service, window);
        EXPECT_TRUE(ServesThePng(link));
        EXPECT_FALSE(window.state.HasCurrentHttp());
        ASSERT_FALSE(window.events.empty());
        // The caption must be the very first event and names the upload host. For ImageShack that
        // is load.imageshack.test, although the sign-in itself goes to my.imageshack.test.
        EXPECT_EQ(window.events[0], "caption:Авторизация на " + HostName(service));
        EXPECT_TRUE(window.sawCurrentHttp) << "the run's HTTP object was never CurrentHttp";
        EXPECT_EQ(window.Count("warning"), 0);

        const std::vector<StandinRecord> signIns = Records(service, "signin");
        // Signing in may take more than one request, so only the first is checked, and their
        // number is left open.
        ASSERT_FALSE(signIns.empty());
        EXPECT_EQ(signIns[0].method, "POST");
        EXPECT_EQ(signIns[0].host, HostField(service, "signin"));
        EXPECT_EQ(signIns[0].signedInAs, kLogin);
        const std::vector<StandinRecord> uploads = Records(service, "upload");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].verdict, "accepted");
        EXPECT_EQ(uploads[0].host, HostField(service, "upload"));
        EXPECT_EQ(uploads[0].signedInAs, kLogin) << "the upload came without a valid session";
        // The order of the cookies is free, but a missing or additional name fails.
        EXPECT_THAT(uploads[0].CookieNames(),
                    ::testing::UnorderedElementsAreArray(service.signIn->sessionCookies));
    });
}

TEST_F(ServiceClientsOnStandinHosts, WrongCredentialsWarnOnceAndTheUploadGoesOn) {
    ForEachService(kWithSignIn, [&](const Service& service) {
        SetSignIn(service, true, kWrongPassword);
        FakeUploadWindow window;
        const std::string link = Upload(service, window);
        EXPECT_TRUE(ServesThePng(link));
        EXPECT_FALSE(window.state.HasCurrentHttp());
        EXPECT_EQ(window.Count("warning"), 1);
        // The warning comes after the sign-in and before the upload's progress.
        const auto warning = std::find(window.events.begin(), window.events.end(), "warning");
        // Finds the first event that starts with "begin:", whatever follows the colon.
        const auto begin =
            std::find_if(window.events.begin(), window.events.end(),
                         [](const std::string& e) { return e.rfind("begin:", 0) == 0; });
        ASSERT_NE(begin, window.events.end());
        // If there were no warning, its position would be the end of the list, which lies behind
        // any "begin:" event, so the comparison would fail as it should.
        EXPECT_LT(warning - window.events.begin(), begin - window.events.begin());

        const std::vector<StandinRecord> signIns = Records(service, "signin");
        ASSERT_EQ(signIns.size(), 1u);
        // A refused sign-in is still answered with 200, so the client cannot tell it from the
        // status and has to look at the rest of the reply. Exactly one request also shows that it
        // does not try again.
        EXPECT_EQ(signIns[0].status, 200);
        EXPECT_EQ(signIns[0].signedInAs, std::nullopt);
        const std::vector<StandinRecord> uploads = Records(service, "upload");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].verdict, "accepted");
        EXPECT_EQ(uploads[0].signedInAs, std::nullopt);
    });
}

TEST_F(ServiceClientsOnStandinHosts, WithoutSignInNoCookieOfTheWindowStoreIsSent) {
    ForEachService(kAll, [&](const Service& service) {
        // A signed-in upload first: to the service itself, or to iPicture, whose session cookie
        // is for 127.0.0.1 too.
        const Service& signer = service.signIn ? service : kServices[0];
        // One window serves both uploads. The first fills its cookie store, and the second must
        // leave those cookies unused.
        FakeUploadWindow window;
        SetSignIn(signer, true);
        Upload(signer, window);
        const std::vector<StandinRecord> signedIn = Records(signer, "upload");
        ASSERT_EQ(signedIn.size(), 1u);
        ASSERT_EQ(signedIn[0].signedInAs, kLogin);
        // Without a stored cookie for this host the second upload would pass for the wrong reason,
        // so the precondition is asserted first.
        ASSERT_NE(window.cookies.CookieField(HostName(service), "/"), "")
            << "the window's store holds no cookie for the upload host";

        SetSignIn(signer, false);
        // Removes the requests of the signed-in upload, whose cookies would otherwise fail the
        // loop below.
        hosts().ClearRecords();
        const std::string link = Upload(service, window);
        EXPECT_TRUE(ServesThePng(link));
        // All stages are taken, so the page request of a two-step service must be free of cookies
        // as well.
        const std::vector<StandinRecord> records = Records(service);
        ASSERT_FALSE(records.empty());
        for (const StandinRecord& record : records) {
            EXPECT_TRUE(record.cookies.empty()) << record.stage << " " << record.target;
            EXPECT_EQ(record.signedInAs, std::nullopt) << record.stage << " " << record.target;
        }
    });
}

TEST_F(ServiceClientsOnStandinHosts, TwoStepServicesFollowEveryFormOfRefreshAddress) {
    for (const std::string form : {"absolute", "rooted", "relative"}) {
        SCOPED_TRACE(form);
        hosts().SetRefresh(form);
        ForEachService(kTwoStep, [&](const Service& service) {
            FakeUploadWindow window;
            const std::string link = Upload(service, window);
            EXPECT_TRUE(ServesThePng(link));
            const std::vector<StandinRecord> pages = Records(service, "page");
            // One upload must lead to exactly one page request, and its target must start with the
            // service's own page path however the address was written.
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].status, 200);
            EXPECT_EQ(pages[0].method, "GET");
            EXPECT_EQ(pages[0].target.rfind(service.pagePrefix, 0), 0u) << pages[0].target;
        });
    }
}

TEST_F(ServiceClientsOnStandinHosts, AReplyWithoutTheLinkGivesTheEmptyText) {
    hosts().SetFault("no-link");
    ForEachService(kAll, [&](const Service& service) {
        FakeUploadWindow window;
        // Comparing with "link " shows that the client returned normally with an empty text; an
        // error would give another outcome.
        EXPECT_EQ(Outcome([&] { return Upload(service, window); }), "link ");
        EXPECT_FALSE(window.state.HasCurrentHttp());
        // The picture was taken; only the reply lacks its link.
        const std::vector<StandinRecord> uploads = Records(service, "upload");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].status, 200);
        // The host did give the picture a link and recorded it, so the empty result comes from the
        // reply alone.
        EXPECT_NE(uploads[0].link, std::nullopt);
    });
}

TEST_F(ServiceClientsOnStandinHosts, FailuresRaiseAndLeaveNoHttpObject) {
    std::string closedPort;
    {
        // The listener exists only to obtain a port number. Once the block ends nothing listens
        // there, so a connection is refused. The signal is declared first because it has to
        // outlive the listener that refers to it.
        CancelSignal never;
        TcpListener listener(never);
        closedPort = "http://127.0.0.1:" + std::to_string(listener.Port());
    }
    // Each row is arranged anew for every service it applies to. The last member tells whether the
    // upload request still reaches the host: it does for an error status in reply to the upload,
    // but not when the run fails earlier.
    const struct {
        std::string what;
        Services which;
        std::function<void(const Service&)> arrange;
        std::string outcome;
        bool uploadReceived;
    } failures[] = {
        {"error status", kAll, [&](const Service&) { hosts().SetFault("status=500"); },
         "status 500", true},
        {"error status of the sign-in", kWithSignIn,
         [&](const Service& service) {
             // The fault is limited to the sign-in stage by "@signin". The row expects the error
             // to end the run there, unlike wrong credentials, after which the upload goes on.
             SetSignIn(service, true);
             hosts().SetFault("status=500@signin");
         },
         "status 500", false},
        {"refused connection", kAll,
         [&](const Service& service) { settings.services[service.baseKey] = closedPort; },
         "transport error", false},
        {"missing PNG", kAll, [&](const Service&) { std::filesystem::remove(PngPath()); },
         "file error", false},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        ForEachService(failure.which, [&](const Service& service) {
            failure.arrange(service);
            FakeUploadWindow window;
            EXPECT_EQ(Outcome([&] { return Upload(service, window); }), failure.outcome);
            EXPECT_FALSE(window.state.HasCurrentHttp());
            EXPECT_EQ(Records(service, "upload").size(), failure.uploadReceived ? 1u : 0u);

            // Undoes whatever the row arranged without asking which one it was. It has to happen
            // inside the check, or the next service would start with the fault, the closed port or
            // the missing file of this one.
            hosts().SetFault("");
            PointServicesAtStandins();
            WritePng();
        });
    }
}

}  // namespace
}  // namespace tarmikon
