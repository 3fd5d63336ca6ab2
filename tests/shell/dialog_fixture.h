#pragma once
// The fixture of the dialog tests: a per-monitor DPI aware process, a data folder of the test's
// own, real X input, and the form under test made, shown and destroyed on a thread of its own
// (UiThread), so that the test can drive the form's modal loops while they run.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/window_driving.h"
#include "storage/app_data_sandbox.h"

namespace tarmikon::testing {

template <typename Form>
class DialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    void TearDown() override {
        ui_.Run([this] { form_.reset(); });
    }

    // Makes the form on the windows' thread (in place of the one there is).
    void MakeForm(const std::function<std::unique_ptr<Form>()>& make) {
        ui_.Run([&] {
            form_.reset();
            form_ = make();
        });
    }
    void Show() {
        ui_.Run([this] { form_->Show(); });
    }
    void Close() {
        ui_.Run([this] { form_->Close(); });
    }
    bool Visible() const { return ::IsWindowVisible(form_->handle()) != 0; }
    // Waits until keys pressed on the X display reach the form (XDriver::WaitUntilKeysReach):
    // the focus inside the program is set at the showing, the X keyboard focus follows it a
    // moment later.
    bool WaitUntilKeysReachForm() { return driver_.WaitUntilKeysReach(form_->handle()); }
    // The error box owned by the form: its text; the box is answered, and this returns once the X
    // keyboard focus is back on the form (it comes some 30-50 ms after the box has gone), so that
    // the next click or key finds the form as a person would.
    std::string AnswerErrorBox() {
        const auto box = AnswerMessageBox(L"", form_->handle());
        if (!box) {
            return "no error box";
        }
        EXPECT_TRUE(WaitUntilKeysReachForm()) << "the X keyboard focus did not come back";
        return box->text;
    }

    AppDataSandbox sandbox_;
    XDriver driver_;
    UiThread ui_;
    std::unique_ptr<Form> form_;
};

}  // namespace tarmikon::testing
