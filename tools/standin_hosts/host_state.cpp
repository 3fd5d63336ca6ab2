/*
 * Holds what the services and control pages share: accounts, sessions, pictures, faults, the
 * refresh form and the request records. Requests may run on several threads, so mutable state is
 * touched under mutex_, and lookups return copies that stay valid after the lock is gone. Accounts
 * are set by the constructor and not changed here, so IsAccount reads them without the lock.
 * Replies held by a fault sleep on faults_changed_ until SetFaults or Stop wakes them.
 */
#include "tools/standin_hosts/host_state.h"

#include <chrono>
#include <random>
#include <stdexcept>

namespace tarmikon::standin {

HostState::HostState(std::vector<Account> accounts, std::vector<Fault> faults, RefreshForm refresh,
                     const std::string& record_path)
    : accounts_(std::move(accounts)),
      faults_(std::move(faults)),
      refresh_(refresh),
      token_state_(std::random_device{}()) {
    if (!record_path.empty()) {
        // Binary mode keeps '\n' as a single byte on Windows too, and trunc drops the records of
        // an earlier run. With an empty path the records are kept in memory only.
        record_file_.open(record_path, std::ios::binary | std::ios::trunc);
        if (!record_file_) {
            throw std::runtime_error("cannot write the record file " + record_path);
        }
    }
}

bool HostState::IsAccount(const std::string& service, const std::string& login,
                          const std::string& password) const {
    for (const Account& account : accounts_) {
        if (account.service == service && account.login == login && account.password == password) {
            return true;
        }
    }
    return false;
}

// The caller must hold mutex_, as each round advances token_state_. Token() takes the lock itself,
// so methods that already hold it call this one.
std::string HostState::NewToken() {
    // splitmix64: distinct, unguessable enough for a test server, no lock of its own needed.
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (int round = 0; round < 2; ++round) {
        std::uint64_t z = (token_state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        for (int i = 0; i < 16; ++i) {
            // Takes four bits at a time from the low end, so a number ending in hex 1f starts the
            // token with "f1". Two rounds of 16 digits give 32.
            token += kHex[(z >> (4 * i)) & 15];
        }
    }
    return token;
}

std::string HostState::Token() {
    const std::lock_guard lock(mutex_);
    return NewToken();
}

std::string HostState::OpenSession(const std::string& service, const std::string& login) {
    const std::lock_guard lock(mutex_);
    std::string token = NewToken();
    sessions_[{service, token}] = login;
    return token;
}

std::optional<std::string> HostState::SessionLogin(const std::string& service,
                                                   const std::string& token) const {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find({service, token});
    if (found == sessions_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Opens a session without looking at a password, so the credentials must be checked beforehand.
// Earlier sessions of the login stay valid.
ShackSession HostState::OpenShackSession(const std::string& login) {
    const std::lock_guard lock(mutex_);
    // The user id stays with the login; the key is new for every sign-in.
    std::string id;
    // Only accounts of this service are counted: with accounts radikal/a, imageshack/b and
    // imageshack/c, b gets 7301 and c gets 7302 at every sign-in. A login not in the list leaves
    // the id empty.
    int number = 7301;
    for (const Account& account : accounts_) {
        if (account.service == "imageshack") {
            if (account.login == login) {
                id = std::to_string(number);
                break;
            }
            ++number;
        }
    }
    // The key's 20 digits are the 16 of the first round and 4 of the second.
    ShackSession session{id, NewToken().substr(0, 20), login};
    shack_sessions_.push_back(session);
    return session;
}

std::optional<ShackSession> HostState::FindShackSession(const std::string& id,
                                                        const std::string& key,
                                                        const std::string& login) const {
    const std::lock_guard lock(mutex_);
    for (const ShackSession& session : shack_sessions_) {
        // All three values must belong to the same session; a valid key sent with another login's
        // id finds nothing.
        if (session.id == id && session.key == key && session.login == login) {
            return session;
        }
    }
    return std::nullopt;
}

std::string HostState::StorePicture(const std::string& service, std::string bytes) {
    const std::lock_guard lock(mutex_);
    // A new id for each call, so the same bytes stored twice get two addresses. Pictures are keyed
    // by service as well, and an id is unknown to the other services.
    std::string id = NewToken().substr(0, 12);
    pictures_[{service, id}] = std::move(bytes);
    return id;
}

std::optional<std::string> HostState::Picture(const std::string& service,
                                              const std::string& id) const {
    const std::lock_guard lock(mutex_);
    const auto found = pictures_.find({service, id});
    if (found == pictures_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<Fault> HostState::Faults() const {
    const std::lock_guard lock(mutex_);
    return faults_;
}

void HostState::SetFaults(std::vector<Fault> faults) {
    {
        const std::lock_guard lock(mutex_);
        faults_ = std::move(faults);
        // The counter moves even when the new list equals the old one, so setting the same faults
        // again also releases held replies.
        ++fault_generation_;
    }
    faults_changed_.notify_all();
}

std::vector<Fault> HostState::FaultsFor(const std::string& service,
                                        const std::string& stage) const {
    const std::lock_guard lock(mutex_);
    std::vector<Fault> found;
    for (const Fault& fault : faults_) {
        if (fault.Applies(service, stage)) {
            found.push_back(fault);
        }
    }
    return found;
}

// Blocks the calling thread for a hang or a delay and returns at once for other kinds. The wait
// gives mutex_ up while it sleeps; otherwise SetFaults could never get in to end it.
void HostState::Hold(const Fault& fault) {
    std::unique_lock lock(mutex_);
    const std::uint64_t generation = fault_generation_;
    // Tested before the first sleep as well, so after Stop no reply is held any more. A delay of
    // 1500 lasts 1500 milliseconds unless the faults change or the host stops sooner.
    const auto released = [&] { return stopping_ || fault_generation_ != generation; };
    if (fault.kind == FaultKind::kHang) {
        faults_changed_.wait(lock, released);
    } else if (fault.kind == FaultKind::kDelay) {
        faults_changed_.wait_for(lock, std::chrono::milliseconds(fault.value), released);
    }
}

RefreshForm HostState::refresh() const {
    const std::lock_guard lock(mutex_);
    return refresh_;
}

void HostState::SetRefresh(RefreshForm refresh) {
    const std::lock_guard lock(mutex_);
    refresh_ = refresh;
}

void HostState::Record(const RequestRecord& record) {
    const std::lock_guard lock(mutex_);
    // The number is drawn under the same lock that appends the line, so file and memory hold the
    // records in number order.
    std::string line = record.ToJson(next_seq_++);
    if (record_file_.is_open()) {
        record_file_ << line << '\n';
        // Lets a reader of the file see each record while the host is still running.
        record_file_.flush();
    }
    records_.push_back(std::move(line));
}

std::string HostState::RecordLines() const {
    const std::lock_guard lock(mutex_);
    std::string lines;
    for (const std::string& line : records_) {
        lines += line;
        lines += '\n';
    }
    return lines;
}

void HostState::ClearRecords() {
    const std::lock_guard lock(mutex_);
    // The numbering and the record file are left alone: if the last record was number 5, the next
    // one is 6.
    records_.clear();
}

void HostState::Stop() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so that a thread in Hold cannot miss it between testing the condition
        // and going to sleep. Nothing here resets it.
        stopping_ = true;
    }
    faults_changed_.notify_all();
}

}  // namespace tarmikon::standin
