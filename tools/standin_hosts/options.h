#pragma once
// The command line of the stand-in host.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/standin_hosts/faults.h"
#include "tools/standin_hosts/host_state.h"

namespace tarmikon::standin {

extern const char kUsage[];

// The services in the order of the program's service index, then the custom API.
extern const char* const kServiceNames[6];

struct Options {
    std::string bind = "127.0.0.1";
    std::map<std::string, int> ports;  // service -> port; 0 or missing: a free port
    std::vector<Account> accounts;
    std::vector<Fault> faults;
    RefreshForm refresh = RefreshForm::kAbsolute;
    std::string imageshack_signin_host = "my.imageshack.test";
    std::string imageshack_upload_host = "load.imageshack.test";
    std::string record_path;
    std::string ready_path;
    // Both set: every service speaks HTTPS with this certificate and key (PEM files), or only
    // those of tls_services when it names any.
    std::string tls_certificate;
    std::string tls_key;
    std::set<std::string> tls_services;
    bool watch_stdin = false;
    bool help = false;
};

// Throws std::invalid_argument naming the bad argument.
Options ParseOptions(const std::vector<std::string>& arguments);

// Whether `service` speaks HTTPS under these options.
bool ServesTls(const Options& options, const std::string& service);

}  // namespace tarmikon::standin
