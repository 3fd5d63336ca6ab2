/*
 * Starts child programs with their standard streams on pipes, either to keep one running in the
 * background or to run one to its end and collect its output. Both ways go through Spawn, while
 * Pipe owns the descriptors the parent holds. A background process counts as started once its
 * first output line has been read and its ports taken from it; Stop then ends and reaps it.
 */
#include "tools/standin_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tarmikon::testing {
namespace {

constexpr int kReadyTimeoutMs = 30000;

// Both ends of a pipe, closed when it goes.
class Pipe {
  public:
    Pipe() {
        if (pipe(fds_) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    // Hands the write end to the caller, who must close it; the -1 left behind makes the
    // destructor skip it.
    int ReleaseWrite() { return std::exchange(fds_[1], -1); }
    void CloseRead() { Close(fds_[0]); }
    void CloseWrite() { Close(fds_[1]); }

  private:
    static void Close(int& fd) {
        // Resetting to -1 makes a repeated close harmless, so the destructor can follow an early
        // CloseRead or CloseWrite without hitting a reused descriptor number.
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

pid_t Spawn(const std::string& path, const std::vector<std::string>& arguments, int stdin_fd,
            int stdout_fd, int stderr_fd) {
    // The entries borrow the strings' memory, so `path` and `arguments` must stay unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    // A negative stderr_fd leaves the child on the parent's standard error.
    if (stderr_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    }
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly and does not report through -1.
    if (error != 0) {
        throw std::runtime_error("cannot start " + path);
    }
    return pid;
}

}  // namespace

std::string StandinHostsPath() {
    const char* binary_dir = std::getenv("TARMIKON_BINARY_DIR");
    return std::string(binary_dir != nullptr ? binary_dir : ".") +
           "/tools/standin_hosts/standin_hosts";
}

StandinProcess::StandinProcess(const std::vector<std::string>& arguments) {
    Pipe input;
    Pipe output;
    std::vector<std::string> all = arguments;
    all.push_back("--watch-stdin");
    pid_ = Spawn(StandinHostsPath(), all, input.read_end(), output.write_end(), -1);
    stdin_fd_ = input.ReleaseWrite();
    output.CloseWrite();

    std::string line;
    char c = 0;
    pollfd ready{output.read_end(), POLLIN, 0};
    while (line.empty() || line.back() != '\n') {
        // The timeout covers the wait for each byte, not the whole line. End of output before the
        // newline also fails here.
        if (poll(&ready, 1, kReadyTimeoutMs) <= 0 || read(output.read_end(), &c, 1) != 1) {
            // A throwing constructor never runs the destructor, so the child must be stopped here.
            Stop();
            throw std::runtime_error("the stand-in host did not get ready: " + line);
        }
        line += c;
    }
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        // A word such as "custom=8080" stores 8080 under "custom"; words without '=' are skipped.
        const std::size_t eq = word.find('=');
        if (eq != std::string::npos) {
            ports_[word.substr(0, eq)] = std::stoi(word.substr(eq + 1));
        }
    }
}

StandinProcess::~StandinProcess() {
    Stop();
}

void StandinProcess::Stop() {
    if (stdin_fd_ >= 0) {
        close(stdin_fd_);
        stdin_fd_ = -1;
    }
    // kill with -1 would signal every process it may reach, hence the guard; resetting pid_ makes
    // a second Stop do nothing.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

int RunStandinHostsToEnd(const std::vector<std::string>& arguments, std::string* output) {
    return RunToEnd(StandinHostsPath(), arguments, output);
}

int RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
             std::string* output) {
    Pipe input;
    Pipe out;
    const pid_t pid = Spawn(program, arguments, input.read_end(), out.write_end(), out.write_end());
    input.CloseWrite();
    out.CloseWrite();
    char buffer[4096];
    ssize_t got = 0;
    // Draining the pipe before waitpid matters: a child blocked on a full pipe would never exit.
    // Text is appended to what `output` already holds.
    while ((got = read(out.read_end(), buffer, sizeof buffer)) > 0) {
        output->append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit code 3 returns 3; death by a signal returns -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarmikon::testing
