// The questions a custom uploader asks during an upload (its select and inputbox functions):
// asked from the job's thread, shown on the windows' thread, answered with real X input.

#include "shell/prompt_forms_win.h"

#include <gtest/gtest.h>

#include <future>

#include "shell/window_driving.h"

namespace tarmikon {
namespace {

using testing::FindVisibleWindow;
using testing::ScreenCentre;
using testing::UiThread;
using testing::WaitUntil;
using testing::XDriver;

class PromptFormsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    void SetUp() override {
        ui_.Run([this] { prompts_ = std::make_unique<WindowPrompts>(); });
    }
    void TearDown() override {
        ui_.Run([this] { prompts_.reset(); });
    }
    // The prompt window of `className` once it shows.
    HWND Shown(const wchar_t* className) {
        HWND window = nullptr;
        WaitUntil([&] { return (window = FindVisibleWindow(className)) != nullptr; });
        return window;
    }

    XDriver driver_;
    UiThread ui_;
    std::unique_ptr<WindowPrompts> prompts_;
};

TEST_F(PromptFormsTest, SelectGivesTheButtonClickedOrNothingWhenClosed) {
    const std::vector<std::string> choices = {"Первый альбом", "Второй альбом", "Третий"};
    struct Case {
        const char* what;
        int click;  // the button, or -1 for Escape
        std::optional<std::size_t> answer;
    } cases[] = {{"the second button", 1, 1}, {"the first button", 0, 0}, {"Escape", -1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = std::async(std::launch::async, [&] { return prompts_->Select(choices); });
        HWND window = Shown(L"TSelectPromptForm");
        ASSERT_NE(window, nullptr);
        if (c.click >= 0) {
            HWND button = ::GetDlgItem(window, TSelectPromptForm::kFirstChoiceId + c.click);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(testing::WindowText(button), choices[static_cast<size_t>(c.click)]);
            driver_.Click(ScreenCentre(button));
        } else {
            driver_.Key("Escape");
        }
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.answer);
    }
}

TEST_F(PromptFormsTest, InputBoxGivesTheTextTypedOrNothingWhenCancelled) {
    auto typed =
        std::async(std::launch::async, [&] { return prompts_->InputBox("Название альбома", "x"); });
    HWND window = Shown(L"TInputPromptForm");
    ASSERT_NE(window, nullptr);
    EXPECT_NE(testing::MessageBoxText(window).find("Название альбома"), std::string::npos);
    // The default text is selected: typing replaces it; Enter confirms.
    driver_.Type("vacation 2026");  // xdotool types Cyrillic into Wine unreliably
    driver_.Key("Return");
    ASSERT_EQ(typed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(typed.get(), std::optional<std::string>("vacation 2026"));

    auto cancelled = std::async(std::launch::async, [&] { return prompts_->InputBox("", ""); });
    window = Shown(L"TInputPromptForm");
    ASSERT_NE(window, nullptr);
    driver_.Click(ScreenCentre(::GetDlgItem(window, IDCANCEL)));
    ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(cancelled.get(), std::nullopt);
}

}  // namespace
}  // namespace tarmikon
