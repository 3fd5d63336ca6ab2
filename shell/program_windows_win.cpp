#include "shell/program_windows_win.h"

namespace tarmikon {

ProgramWindows::ProgramWindows()
    : MainForm(*this),
      // The overlay hands its shot on once the upload window exists (it is shown only from the
      // message loop).
      PickOutForm([this](DibImage shot) { ShowUpload(std::move(shot)); }),
      UploadForm(settings_),
      SettingForm(MainForm) {}

ProgramWindows::~ProgramWindows() = default;

int ProgramWindows::Run() {
    MSG message;
    int result;
    while ((result = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (!DialogKeys(message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    MainForm.FormDestroy();
    return result == 0 ? static_cast<int>(message.wParam) : 1;
}

bool ProgramWindows::DialogKeys(MSG& message) {
    // The settings dialog's and the upload window's keys work as in a dialog: Tab and Shift+Tab
    // move between the controls, Escape (IDCANCEL) hides the dialog and closes the upload window,
    // Enter sends IDOK (the settings dialog saves when its save button has the focus; the upload
    // window's button is IDOK).
    return HandleDialogKeys(SettingForm.handle(), message) ||
           HandleDialogKeys(UploadForm.handle(), message);
}

void ProgramWindows::ShowSettings() {
    SettingForm.Show();
}

void ProgramWindows::ShowHistory() {
    HistoryForm.Show();
}

bool ProgramWindows::OverlayOpen() const {
    return PickOutForm.IsOpen();
}

void ProgramWindows::ShowOverlay(std::unique_ptr<ScreenBitmap> capture) {
    PickOutForm.Show(std::move(capture));
}

void ProgramWindows::ShowUpload(DibImage shot) {
    UploadForm.Show(std::move(shot));
}

}  // namespace tarmikon
