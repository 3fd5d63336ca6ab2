#pragma once
// One upload job: the bitmap hand-off file to PNG, to the chosen hosting service, to the link in
// the upload window, with both hand-off files removed and a history line added.

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "capture/dib_image.h"
#include "upload/services/client_ports.h"
#include "upload/upload_job_window.h"

namespace tarmikon {

// The picture of one shot as its job gets it, taken over when the upload window is shown. The
// shot hands its picture over in memory; its bitmap hand-off file (what a crash leaves behind)
// is deleted at the take-over, so a later shot can never overwrite or delete a file that a job
// still needs. Without a picture in memory the hand-off file is loaded instead. A retry has no
// picture: its job uploads the PNG hand-off file that the failed job left.
class HandOffBitmap {
  public:
    // The shot's picture: `inMemory` when given, else the bitmap hand-off file read now.
    static HandOffBitmap Take(std::optional<DibImage> inMemory);
    // No picture: the job uploads the PNG hand-off file as it is.
    static HandOffBitmap KeptPng();

    bool IsKeptPng() const { return keptPng_; }
    // The bitmap, taken out; raises what loading raised (the file error, or the format error).
    DibImage Load();

  private:
    DibImage bitmap_;
    std::exception_ptr error_;
    bool keptPng_ = false;
};

class UploadThread {
  public:
    // Starts a job with the shot's `bitmap` on a new worker thread; it reports to `window` and
    // reads `settings` (which outlives the job). The job first asks `previous` (if any) to stop
    // at its next step, cutting its transfer, and waits on its own thread until it has ended, so
    // two jobs never work on the same files or state at once. Raises when no thread can be
    // started; `previous` is then left running as it was.
    static std::shared_ptr<UploadThread> Start(std::unique_ptr<UploadJobWindow> window,
                                               SettingsPort& settings, HandOffBitmap bitmap,
                                               std::shared_ptr<UploadThread> previous);

    // Asks the job to stop at its next step and cuts its running transfer. Any thread.
    void RequestStop();
    // Waits until the job has ended.
    void WaitUntilDone() const { done_.wait(); }
    bool Done() const {
        return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

  private:
    UploadThread(std::unique_ptr<UploadJobWindow> window, SettingsPort& settings,
                 HandOffBitmap bitmap, std::shared_ptr<UploadThread> previous);
    // The thread's entry: runs the job, reports every failure, and always signals the end.
    void Run() noexcept;
    void Execute();
    void ReportFailure(const std::exception& error) noexcept;
    void ThrowIfStopped() const;

    std::unique_ptr<UploadJobWindow> window_;
    SettingsPort& settings_;
    HandOffBitmap bitmap_;
    std::shared_ptr<UploadThread> previous_;
    std::atomic<bool> stopRequested_{false};
    bool pngWritten_ = false;  // the PNG hand-off file holds this job's picture
    std::promise<void> finished_;
    std::shared_future<void> done_;
};

// The short reason that the upload window shows after "Ошибка: " for a failed job.
std::string FailureReason(const std::exception& error, const std::string& serviceText);

}  // namespace tarmikon
