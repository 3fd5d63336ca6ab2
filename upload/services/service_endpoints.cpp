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

}  // namespace

ServiceEndpoints DefaultServiceEndpoints() {
    ServiceEndpoints endpoints;
    endpoints.iPicture = "http://ipicture.ru";
    endpoints.imageShackSignIn = "http://my.imageshack.us";
    endpoints.imageShackUpload = "http://load.imageshack.us";
    endpoints.radikal = "http://www.radikal.ru";
    endpoints.habrEffect = "http://habreffect.ru";
    endpoints.fastPic = "http://fastpic.ru";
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

std::string ServiceDisplayName(SettingsPort& settings, int index) {
    const ServiceEndpoints endpoints = ReadServiceEndpoints(settings);
    switch (index) {
        case kIPicture:
            return HostOf(endpoints.iPicture);
        case kImageShack:
            return HostOf(endpoints.imageShackUpload);
        case kRadikal:
            return HostOf(endpoints.radikal);
        case kHabrEffect:
            return HostOf(endpoints.habrEffect);
        case kFastPic:
            return HostOf(endpoints.fastPic);
        default:
            return {};
    }
}

std::string CurrentServiceDisplayName(SettingsPort& settings) {
    const std::string uploader = settings.ReadUploaderName();
    if (!uploader.empty()) {
        return uploader;
    }
    return ServiceDisplayName(settings, settings.ReadSettingInt(kMainUpload));
}

}  // namespace tarmikon
