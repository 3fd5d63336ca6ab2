#include "shell/command_line_upload_win.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "capture/bmp_file.h"
#include "capture/png_image.h"
#include "storage/path_text.h"
#include "storage/setting_numbers.h"
#include "upload/custom/uploader_store_win.h"
#include "upload/program_settings_win.h"
#include "upload/services/service_endpoints.h"
#include "upload/upload_job_window.h"
#include "upload/upload_thread_win.h"
#include "win32/win32_util.h"
#include "win32/window_base.h"

namespace tarmikon {

namespace {

constexpr char kHandOffName[] = "temp~png.tk";

// Where a command-line upload goes: the destination chosen in the settings, or the one named.
struct Destination {
    bool named = false;
    int service = 0;       // named: the service, when no uploader is named
    std::string uploader;  // named: the imported uploader (UTF-8), or empty for the service
};

// The destination `name` stands for; raises, listing the destinations there are, when none.
Destination NamedDestination(SettingsPort& settings, const std::string& name) {
    if (name.empty()) {
        return {};
    }
    const int service = ServiceNamed(settings, name);
    if (service >= 0) {
        return {true, service, {}};
    }
    const std::vector<std::wstring> imported = ImportedUploaderNames();
    const std::wstring wideName = Utf8ToWide(name);
    if (std::find(imported.begin(), imported.end(), wideName) != imported.end()) {
        return {true, settings.ReadSettingInt(kMainUpload), name};
    }
    std::string known;
    for (const std::string& listName : DestinationListNames(settings)) {
        known += (known.empty() ? "" : ", ") + listName;
    }
    throw std::runtime_error("Нет такого сервиса: " + name + ". Есть: " + known);
}

// The settings as the program reads them, but for the data folder, which is the upload's own
// (its hand-off file lies there), and the destination, which may be named on the command line.
class CommandLineSettings : public ProgramSettings {
  public:
    CommandLineSettings(std::filesystem::path dataDir, const Destination& destination)
        : dataDir_(std::move(dataDir)), destination_(destination) {}

    int32_t ReadSettingInt(int number) override {
        return number == kMainUpload && destination_.named
                   ? destination_.service
                   : ProgramSettings::ReadSettingInt(number);
    }
    std::string ReadUploaderName() override {
        return destination_.named ? destination_.uploader : ProgramSettings::ReadUploaderName();
    }
    std::filesystem::path AppDataDir() override { return dataDir_; }

  private:
    std::filesystem::path dataDir_;
    Destination destination_;
};

// The upload window as the job sees it, with no window: it keeps the link or the failure and
// tells `ended` at the job's end.
class CommandLineJobWindow : public UploadJobWindow {
  public:
    CommandLineJobWindow(std::filesystem::path dataDir, const Destination& destination,
                         std::function<void(const UploadOutcome&)> ended)
        : settings_(std::move(dataDir), destination), ended_(std::move(ended)) {}

    CommandLineSettings& settings() { return settings_; }

    void SetCaption(const std::string&) override {}
    // The upload goes on without the sign-in, as from the window.
    void ShowSignInWarning() override {}
    CookieStore& CookieManager() override { return cookies_; }
    ProgressHandlers WindowProgressHandlers() override { return {}; }
    UploadState& State() override { return state_; }

    void SetLinkText(const std::string& link) override {
        std::lock_guard lock(mutex_);
        link_ = link;
    }
    void ShowLinkBox() override {
        std::lock_guard lock(mutex_);
        linkShown_ = true;
    }
    void HideProgressBar() override {}
    void ShowFailure(const std::string& reason, bool) override {
        std::lock_guard lock(mutex_);
        failure_ = reason;
    }
    void JobEnded() noexcept override {
        UploadOutcome outcome;
        try {
            std::lock_guard lock(mutex_);
            if (linkShown_ && failure_.empty()) {
                outcome = {true, link_};
            } else {
                outcome = {false, "Ошибка: " + (failure_.empty() ? "загрузка прервана" : failure_)};
            }
        } catch (...) {
            outcome = {};
        }
        RemoveDataDir(settings_.AppDataDir());
        try {
            ended_(outcome);
        } catch (...) {
            // The caller's report failed; the job still ends.
        }
    }

    static void RemoveDataDir(const std::filesystem::path& dir) noexcept {
        try {
            ::DeleteFileW((dir / kHandOffName).c_str());
            ::RemoveDirectoryW(dir.c_str());
        } catch (...) {
        }
    }

  private:
    CommandLineSettings settings_;
    std::function<void(const UploadOutcome&)> ended_;
    CookieStore cookies_;
    UploadState state_;
    std::mutex mutex_;
    std::string link_;
    bool linkShown_ = false;
    std::string failure_;
};

// Raises the last system error after `message` (UTF-8), all of it UTF-8.
[[noreturn]] void ThrowLastErrorUtf8(const std::string& message) {
    const DWORD code = ::GetLastError();
    throw Win32Error(message + ": " + WideToUtf8(AnsiToWide(SystemErrorText(code))), code);
}

enum class PictureKind { Unknown, Png, Jpeg, Gif, Bmp };

PictureKind KindOf(const std::string& head) {
    if (head.rfind("\x89PNG\r\n\x1a\n", 0) == 0) {
        return PictureKind::Png;
    }
    if (head.rfind("\xFF\xD8\xFF", 0) == 0) {
        return PictureKind::Jpeg;
    }
    if (head.rfind("GIF87a", 0) == 0 || head.rfind("GIF89a", 0) == 0) {
        return PictureKind::Gif;
    }
    if (head.rfind("BM", 0) == 0) {
        return PictureKind::Bmp;
    }
    return PictureKind::Unknown;
}

// The first bytes of `file`; raises naming the file when it cannot be read.
std::string FileHead(const std::wstring& file) {
    UniqueFile handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        ThrowLastErrorUtf8("Не удаётся открыть " + WideToUtf8(file));
    }
    char head[8] = {};
    DWORD read = 0;
    if (!::ReadFile(handle.get(), head, sizeof head, &read, nullptr)) {
        ThrowLastErrorUtf8("Не удаётся прочитать " + WideToUtf8(file));
    }
    return std::string(head, read);
}

// A folder of this upload's own in the data folder, made now.
std::filesystem::path MakeUploadDataDir() {
    static std::atomic<unsigned> count{0};
    const std::filesystem::path dir =
        AppDataDir() /
        ("upload-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count));
    if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        ThrowLastErrorUtf8("Не удаётся создать папку " + PathText(dir));
    }
    return dir;
}

// `file` as the hand-off file in `dir`: the bytes of a PNG, JPEG or GIF as they are, a BMP
// encoded to PNG.
void PutPicture(const std::wstring& file, const std::filesystem::path& dir) {
    const std::filesystem::path target = dir / kHandOffName;
    switch (KindOf(FileHead(file))) {
        case PictureKind::Png:
        case PictureKind::Jpeg:
        case PictureKind::Gif:
            if (!::CopyFileW(file.c_str(), target.c_str(), FALSE)) {
                ThrowLastErrorUtf8("Не удаётся скопировать " + WideToUtf8(file));
            }
            return;
        case PictureKind::Bmp: {
            PngImage png;
            png.Assign(LoadBmp(std::filesystem::path(file)));
            png.SaveToFile(target);
            return;
        }
        default:
            throw std::runtime_error(WideToUtf8(file) + " — не картинка PNG, JPEG, GIF или BMP");
    }
}

}  // namespace

std::vector<std::string> DestinationListNames(SettingsPort& settings) {
    std::vector<std::string> names;
    for (int service = 0; service < kHostingServiceCount; ++service) {
        names.push_back(ServiceListName(settings, service));
    }
    for (const std::wstring& name : ImportedUploaderNames()) {
        names.push_back(WideToUtf8(name));
    }
    return names;
}

int ServiceNamed(SettingsPort& settings, const std::string& name) {
    const auto sameLetters = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (int service = 0; service < kHostingServiceCount; ++service) {
        if (name == ServiceListName(settings, service) ||
            sameLetters(name, ServiceListName(settings, service)
                                  .substr(0, ServiceListName(settings, service).find(' ')))) {
            return service;
        }
    }
    return -1;
}

void StartCommandLineUpload(const std::wstring& file, const std::string& destination,
                            std::function<void(const UploadOutcome&)> ended) {
    std::filesystem::path dir;
    try {
        ProgramSettings settings;
        const Destination named = NamedDestination(settings, destination);
        dir = MakeUploadDataDir();
        PutPicture(file, dir);
        auto window = std::make_unique<CommandLineJobWindow>(dir, named, ended);
        SettingsPort& jobSettings = window->settings();
        UploadThread::Start(std::move(window), jobSettings, HandOffBitmap::KeptPng(), nullptr);
    } catch (const std::exception& error) {
        if (!dir.empty()) {
            CommandLineJobWindow::RemoveDataDir(dir);
        }
        ended({false, "Ошибка: " + WideToUtf8(ErrorText(error))});
    }
}

UploadOutcome RunCommandLineUpload(const std::wstring& file, const std::string& destination) {
    // The job may ask the user (a custom uploader's prompts): this thread serves its windows
    // while it waits.
    struct Ending {
        std::mutex mutex;
        UploadOutcome outcome;
        UniqueKernelHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    };
    auto ending = std::make_shared<Ending>();
    if (!ending->event) {
        ThrowLastError("Cannot create an event");
    }
    StartCommandLineUpload(file, destination, [ending](const UploadOutcome& ended) {
        {
            std::lock_guard lock(ending->mutex);
            ending->outcome = ended;
        }
        ::SetEvent(ending->event.get());
    });
    HANDLE event = ending->event.get();
    while (::MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    std::lock_guard lock(ending->mutex);
    return ending->outcome;
}

}  // namespace tarmikon
