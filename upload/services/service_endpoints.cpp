/*
 * Supplies the base addresses of the hosting services and the names shown for them. Built-in
 * addresses are filled in first and then replaced by whichever settings are not empty; the naming
 * functions pick one address by service index and reduce it to a host. Nothing is cached here, so
 * each call reads the settings again.
 */
#include "upload/services/service_endpoints.h"

#include "storage/setting_numbers.h"
#include "upload/http/http_address.h"
#include "upload/http/http_error.h"

namespace tarmikon {

namespace {

void Override(SettingsPort& settings, const char* key, std::string& value) {
    std::string configured = settings.ReadServiceSetting(key);
    while (!configured.empty() && configured.back() == '/') {
        configured.pop_back();
    }
    if (!configured.empty()) {
        value = std::move(configured);
    }
}

// The host of a base URL; a base URL that is not an address shows as it is written.
std::string HostOf(const std::string& baseUrl) {
    try {
        return SplitAddress(baseUrl).host;
    } catch (const HttpError&) {
        return baseUrl;
    }
}

// The base URL that service `index` uploads to, or null outside 0 to 4.
const std::string* UploadBaseUrl(const ServiceEndpoints& endpoints, int index) {
    // The result points into `endpoints` and is valid only while that object lives. ImageShack has
    // two addresses, and the upload one represents it here.
    switch (index) {
        case kIPicture:
            return &endpoints.iPicture;
        case kImageShack:
            return &endpoints.imageShackUpload;
        case kRadikal:
            return &endpoints.radikal;
        case kHabrEffect:
            return &endpoints.habrEffect;
        case kFastPic:
            return &endpoints.fastPic;
        default:
            return nullptr;
    }
}

// "host" or "host:port" of a base URL as it is written, without the port that its scheme has
// anyway.
std::string HostAndPortOf(const std::string& baseUrl) {
    const size_t schemeEnd = baseUrl.find("://");
    if (schemeEnd == std::string::npos) {
        return baseUrl;
    }
    const std::string scheme = baseUrl.substr(0, schemeEnd);
    std::string authority = baseUrl.substr(schemeEnd + 3);
    // Cuts off path, query and fragment; when none is present, find_first_of returns npos and
    // substr keeps the whole text.
    authority = authority.substr(0, authority.find_first_of("/\\?#"));
    // Drops user information up to the last "@", so a name and password in the address do not
    // show: "u:p@h:81" becomes "h:81".
    authority =
        authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    const std::string ownPort = scheme == "https" ? ":443" : ":80";
    if (authority.size() > ownPort.size() &&
        authority.compare(authority.size() - ownPort.size(), ownPort.size(), ownPort) == 0) {
        authority.resize(authority.size() - ownPort.size());
    }
    return authority.empty() ? baseUrl : authority;
}

}  // namespace

ServiceEndpoints DefaultServiceEndpoints() {
    ServiceEndpoints endpoints;
    endpoints.iPicture = "http://ipicture.ru";
    endpoints.imageShackSignIn = "http://my.imageshack.us";
    endpoints.imageShackUpload = "http://load.imageshack.us";
    endpoints.radikal = "http://www.radikal.ru";
    endpoints.habrEffect = "http://habreffect.ru";
    endpoints.fastPic = "http://fastpic.ru";
    // Written without a leading dot, which SignInImageShack puts in front.
    endpoints.imageShackDomain = "imageshack.us";
    return endpoints;
}

ServiceEndpoints ReadServiceEndpoints(SettingsPort& settings) {
    ServiceEndpoints endpoints = DefaultServiceEndpoints();
    Override(settings, "IPicture", endpoints.iPicture);
    Override(settings, "ImageShackLogin", endpoints.imageShackSignIn);
    Override(settings, "ImageShackUpload", endpoints.imageShackUpload);
    Override(settings, "Radikal", endpoints.radikal);
    Override(settings, "HabrEffect", endpoints.habrEffect);
    Override(settings, "FastPic", endpoints.fastPic);
    Override(settings, "ImageShackCookieDomain", endpoints.imageShackDomain);
    return endpoints;
}

// Shows the host alone, without a port, and gives the empty text for an unknown index.
std::string ServiceDisplayName(SettingsPort& settings, int index) {
    const ServiceEndpoints endpoints = ReadServiceEndpoints(settings);
    const std::string* baseUrl = UploadBaseUrl(endpoints, index);
    return baseUrl != nullptr ? HostOf(*baseUrl) : std::string();
}

std::string ServiceListName(SettingsPort& settings, int index) {
    const ServiceEndpoints builtIn = DefaultServiceEndpoints();
    const ServiceEndpoints endpoints = ReadServiceEndpoints(settings);
    const std::string* builtInUrl = UploadBaseUrl(builtIn, index);
    if (builtInUrl == nullptr) {
        return {};
    }
    const std::string* baseUrl = UploadBaseUrl(endpoints, index);
    const std::string name = HostOf(*builtInUrl);
    if (*baseUrl == *builtInUrl) {
        return name;
    }
    return name + " → " + HostAndPortOf(*baseUrl);
}

// A non-empty uploader name takes precedence; the numeric service setting is read only without
// one, and an index outside the known services then gives the empty text.
std::string CurrentServiceDisplayName(SettingsPort& settings) {
    const std::string uploader = settings.ReadUploaderName();
    if (!uploader.empty()) {
        return uploader;
    }
    return ServiceDisplayName(settings, settings.ReadSettingInt(kMainUpload));
}

}  // namespace tarmikon
