#include "upload/upload_thread_win.h"

#include <thread>

#include "capture/bmp_file.h"
#include "capture/image_file_error.h"
#include "capture/screen_capture_win.h"
#include "storage/history_file.h"
#include "storage/local_time_text.h"
#include "storage/setting_numbers.h"
#include "storage/win32_util.h"
#include "upload/http_error.h"
#include "upload/services/service_clients.h"
#include "upload/services/service_endpoints.h"
#include "upload/upload_form_win.h"
#include "upload/upload_progress_text.h"

namespace tarmikon {

namespace {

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
    if (dynamic_cast<const HttpTransportError*>(&error)) {
        return "нет связи с " + serviceText;
    }
    if (dynamic_cast<const HttpProtocolError*>(&error)) {
        return "неверный ответ от " + serviceText;
    }
    if (dynamic_cast<const HttpAddressError*>(&error)) {
        return "неверный адрес " + serviceText;
    }
    if (dynamic_cast<const HttpFileError*>(&error) || dynamic_cast<const ImageFileError*>(&error) ||
        dynamic_cast<const Win32Error*>(&error)) {
        // These name the file; the system text may be in the ANSI code page.
        return "файл снимка: " + WideToUtf8(AnsiToWide(error.what()));
    }
    if (dynamic_cast<const JobFailure*>(&error)) {
        return error.what();
    }
    return WideToUtf8(AnsiToWide(error.what()));
}

HandOffBitmap HandOffBitmap::Take() {
    HandOffBitmap taken;
    const std::string path = BitmapHandOffPath();
    try {
        taken.bitmap_ = LoadBmp(path);
    } catch (const std::exception&) {
        taken.error_ = std::current_exception();
    }
    // Deleted whatever happened; a missing file is no error.
    ::DeleteFileA(path.c_str());
    return taken;
}

DibImage HandOffBitmap::Load() {
    if (error_) {
        std::rethrow_exception(error_);
    }
    return std::move(bitmap_);
}

std::shared_ptr<UploadThread> UploadThread::Start(TUploadForm& form, unsigned showing,
                                                  HandOffBitmap bitmap,
                                                  std::shared_ptr<UploadThread> previous) {
    if (previous) {
        previous->RequestStop();
    }
    std::shared_ptr<UploadThread> job(
        new UploadThread(form, showing, std::move(bitmap), std::move(previous)));
    std::thread([job] { job->Execute(); }).detach();
    return job;
}

UploadThread::UploadThread(TUploadForm& form, unsigned showing, HandOffBitmap bitmap,
                           std::shared_ptr<UploadThread> previous)
    : form_(form),
      showing_(showing),
      bitmap_(std::move(bitmap)),
      previous_(std::move(previous)),
      window_(form.ForJob(showing)),
      done_(finished_.get_future().share()) {}

void UploadThread::RequestStop() {
    stopRequested_ = true;
    if (!Done()) {
        form_.State().DisconnectCurrentHttp();
    }
}

void UploadThread::ThrowIfStopped() const {
    if (stopRequested_) {
        throw JobStopped{};
    }
}

void UploadThread::Execute() {
    if (previous_) {
        previous_->WaitUntilDone();
        previous_.reset();
    }
    SettingsPort& settings = form_.Settings();
    auto onWindow = [this](auto effect) { form_.RunForShowing(showing_, effect); };
    try {
        ThrowIfStopped();
        // Steps 1 to 3: the bitmap of this showing's shot becomes the PNG hand-off file (and
        // the dated copy). Its file was taken over (read and deleted) when the window was shown.
        ConvertToPng(bitmap_.Load());
        ThrowIfStopped();

        // Step 4: the chosen service's client.
        bool called = false;
        const int service = settings.ReadSettingInt(kMainUpload);
        const std::string link = UploadToService(service, *window_, settings, &called);
        ThrowIfStopped();

        // Steps 5 to 9.
        onWindow([this, &link] { form_.SetLinkText(link); });
        ::DeleteFileA(PngHandOffPath().c_str());
        if (!called) {
            throw JobFailure("не выбран сервис (" + std::to_string(service) + ")");
        }
        if (link.empty()) {
            throw JobFailure("ссылка не получена от " + ServiceDisplayName(settings, service));
        }
        onWindow([this] { form_.ShowLinkBox(); });
        onWindow([this] { form_.SetCaption(kDoneCaption); });
        onWindow([this] { form_.HideProgressBar(); });

        // Step 10.
        if (settings.ReadSettingInt(kOtherHistory) == 1) {
            try {
                AppendHistory(MakeHistoryLine(link));
            } catch (const std::exception&) {
                // The link is on screen; say that it is missing from the history.
                onWindow([this] { form_.SetCaption("Готово! Ссылка не записана в историю"); });
            }
        }
    } catch (const JobStopped&) {
        // A newer job takes over; nothing of this one is shown.
    } catch (const std::exception& error) {
        if (!stopRequested_) {
            const std::string serviceText = CurrentServiceDisplayName(settings);
            const std::string reason = FailureReason(error, serviceText);
            onWindow([this, &reason] { form_.ShowFailure(reason); });
        }
    }
    finished_.set_value();
}

}  // namespace tarmikon
