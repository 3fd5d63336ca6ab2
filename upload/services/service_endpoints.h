#pragma once
// Where the five hosting services are reached: each service's base URL (scheme, host, optional
// port), the built-in default being the service's public web host, overridden by the optional
// [Services] section of setting.ini; and each service's display name, the host of its base URL.

#include <string>

#include "upload/services/client_ports.h"

namespace tarmikon {

// The HostingService indexes, the values of Main.Upload.
enum HostingService : int {
    kIPicture = 0,
    kImageShack = 1,
    kRadikal = 2,
    kHabrEffect = 3,
    kFastPic = 4,
};
constexpr int kHostingServiceCount = 5;

struct ServiceEndpoints {
    std::string iPicture;
    std::string imageShackSignIn;
    std::string imageShackUpload;
    std::string radikal;
    std::string habrEffect;
    std::string fastPic;
    // The ImageShack domain (without the leading dot), which holds both ImageShack hosts.
    std::string imageShackDomain;
};

// The built-in addresses of the real services.
ServiceEndpoints DefaultServiceEndpoints();

// The addresses in force now: the defaults, each replaced by its [Services] key when set
// (IPicture, ImageShackLogin, ImageShackUpload, Radikal, HabrEffect, FastPic,
// ImageShackCookieDomain). A trailing "/" of a base URL is dropped.
ServiceEndpoints ReadServiceEndpoints(SettingsPort& settings);

// The display name of service `index` (the host of the base URL it uploads to), or the empty
// text for an index outside 0 to 4.
std::string ServiceDisplayName(SettingsPort& settings, int index);

// The name of service `index` in the lists of destinations (UTF-8): its built-in web host and,
// where [Services] moves it, " → " and where it points now, the port shown when it is not the
// scheme's own ("ipicture.ru → 127.0.0.1:52179"), so that every entry stays recognisable. The
// empty text for an index outside 0 to 4.
std::string ServiceListName(SettingsPort& settings, int index);

// The display name of the destination chosen now: the imported uploader of Uploader.Name, else
// the service that Main.Upload selects.
std::string CurrentServiceDisplayName(SettingsPort& settings);

}  // namespace tarmikon
