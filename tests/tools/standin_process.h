#pragma once
// Starts the stand-in hosting services (tools/standin_hosts) for a native test and stops them:
// the process is started with --watch-stdin and a pipe as its standard input, so it also ends
// when the test process dies. Only the process started here is ever signalled.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tarmikon::testing {

// The path of the built stand-in host, from TARMIKON_BINARY_DIR.
std::string StandinHostsPath();

class StandinProcess {
  public:
    // Starts the host with `arguments` and waits for its ready line; throws std::runtime_error
    // when it does not come.
    explicit StandinProcess(const std::vector<std::string>& arguments);
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    int port(const std::string& service) const { return ports_.at(service); }

  private:
    void Stop();

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    std::map<std::string, int> ports_;
};

// Runs the host with `arguments` to its end (for arguments it refuses) and returns its exit
// status; `output` gets what it wrote to standard output and standard error.
int RunStandinHostsToEnd(const std::vector<std::string>& arguments, std::string* output);
// The same for any program, given by its path.
int RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
             std::string* output);

}  // namespace tarmikon::testing
