#include "upload/upload_thread_win.h"

#include <thread>

#include "capture/bmp_file.h"
#include "capture/image_file_error.h"
#include "capture/png_image.h"
#include "capture/screen_capture_win.h"
#include "storage/history_file.h"
#include "storage/local_time_text.h"
#include "storage/setting_numbers.h"
#include "upload/custom/custom_destination_win.h"
#include "upload/custom/uploader_store_win.h"
#include "upload/http/http_error.h"
#include "upload/services/service_clients.h"
#include "upload/services/service_endpoints.h"
#include "upload/upload_progress_text.h"
#include "win32/win32_util.h"
#include "win32/window_base.h"

namespace tarmikon {

namespace {

// The PNG hand-off file of the job's data folder (a command-line upload has a folder of its own).
std::filesystem::path JobPngPath(SettingsPort& settings) {
    return settings.AppDataDir() / L"temp~png.tk";
}

bool PngHandOffExists(SettingsPort& settings) {
    return ::GetFileAttributesW(JobPngPath(settings).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The job was asked to stop by a newer one; it ends quietly.
struct JobStopped {};

// A failure of the job's own, with the reason the window shows.
class JobFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace

std::string FailureReason(const std::exception& error, const std::string& serviceText) {
    if (const auto* status = dynamic_cast<const HttpStatusError*>(&error)) {
        return status->statusLine().empty() ? "пустой ответ от " + serviceText
                                            : status->statusLine();
    }
    if (dynamic_cast<const HttpRedirectLimitError*>(&error)) {
        return "слишком много перенаправлений на " + serviceText;
    }
    if (dynamic_cast<const HttpDisconnectedError*>(&error)) {
        return "передача прервана";
    }
    if (dynamic_cast<const HttpStalledError*>(&error)) {
        return "нет ответа от " + serviceText;
    }
    if (dynamic_cast<const HttpTlsError*>(&error) ||
        dynamic_cast<const HttpInsecureRedirectError*>(&error)) {
        return error.what();  // names the host and the reason (a refused certificate, ...)
    }
    if (dynamic_cast<const HttpTransportError*>(&error)) {
        return "нет связи с " + serviceText;
    }
    if (dynamic_cast<const HttpProtocolError*>(&error)) {
        return "неверный ответ от " + serviceText;
    }
    if (dynamic_cast<const HttpAddressError*>(&error)) {
        return "неверный адрес " + serviceText;
    }
    if (dynamic_cast<const HttpFileError*>(&error) || dynamic_cast<const ImageFileError*>(&error)) {
        // These name the file; the system text may be in the ANSI code page.
        return "файл снимка: " + WideToUtf8(ErrorText(error));
    }
    if (dynamic_cast<const JobFailure*>(&error) || dynamic_cast<const CustomUploadError*>(&error) ||
        dynamic_cast<const CustomUploaderError*>(&error) ||
        dynamic_cast<const CustomEvaluationError*>(&error) ||
        dynamic_cast<const CustomPromptCancelled*>(&error) ||
        dynamic_cast<const UploaderMissingError*>(&error)) {
        return error.what();
    }
    return WideToUtf8(ErrorText(error));
}

HandOffBitmap HandOffBitmap::Take(std::optional<DibImage> inMemory) {
    HandOffBitmap taken;
    const std::filesystem::path path = BitmapHandOffPath();
    if (inMemory) {
        taken.bitmap_ = std::move(*inMemory);
    } else {
        try {
            taken.bitmap_ = LoadBmp(path);
        } catch (const std::exception&) {
            taken.error_ = std::current_exception();
        }
    }
    // Deleted whatever happened; a missing file is no error.
    ::DeleteFileW(path.c_str());
    return taken;
}

HandOffBitmap HandOffBitmap::KeptPng() {
    HandOffBitmap kept;
    kept.keptPng_ = true;
    return kept;
}

DibImage HandOffBitmap::Load() {
    if (error_) {
        std::rethrow_exception(error_);
    }
    return std::move(bitmap_);
}

std::shared_ptr<UploadThread> UploadThread::Start(std::unique_ptr<UploadJobWindow> window,
                                                  SettingsPort& settings, HandOffBitmap bitmap,
                                                  std::shared_ptr<UploadThread> previous) {
    std::shared_ptr<UploadThread> job(
        new UploadThread(std::move(window), settings, std::move(bitmap), previous));
    std::thread([job] { job->Run(); }).detach();
    // Only a job that runs may take the previous one's place.
    if (previous) {
        previous->RequestStop();
    }
    return job;
}

UploadThread::UploadThread(std::unique_ptr<UploadJobWindow> window, SettingsPort& settings,
                           HandOffBitmap bitmap, std::shared_ptr<UploadThread> previous)
    : window_(std::move(window)),
      settings_(settings),
      bitmap_(std::move(bitmap)),
      previous_(std::move(previous)),
      done_(finished_.get_future().share()) {}

void UploadThread::RequestStop() {
    stopRequested_ = true;
    window_->State().StopJob(this);
}

void UploadThread::ThrowIfStopped() const {
    if (stopRequested_) {
        throw JobStopped{};
    }
}

void UploadThread::Run() noexcept {
    try {
        if (previous_) {
            previous_->WaitUntilDone();
            previous_.reset();
        }
        window_->State().BeginJob(this);
        Execute();
    } catch (const JobStopped&) {
        // A newer job takes over; nothing of this one is shown.
    } catch (const std::exception& error) {
        ReportFailure(error);
    } catch (...) {
        ReportFailure(JobFailure("неизвестная ошибка"));
    }
    finished_.set_value();
    window_->JobEnded();
}

void UploadThread::ReportFailure(const std::exception& error) noexcept {
    if (stopRequested_) {
        return;
    }
    try {
        std::string serviceText;
        try {
            serviceText = CurrentServiceDisplayName(settings_);
        } catch (const std::exception&) {
            // The settings cannot be read either; the reason goes without the service's name.
        }
        window_->ShowFailure(FailureReason(error, serviceText),
                             pngWritten_ && PngHandOffExists(settings_));
    } catch (...) {
        // Nothing is left to tell the window with; the job still ends.
    }
}

void UploadThread::Execute() {
    // The job's phases. Each begins with a look at the stop flag: a job stopped by the window's
    // close or by a newer job ends at its next step, and nothing of it reaches a host or the
    // history. A stop during the upload cuts its transfer at once (UploadState::StopJob).
    ThrowIfStopped();
    // Encoding: the shot's picture becomes the PNG hand-off file; a retry uploads the PNG that
    // the failed job left, and keeps no second dated copy.
    std::optional<PngImage> png;
    if (!bitmap_.IsKeptPng()) {
        png.emplace();
        png->Assign(bitmap_.Load());
        png->SaveToFile(PngHandOffPath());
    }
    pngWritten_ = true;
    ThrowIfStopped();

    // The dated copy.
    if (png && settings_.ReadSettingInt(kMainSave) == 1) {
        SaveCopyToFolder(*png);
    }
    png.reset();
    ThrowIfStopped();

    // The upload: the sign-in, if any, and the transfer.
    bool called = false;
    const int service = settings_.ReadSettingInt(kMainUpload);
    std::string link;
    std::string deletionLink;
    // An imported uploader chosen by name (Uploader.Name) takes the place of the service. Read
    // through the job's settings, so that a command-line upload may name its own.
    if (const std::wstring uploader = Utf8ToWide(settings_.ReadUploaderName()); !uploader.empty()) {
        const CustomUploadResult result = UploadToImportedUploader(uploader, *window_, settings_);
        link = result.link;
        deletionLink = result.deletion;
        called = true;
    } else {
        link = UploadToService(service, *window_, settings_, &called);
    }
    ThrowIfStopped();

    // The link box holds the link before the PNG goes, so a failure after this leaves it there.
    window_->SetLinkText(link);
    ::DeleteFileW(JobPngPath(settings_).c_str());
    if (!called) {
        throw JobFailure("не выбран сервис (" + std::to_string(service) + ")");
    }
    if (link.empty()) {
        throw JobFailure("ссылка не получена от " + ServiceDisplayName(settings_, service));
    }
    window_->ShowLinkBox();
    window_->SetCaption(kDoneCaption);
    window_->HideProgressBar();

    if (settings_.ReadSettingInt(kOtherHistory) == 1) {
        try {
            AppendHistory(MakeHistoryLine(link));
            if (!deletionLink.empty()) {
                AppendDeletionLink(link, deletionLink);
            }
        } catch (const std::exception&) {
            // The link is on screen; say that it is missing from the history.
            window_->SetCaption("Готово! Ссылка не записана в историю");
        }
    }
}

}  // namespace tarmikon
