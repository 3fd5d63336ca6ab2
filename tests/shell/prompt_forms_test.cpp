// The questions a custom uploader asks during an upload (its select and inputbox functions):
// asked from the job's thread, shown on the windows' thread, answered with real X input.

#include "shell/prompt_forms_win.h"

#include <gtest/gtest.h>

#include <future>

#include "shell/uploader_import_form_win.h"
#include "shell/window_driving.h"
#include "win32/scroll_panel.h"

namespace tarmikon {
namespace {

using testing::FindVisibleWindow;
using testing::ScreenCentre;
using testing::UiThread;
using testing::WaitUntil;
using testing::XDriver;

// Three threads take part: the test's own thread drives the input and checks, a std::async thread
// asks and blocks until the answer, and ui_ owns the WindowPrompts object. The asking must stay
// off the test's thread, which would otherwise be blocked and unable to click or type.
class PromptFormsTest : public ::testing::Test {
  protected:
    // Runs once, before the suite creates a window, because Windows fixes a process's DPI
    // awareness early. With it, window rectangles come in physical pixels, the units a click on
    // the screen needs.
    static void SetUpTestSuite() {
        ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    void SetUp() override {
        ui_.Run([this] { prompts_ = std::make_unique<WindowPrompts>(); });
    }
    void TearDown() override {
        // Destroyed on the thread that created it, since Win32 lets a window be destroyed only by
        // its own thread. Left to the fixture's destructor, this would happen on the test's
        // thread.
        ui_.Run([this] { prompts_.reset(); });
    }
    // The prompt window of `className` once it shows.
    HWND Shown(const wchar_t* className) {
        HWND window = nullptr;
        // The result of the wait is dropped: if no window shows in time, `window` stays null, so
        // callers assert on the handle before using it.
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
        // Empty means closed without a choice, which must stay distinct from index 0; the
        // first-button case checks exactly that.
        std::optional<std::size_t> answer;
    } cases[] = {{"the second button", 1, 1}, {"the first button", 0, 0}, {"Escape", -1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = std::async(std::launch::async, [&] { return prompts_->Select(choices); });
        HWND window = Shown(L"TSelectPromptForm");
        ASSERT_NE(window, nullptr);
        if (c.click >= 0) {
            // Button identifiers run on from kFirstChoiceId in the order of `choices`, so click 1
            // is kFirstChoiceId + 1 and must answer index 1.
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
    ASSERT_TRUE(driver_.WaitUntilKeysReach(window));
    driver_.Type("vacation 2026");  // xdotool types Cyrillic into Wine unreliably
    driver_.Key("Return");
    ASSERT_EQ(typed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // An exact match, so a leftover "x" from the default text would fail it.
    EXPECT_EQ(typed.get(), std::optional<std::string>("vacation 2026"));

    // With an empty default, a cancel must still give no value at all, not an empty string.
    auto cancelled = std::async(std::launch::async, [&] { return prompts_->InputBox("", ""); });
    window = Shown(L"TInputPromptForm");
    ASSERT_NE(window, nullptr);
    driver_.Click(ScreenCentre(::GetDlgItem(window, IDCANCEL)));
    ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(cancelled.get(), std::nullopt);
}

TEST_F(PromptFormsTest, ImportDialogScrollsToARowBeyondWhatItShowsAndTakesItsValue) {
    // More rows than the dialog shows at once; the one to fill is near the end.
    CustomUploader uploader;
    uploader.name = "Many fields";
    uploader.requestUrl = "https://example.test/upload";
    std::vector<UploaderValue> values;
    for (int i = 0; i < 30; ++i) {
        values.push_back({"Arguments", "field" + std::to_string(i), "v" + std::to_string(i)});
    }
    // Replaces "field28" with an empty row marked as a placeholder; row 29 stays after it as an
    // untouched neighbour.
    values[28] = {"Arguments", "album", "", true};
    // The form is built inside the task because a window's messages go to the thread that created
    // it; here that thread also runs Ask, without ui_.
    auto answer = std::async(std::launch::async, [&] {
        TUploaderImportForm form(uploader, values, TUploaderImportForm::Purpose::Import);
        return form.Ask(nullptr);
    });
    HWND window = Shown(L"TUploaderImportForm");
    ASSERT_NE(window, nullptr);
    HWND panel = ::FindWindowExW(window, nullptr, kScrollPanelClass, nullptr);
    ASSERT_NE(panel, nullptr);
    // GetDlgItem searches direct children only, so it is given the panel rather than the dialog. A
    // field's identifier is 1000 plus its row index, here 1028.
    HWND field = ::GetDlgItem(panel, 1000 + 28);
    ASSERT_NE(field, nullptr) << "row 28 has no field";
    // The marked row takes the focus and shows whole in the panel, scrolled to it.
    const auto showsWhole = [&] {
        // The panel's client rectangle is mapped to the screen as two points, to be comparable
        // with GetWindowRect. Only top and bottom are compared, as the scrolling in question is
        // vertical.
        RECT shown{}, place{};
        ::GetClientRect(panel, &shown);
        ::MapWindowPoints(panel, HWND_DESKTOP, reinterpret_cast<POINT*>(&shown), 2);
        ::GetWindowRect(field, &place);
        return place.top >= shown.top && place.bottom <= shown.bottom;
    };
    EXPECT_TRUE(WaitUntil(showsWhole)) << "row 28 is out of sight";
    ASSERT_TRUE(driver_.WaitUntilKeysReach(window));
    driver_.Type("summer");
    driver_.Key("Return");
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto confirmed = answer.get();
    ASSERT_TRUE(confirmed.has_value());
    // Rows come back in the same number and order: the typed one has lost its placeholder mark,
    // and the first and last keep their values.
    ASSERT_EQ(confirmed->size(), values.size());
    EXPECT_EQ((*confirmed)[28].value, "summer");
    EXPECT_FALSE((*confirmed)[28].placeholder);
    EXPECT_EQ((*confirmed)[0].value, "v0");
    EXPECT_EQ((*confirmed)[29].value, "v29");
}

}  // namespace
}  // namespace tarmikon
