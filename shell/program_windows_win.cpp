#include "shell/program_windows_win.h"

#include "shell/command_line_upload_win.h"
#include "shell/single_instance_win.h"
#include "shell/uploader_import_win.h"
#include "upload/custom/custom_destination_win.h"
#include "win32/win32_util.h"

namespace tarmikon {

ProgramWindows::ProgramWindows()
    : MainForm(*this),
      // The overlay hands its shot on once the upload window exists (it is shown only from the
      // message loop).
      PickOutForm([this](DibImage shot) { ShowUpload(std::move(shot)); }),
      UploadForm(settings_),
      SettingForm(MainForm) {
    SetCustomPrompts(&prompts_);
}

ProgramWindows::~ProgramWindows() {
    SetCustomPrompts(nullptr);
}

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

void ProgramWindows::ShowOverlay(std::unique_ptr<ScreenBitmap> capture, OverlayMode mode) {
    PickOutForm.Show(std::move(capture), mode);
}

void ProgramWindows::ShowUpload(DibImage shot) {
    UploadForm.Show(std::move(shot));
}

void ProgramWindows::ImportUploaderFile(const std::wstring& file) {
    const std::wstring name =
        tarmikon::ImportUploaderFile(nullptr, file, ImportDialog::WhenValueMissing);
    if (!name.empty()) {
        const std::wstring text = Utf8ToWide("Сервис «") + name +
                                  Utf8ToWide(
                                      "» добавлен: его можно выбрать в настройках, "
                                      "в списке «Заливать на».");
        ::MessageBoxW(nullptr, text.c_str(), L"Tarmikon", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    }
}

void ProgramWindows::RunHandedOver(const HandOver& handOver) {
    switch (handOver.command.kind) {
        case ProgramCommand::Kind::Upload: {
            // The window that waits in the later start; the outcome is sent to it from the
            // job's thread.
            const HWND reply =
                reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handOver.replyWindow));
            StartCommandLineUpload(
                Utf8ToWide(handOver.command.file), handOver.command.destination,
                [reply](const UploadOutcome& outcome) { SendUploadOutcome(reply, outcome); });
            return;
        }
        case ProgramCommand::Kind::Import:
            ImportUploaderFile(Utf8ToWide(handOver.command.file));
            return;
        case ProgramCommand::Kind::Start:
            // Already running: nothing more to start.
            return;
    }
}

}  // namespace tarmikon
