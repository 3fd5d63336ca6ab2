#pragma once
// The five hosting-service clients and the three sign-ins. Each client uploads the PNG hand-off
// file and returns the link that the service gives for it, or the empty text when the reply
// holds none; every failure (transport, HTTP status, unreadable file) is raised after clean-up.

#include <string>

#include "upload/http/http_client.h"
#include "upload/services/client_ports.h"

namespace tarmikon {

std::string UploadIPicture(UploadWindowPort& window, SettingsPort& settings);
std::string UploadImageShack(UploadWindowPort& window, SettingsPort& settings);
std::string UploadRadikal(UploadWindowPort& window, SettingsPort& settings);
std::string UploadHabrEffect(UploadWindowPort& window, SettingsPort& settings);
std::string UploadFastPic(UploadWindowPort& window, SettingsPort& settings);

bool SignInIPicture(UploadWindowPort& window, SettingsPort& settings, HttpClient& http);
bool SignInImageShack(UploadWindowPort& window, SettingsPort& settings, HttpClient& http);
bool SignInRadikal(UploadWindowPort& window, SettingsPort& settings, HttpClient& http);

// Calls the client of HostingService `index`. For an index outside 0 to 4 no client runs and the
// link is the empty text; `called` tells the two apart.
std::string UploadToService(int index, UploadWindowPort& window, SettingsPort& settings,
                            bool* called = nullptr);

// Whether `bytes` are well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view bytes);

}  // namespace tarmikon
