#pragma once
// The five stand-in hosting services, each answering exactly the requests that the program's
// client for it sends, as its real counterpart would.

#include <memory>
#include <string>

#include "tools/standin_hosts/service.h"

namespace tarmikon::standin {

std::unique_ptr<Service> MakeIPicture(HostState& state);
// ImageShack signs in on one host and takes uploads on another of the same domain; requests are
// told apart by their Host field (an address or "localhost" reaches both).
std::unique_ptr<Service> MakeImageShack(HostState& state, std::string signin_host,
                                        std::string upload_host);
std::unique_ptr<Service> MakeRadikal(HostState& state);
std::unique_ptr<Service> MakeHabrEffect(HostState& state);
std::unique_ptr<Service> MakeFastPic(HostState& state);
// Not one of the five: a host of today for the custom uploaders (custom_api.cpp).
std::unique_ptr<Service> MakeCustomApi(HostState& state);

}  // namespace tarmikon::standin
