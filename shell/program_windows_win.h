#pragma once
// The program's five windows, created once in the order main window, history window, region
// overlay, upload window, settings dialog, and destroyed in the reverse order after the message
// loop has ended. They reach each other through this object.

#include "capture/pick_out_form_win.h"
#include "shell/history_form_win.h"
#include "shell/main_form_win.h"
#include "shell/prompt_forms_win.h"
#include "shell/setting_form_win.h"
#include "shell/shell_windows.h"
#include "upload/program_settings_win.h"
#include "upload/upload_form_win.h"

namespace tarmikon {

class ProgramWindows : public ShellWindows {
  public:
    ProgramWindows();
    ~ProgramWindows() override;
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // Runs the message loop until the main window is closed, then unregisters the hot keys and
    // removes the tray icon. Returns the exit code.
    int Run();

    void ShowSettings() override;
    void ShowHistory() override;
    bool OverlayOpen() const override;
    void ShowOverlay(std::unique_ptr<ScreenBitmap> capture, OverlayMode mode) override;
    void ShowUpload(DibImage shot) override;
    void RunHandedOver(const HandOver& handOver) override;
    // A command of this start for the running copy, carried out once the message loop runs.
    void QueueHandOver(HandOver handOver) { MainForm.QueueHandOver(std::move(handOver)); }

  private:
    // Whether `message` was the settings dialog's and has been handled as a dialog's (keyboard
    // navigation); otherwise it is still to be dispatched.
    bool DialogKeys(MSG& message);
    // Imports the custom uploader of the .sxcu file `file`, asking for the values it lacks.
    void ImportUploaderFile(const std::wstring& file);

    ProgramSettings settings_;  // the upload window's view of the settings
    WindowPrompts prompts_;     // a custom uploader's questions, asked on this thread
    // In the order of creation.
    TMainForm MainForm;
    THistoryForm HistoryForm;
    TPickOutForm PickOutForm;
    TUploadForm UploadForm;
    TSettingForm SettingForm;
};

}  // namespace tarmikon
