/*
 * Runs one upload over a single HTTP object that the window can cut from construction to
 * destruction. The steps share that object, so what SignInGate sets up is there for PostUpload.
 * GetImagePage reads the header lines of the last reply, so it has to come after the post with no
 * other request between.
 */
#include "upload/services/client_run.h"

#include "upload/services/first_group.h"
#include "upload/services/service_endpoints.h"

namespace tarmikon {

ClientRun::ClientRun(UploadWindowPort& window, SettingsPort& settings)
    : window_(window), settings_(settings), http_(std::make_unique<HttpClient>()) {
    http_->SetStallLimit(window_.State().StallLimit);
    window_.State().ProgressActive = true;
    // Registration comes last because the window may cut the object from its own thread from here
    // on.
    window_.State().SetCurrentHttp(http_.get());
}

ClientRun::~ClientRun() {
    // Under the lock first, so the window never cuts an object that is being released.
    window_.State().SetCurrentHttp(nullptr);
    http_.reset();
}

void ClientRun::SignInGate(int gateSetting, SignInOperation signIn) {
    if (settings_.ReadSettingInt(gateSetting) != 1) {
        return;
    }
    window_.SetCaption("Авторизация на " + CurrentServiceDisplayName(settings_));
    // The store is attached before signIn runs, so the sign-in requests already use it; the window
    // keeps ownership.
    http_->AttachCookieStore(&window_.CookieManager());
    if (!signIn(window_, settings_, *http_)) {
        window_.ShowSignInWarning();
    }
}

std::string ClientRun::PostUpload(const std::string& url, const MultipartBody& body) {
    // Attached only now, so sign-in requests made earlier do not reach these handlers.
    http_->AttachProgress(window_.WindowProgressHandlers());
    http_->SetFollowRedirects(true);
    return http_->PostMultipart(url, body);
}

std::string ClientRun::GetImagePage(std::string_view addressPattern) {
    std::string headers;
    // The CR LF gives a lazy group an end to stop at: "Location: (.*?)" plus CR LF, applied to the
    // line "Location: /a/12", captures "/a/12", and "/a/12.html" is requested.
    for (const std::string& line : http_->RawHeaderLines()) {
        headers += line;
        headers += "\r\n";
    }
    return http_->Get(FirstGroup(addressPattern, headers) + ".html");
}

std::string ClientRun::PngHandOffPath() {
    return settings_.AppDataDir() + "temp~png.tk";
}

}  // namespace tarmikon
