// The upload window driven by real X input (xdotool, through tests/screen/with-x-hands.sh), on a
// thread of its own whose loop handles its keys as the program's loop does: after a failure
// "Повторить" lies on top, where the mouse can reach it, and takes a real click; Enter presses
// it; Escape closes the window.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "shell/dialog_fixture.h"
#include "storage/settings_store.h"
#include "upload/http/loopback_server.h"
#include "upload/program_settings_win.h"
#include "upload/upload_form_win.h"
#include "win32/win32_util.h"

namespace tarmikon {
namespace {

using testing::LoopbackServer;
using testing::Reply;
using testing::ScriptedReply;
using testing::WaitUntil;

const std::string kLink = "http://127.0.0.1/i/7.png";
const std::string kPage = "<input readonly=\"readonly\" value=\"" + kLink + "\" />";

DibImage SmallPicture() {
    DibImage image = DibImage::Create(24, 16, 24);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<uint8_t>(i * 7);
    }
    return image;
}

class UploadFormInputTest : public testing::DialogTest<TUploadForm> {
  protected:
    void SetUp() override {
        MakeForm([this] { return std::make_unique<TUploadForm>(settings_); });
    }

    // Settings that upload to HabrEffect at `baseUrl`.
    void UseService(const std::string& baseUrl) {
        AllSettings settings = FirstRunSettings();
        settings.mainUpload = 3;
        WriteAllSettings(settings);
        ::WritePrivateProfileStringA("Services", "HabrEffect", baseUrl.c_str(),
                                     (sandbox_.dataDir() + "setting.ini").c_str());
    }
    // An upload to a host that refuses it: the window ends offering "Повторить".
    void FailOnce() {
        std::string downUrl;
        {
            LoopbackServer gone(std::vector<ScriptedReply>{});
            downUrl = gone.Url("");
        }
        UseService(downUrl);
        ui_.Run([this] { form_->Show(SmallPicture()); });
        ASSERT_TRUE(WaitUntil([&] { return Caption().rfind("Ошибка: ", 0) == 0; },
                              std::chrono::seconds(60)))
            << Caption();
        ASSERT_EQ(ButtonText(), "Повторить");
    }

    std::string Caption() {
        std::string text;
        ui_.Run([&] { text = WindowText(form_->handle()); });
        return text;
    }
    std::string ButtonText() {
        std::string text;
        ui_.Run([&] { text = WindowText(form_->button()); });
        return text;
    }
    bool Finished() {
        bool finished = false;
        ui_.Run([&] { finished = !form_->JobRunning(); });
        return finished;
    }
    // Waits until the retried upload has reached `server` and its link is shown.
    void ExpectRetriedTo(const LoopbackServer& server) {
        EXPECT_TRUE(WaitUntil([&] { return Caption() == "Готово! Ссылка на скриншот"; },
                              std::chrono::seconds(60)))
            << Caption();
        EXPECT_EQ(server.Requests().size(), 1u);
    }

    static std::string WindowText(HWND window) {
        wchar_t text[256] = {};
        ::GetWindowTextW(window, text, 256);
        return WideToUtf8(text);
    }

    ProgramSettings settings_;
};

TEST_F(UploadFormInputTest, RetryLiesOnTopAfterAFailureAndTakesARealClick) {
    FailOnce();
    POINT centre{};
    HWND hit = nullptr;
    HWND button = nullptr;
    ui_.Run([&] {
        button = form_->button();
        centre = testing::ScreenCentre(button);
        POINT inWindow = centre;
        ::ScreenToClient(form_->handle(), &inWindow);
        hit = ::ChildWindowFromPoint(form_->handle(), inWindow);
    });
    EXPECT_EQ(hit, button) << "another control lies over the button";

    LoopbackServer server({{Reply("200 OK", {}, kPage)}});
    UseService(server.Url(""));
    // The window is the active one, as after its showing: a click into a window whose X focus
    // is still on its way is taken away from the button by the focus events that follow it.
    ASSERT_TRUE(WaitUntilKeysReachForm()) << "the X keyboard focus stays elsewhere";
    driver_.Click(centre);
    ExpectRetriedTo(server);
}

TEST_F(UploadFormInputTest, EnterPressesRetryAndEscapeClosesTheWindow) {
    FailOnce();
    LoopbackServer server({{Reply("200 OK", {}, kPage)}});
    UseService(server.Url(""));
    // The window has the keyboard, as after its showing.
    ui_.Run([this] { ::SetForegroundWindow(form_->handle()); });
    ASSERT_TRUE(WaitUntilKeysReachForm()) << "the X keyboard focus stays elsewhere";
    driver_.Key("Return");
    ExpectRetriedTo(server);
    ASSERT_TRUE(WaitUntil([&] { return Finished(); }));

    driver_.Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return !Visible(); })) << "Escape left the window open";
}

}  // namespace
}  // namespace tarmikon
