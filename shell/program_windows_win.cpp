#include "shell/program_windows_win.h"

namespace tarmikon {

ProgramWindows::ProgramWindows() : MainForm(*this), UploadForm(settings_) {}

ProgramWindows::~ProgramWindows() = default;

int ProgramWindows::Run() {
    MSG message;
    int result;
    while ((result = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    MainForm.FormDestroy();
    return result == 0 ? static_cast<int>(message.wParam) : 1;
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

void ProgramWindows::ShowUpload(DibImage) {
    // The window takes the shot from the hand-off file that the shot has just written.
    UploadForm.Show();
}

}  // namespace tarmikon
