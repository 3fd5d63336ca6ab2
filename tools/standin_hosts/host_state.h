#pragma once
// Everything the five stand-in services share, behind one lock: the accounts they were started
// with, the sessions of successful sign-ins, the stored pictures, the request records, the
// active faults and the form of the refresh address.

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/standin_hosts/faults.h"
#include "tools/standin_hosts/record.h"

namespace tarmikon::standin {

struct Account {
    std::string service;
    std::string login;
    std::string password;
};

// How a two-step upload reply names the image page in its Refresh header.
enum class RefreshForm {
    kAbsolute,  // http://host:port/path/id.html
    kRooted,    // /path/id.html
    kRelative,  // id.html relative to the upload endpoint's directory
};

// The values that an ImageShack sign-in hands out and that its cookies must carry back.
struct ShackSession {
    std::string id;
    std::string key;
    std::string login;
};

class HostState {
  public:
    HostState(std::vector<Account> accounts, std::vector<Fault> faults, RefreshForm refresh,
              const std::string& record_path);

    bool IsAccount(const std::string& service, const std::string& login,
                   const std::string& password) const;

    // A new session token of `service` for `login`, and the login of a token.
    std::string OpenSession(const std::string& service, const std::string& login);
    std::optional<std::string> SessionLogin(const std::string& service,
                                            const std::string& token) const;
    ShackSession OpenShackSession(const std::string& login);
    std::optional<ShackSession> FindShackSession(const std::string& id, const std::string& key,
                                                 const std::string& login) const;

    // A new random token of 32 hex digits.
    std::string Token();

    // Keeps the bytes of a picture uploaded to `service`; returns its id.
    std::string StorePicture(const std::string& service, std::string bytes);
    std::optional<std::string> Picture(const std::string& service, const std::string& id) const;

    std::vector<Fault> Faults() const;
    void SetFaults(std::vector<Fault> faults);  // also releases every waiting reply
    std::vector<Fault> FaultsFor(const std::string& service, const std::string& stage) const;
    // Holds a reply back as a delay or hang fault says; ends early when the faults change or
    // the host stops.
    void Hold(const Fault& fault);

    RefreshForm refresh() const;
    void SetRefresh(RefreshForm refresh);

    void Record(const RequestRecord& record);
    std::string RecordLines() const;
    void ClearRecords();

    void Stop();

  private:
    std::string NewToken();

    mutable std::mutex mutex_;
    std::condition_variable faults_changed_;
    const std::vector<Account> accounts_;
    std::map<std::pair<std::string, std::string>, std::string> sessions_;
    std::vector<ShackSession> shack_sessions_;
    std::map<std::pair<std::string, std::string>, std::string> pictures_;  // (service, id)
    std::vector<Fault> faults_;
    std::uint64_t fault_generation_ = 0;
    bool stopping_ = false;
    RefreshForm refresh_;
    std::vector<std::string> records_;
    std::uint64_t next_seq_ = 1;
    std::ofstream record_file_;
    std::uint64_t token_state_;
};

}  // namespace tarmikon::standin
