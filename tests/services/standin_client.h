#pragma once
// The stand-in hosting services (tools/standin_hosts) as a test sees them from inside the test
// process, natively and under Wine: their ports, taken from TARMIKON_STANDIN_PORTS (set by
// tests/services/with-standin.sh), their control pages (faults, refresh form, request records),
// reached through the program's own HTTP object, and their request records read back from JSON.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmikon::testing {

// The members of one request record that the service tests look at.
struct StandinRecord {
    std::string service;
    std::string stage;
    std::string method;
    std::string target;
    std::string host;
    std::vector<std::pair<std::string, std::string>> cookies;
    std::optional<std::string> signedInAs;
    int status = 0;
    std::string verdict;
    std::optional<std::string> link;

    std::vector<std::string> CookieNames() const;
};

// Reads one JSON line of the records; throws std::runtime_error naming what is wrong.
StandinRecord ParseStandinRecord(std::string_view line);

class StandinHosts {
  public:
    // The environment variable that holds "ipicture=P imageshack=P radikal=P habreffect=P
    // fastpic=P".
    static constexpr char kPortsVariable[] = "TARMIKON_STANDIN_PORTS";

    // From the environment; throws std::runtime_error when the variable is missing or lacks a
    // service.
    static StandinHosts FromEnvironment();

    int Port(const std::string& service) const;
    // "http://127.0.0.1:<port>" of the service ("https://..." when TARMIKON_STANDIN_SCHEME says
    // https: a stand-in started with --tls).
    std::string Url(const std::string& service) const;

    // Makes `fault` (tools/standin_hosts/faults.h) the only active fault; empty: none.
    void SetFault(const std::string& fault);
    // "absolute", "rooted" or "relative".
    void SetRefresh(const std::string& form);
    void ClearRecords();
    std::vector<StandinRecord> Records();

  private:
    std::string Control(const std::string& what, const std::string& body);

    std::map<std::string, int> ports_;
};

}  // namespace tarmikon::testing
