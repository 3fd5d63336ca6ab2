#pragma once
// What a service client sees of the program: the settings, the upload window, and the upload
// state it shares with the window. The program provides the real ones (settings.ini and
// TUploadForm); tests provide recording fakes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "upload/http/cookie_store.h"
#include "upload/http/http_client.h"
#include "upload/http/http_progress.h"

namespace tarmikon {

// The settings store, read at the moment of use and never cached.
class SettingsPort {
  public:
    virtual ~SettingsPort() = default;
    virtual int32_t ReadSettingInt(int number) = 0;
    virtual std::string ReadSettingString(int number) = 0;
    // The per-user data folder, ending in a path separator.
    virtual std::filesystem::path AppDataDir() = 0;
    // A value of the optional [Services] section, or the empty text.
    virtual std::string ReadServiceSetting(const char* key) = 0;
    // The chosen imported uploader's name (setting Uploader.Name, UTF-8), or the empty text when
    // the service of Main.Upload is chosen. A job reads it here, once at its start, so that a
    // command-line upload can name a destination of its own.
    virtual std::string ReadUploaderName() { return {}; }
};

// The upload state shared by the running client and the upload window.
class UploadState {
  public:
    // True from the window's showing and from the start of every client run until the first
    // work end; the window's progress handlers act only while it is true.
    std::atomic<bool> ProgressActive{false};
    // How long each client's transfer may go without moving a byte (HttpClient::SetStallLimit);
    // tests shorten it.
    std::atomic<std::chrono::milliseconds> StallLimit{kStallLimit};

    // CurrentHttp: the HTTP object of the running client, or none. Set and cleared by the client,
    // cut by the window; one short lock, so the window never acts on a released object. An
    // object registered after the job was stopped is cut at once: a stop cannot fall between
    // the job's last look at its stop flag and the start of a transfer.
    void SetCurrentHttp(HttpClient* http) {
        std::lock_guard lock(mutex_);
        currentHttp_ = http;
        if (http != nullptr && jobStopped_) {
            http->Disconnect();
        }
    }
    // Cuts the running transfer, if any (the window's close). Safe from any thread.
    void DisconnectCurrentHttp() {
        std::lock_guard lock(mutex_);
        if (currentHttp_ != nullptr) {
            currentHttp_->Disconnect();
        }
    }
    bool HasCurrentHttp() {
        std::lock_guard lock(mutex_);
        return currentHttp_ != nullptr;
    }
    // Job `job` begins its work (jobs run one after another): nothing is stopped yet.
    void BeginJob(const void* job) {
        std::lock_guard lock(mutex_);
        runningJob_ = job;
        jobStopped_ = false;
    }
    // Stops job `job` if it is the running one: its transfer now and every one it would start
    // later is cut. (A job that has not begun yet looks at its own stop flag when it begins.)
    void StopJob(const void* job) {
        std::lock_guard lock(mutex_);
        if (runningJob_ != job) {
            return;
        }
        jobStopped_ = true;
        if (currentHttp_ != nullptr) {
            currentHttp_->Disconnect();
        }
    }

  private:
    std::mutex mutex_;
    HttpClient* currentHttp_ = nullptr;
    const void* runningJob_ = nullptr;
    bool jobStopped_ = false;
};

// The upload window as the clients use it. Every call is carried out on the user-interface
// thread while the calling worker waits.
class UploadWindowPort {
  public:
    virtual ~UploadWindowPort() = default;
    // Sets the window caption (UTF-8).
    virtual void SetCaption(const std::string& caption) = 0;
    // Shows the sign-in warning box, owned by and modal to the window, and returns when the user
    // has closed it.
    virtual void ShowSignInWarning() = 0;
    // The window's cookie store (IdCookieManager1), which lives as long as the program.
    virtual CookieStore& CookieManager() = 0;
    // The window's three progress handlers (those of IdHTTP1).
    virtual ProgressHandlers WindowProgressHandlers() = 0;
    virtual UploadState& State() = 0;
};

}  // namespace tarmikon
