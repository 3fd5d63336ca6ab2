#pragma once
// The frame that every hosting-service client runs in: a fresh HTTP object known to the window
// as CurrentHttp, the optional sign-in gate, the window's progress handlers, redirect following,
// the upload post, the two-step services' image page, and clean-up on every path.

#include <memory>
#include <string>
#include <string_view>

#include "upload/http/http_body.h"
#include "upload/http/http_client.h"
#include "upload/services/client_ports.h"

namespace tarmikon {

// A sign-in operation: returns true when the service accepted the credentials.
using SignInOperation = bool (*)(UploadWindowPort&, SettingsPort&, HttpClient&);

// One client run. The constructor gives the HTTP object the window's stall limit, sets
// ProgressActive and makes the HTTP object CurrentHttp; the destructor clears CurrentHttp and
// releases the object, also when the run failed.
class ClientRun {
  public:
    ClientRun(UploadWindowPort& window, SettingsPort& settings);
    ~ClientRun();
    ClientRun(const ClientRun&) = delete;
    ClientRun& operator=(const ClientRun&) = delete;

    HttpClient& http() { return *http_; }

    // When the integer setting `gateSetting` is exactly 1: shows "Авторизация на " and the
    // service's name, attaches the window's cookie store, signs in, and on refusal shows the
    // warning and waits for the user to close it. The upload goes on in every case.
    void SignInGate(int gateSetting, SignInOperation signIn);

    // Attaches the window's progress handlers, turns redirect following on, and posts `body`.
    std::string PostUpload(const std::string& url, const MultipartBody& body);

    // The second step of the two-step services: applies `addressPattern` to the header lines of
    // the last reply (each followed by CR LF) and gets that address followed by ".html".
    std::string GetImagePage(std::string_view addressPattern);

    // The path of the PNG hand-off file, built anew.
    std::string PngHandOffPath();

  private:
    UploadWindowPort& window_;
    SettingsPort& settings_;
    std::unique_ptr<HttpClient> http_;
};

}  // namespace tarmikon
