// standin_hosts: the five image hosting services of the program, as stand-ins on loopback for
// tests and for the run command. See options.cpp for the command line, record.h for what it
// records, faults.h for its fault modes and control.h for its control pages.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "tools/standin_hosts/control.h"
#include "tools/standin_hosts/options.h"
#include "tools/standin_hosts/services.h"

namespace tarmikon::standin {
namespace {

// 64 shifted left by 20 is 67,108,864 bytes, or 64 MiB, the largest request body a server accepts.
constexpr std::size_t kMaxBody = 64u << 20;

// The order must be that of kServiceNames, because Run takes the service and its name by the same
// index. Swapping two lines here would give a service the port and TLS choice of another.
std::vector<std::unique_ptr<Service>> MakeServices(HostState& state, const Options& options) {
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(MakeIPicture(state));
    services.push_back(
        MakeImageShack(state, options.imageshack_signin_host, options.imageshack_upload_host));
    services.push_back(MakeRadikal(state));
    services.push_back(MakeHabrEffect(state));
    services.push_back(MakeFastPic(state));
    services.push_back(MakeCustomApi(state));
    return services;
}

// rfind with position 0 can match only at the start, so this is a prefix test that does not search
// the rest of the path.
bool IsControl(const httplib::Request& request) {
    return request.path.rfind(kControlPrefix, 0) == 0;
}

// Listens for one service on `port` (0: a free one); returns the port, or -1.
int Listen(httplib::Server& server, HostState& state, Service& service, const std::string& bind,
           int port) {
    server.set_payload_max_length(kMaxBody);
    // bind_to_port only tells success, so the wanted port stands for itself, while
    // bind_to_any_port returns the port it found. Binding comes before the handlers are set
    // because they capture the resulting number.
    const int bound =
        port == 0 ? server.bind_to_any_port(bind) : (server.bind_to_port(bind, port) ? port : -1);
    if (bound < 0) {
        return -1;
    }
    // The handlers keep references to state and service, so both must outlive the server. Control
    // pages are tested first and therefore answer on the port of each service.
    server.Get(".*", [&state, &service, bound](const httplib::Request& request,
                                               httplib::Response& response) {
        if (IsControl(request)) {
            HandleControl(state, request, "", response);
        } else {
            service.Handle(bound, request, response, nullptr);
        }
    });
    // This handler form leaves the body unread until someone uses the reader. Control requests
    // read it here in raw form, while a service gets the reader itself.
    server.Post(".*", [&state, &service, bound](const httplib::Request& request,
                                                httplib::Response& response,
                                                const httplib::ContentReader& reader) {
        if (IsControl(request)) {
            HandleControl(state, request, ReadBody(request, reader).raw, response);
        } else {
            service.Handle(bound, request, response, &reader);
        }
    });
    // The other methods a custom uploader may send; a service without such a route says 405.
    const auto withBody = [&service, bound](const httplib::Request& request,
                                            httplib::Response& response,
                                            const httplib::ContentReader& reader) {
        service.Handle(bound, request, response, &reader);
    };
    server.Put(".*", withBody);
    server.Patch(".*", withBody);
    // Delete is registered in the form without a reader, so the service gets a null pointer as it
    // does for GET.
    server.Delete(".*",
                  [&service, bound](const httplib::Request& request, httplib::Response& response) {
                      service.Handle(bound, request, response, nullptr);
                  });
    return bound;
}

// Starts everything in order: signals, state, bound ports, listener threads, ready line. It then
// waits for a stop signal and takes the parts down again. The state and the services are declared
// before the servers, so they are destroyed after them.
int Run(const Options& options) {
    // SIGTERM and SIGINT are taken by sigwait below, in no other thread; a client that goes
    // away while a reply is written must not end the process.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Threads inherit the signal mask of their creator, so this must come before the first one
    // starts. Otherwise a signal could reach a thread that has not blocked it and end the process
    // before sigwait sees it.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    HostState state(options.accounts, options.faults, options.refresh, options.record_path);
    std::vector<std::unique_ptr<Service>> services = MakeServices(state, options);
    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::string ready = "standin_hosts ready";
    for (std::size_t i = 0; i < services.size(); ++i) {
        const auto wanted = options.ports.find(kServiceNames[i]);
        // A service without --port gets 0, which Listen takes as a free port.
        const int port = wanted == options.ports.end() ? 0 : wanted->second;
        if (!ServesTls(options, kServiceNames[i])) {
            servers.push_back(std::make_unique<httplib::Server>());
        } else {
            auto server = std::make_unique<httplib::SSLServer>(options.tls_certificate.c_str(),
                                                               options.tls_key.c_str());
            // A certificate or key that cannot be used shows here, before the server is moved into
            // the list and bound.
            if (!server->is_valid()) {
                std::cerr << "standin_hosts: cannot use the certificate " << options.tls_certificate
                          << "\n";
                return 1;
            }
            servers.push_back(std::move(server));
        }
        // All ports are bound before any thread starts. A failure can therefore return at once
        // with nothing to join, and the ready line holds the real port numbers.
        const int bound = Listen(*servers.back(), state, *services[i], options.bind, port);
        if (bound < 0) {
            std::cerr << "standin_hosts: cannot listen on " << options.bind << ":" << port
                      << " for " << kServiceNames[i] << "\n";
            return 1;
        }
        ready += " " + std::string(kServiceNames[i]) + "=" + std::to_string(bound);
    }
    std::vector<std::thread> listeners;
    for (const auto& server : servers) {
        // Each thread refers to its element of servers, so the vector must not grow or shrink from
        // here on.
        listeners.emplace_back([&server] { server->listen_after_bind(); });
    }
    if (!options.ready_path.empty()) {
        // The line is written to a second name and then renamed, so a program waiting for the file
        // does not find it half written. The temporary stream closes at the end of its statement,
        // before the rename.
        const std::string temporary = options.ready_path + ".tmp";
        std::ofstream(temporary, std::ios::trunc) << ready << "\n";
        std::rename(temporary.c_str(), options.ready_path.c_str());
    }
    // endl flushes, so a parent process reading through a pipe gets the line at once.
    std::cout << ready << std::endl;

    if (options.watch_stdin) {
        // The thread is detached because read may block for as long as the input stays open, and a
        // join would then hang the shutdown. Both end of input (0) and an error (-1) end the loop,
        // and the SIGTERM leads to the same sigwait as an outside stop.
        std::thread([] {
            char buffer[256];
            while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);

    // This must come before the joins: a listener finishes only after the replies in progress, and
    // a held one would keep it waiting.
    state.Stop();  // releases replies held by hang and delay faults
    for (const auto& server : servers) {
        server->stop();
    }
    for (std::thread& listener : listeners) {
        listener.join();
    }
    return 0;
}

}  // namespace
}  // namespace tarmikon::standin

// The exit status is 2 for a bad command line, 1 when the start or run fails, and 0 after --help
// or a normal stop.
int main(int argc, char** argv) {
    using namespace tarmikon::standin;
    Options options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::cerr << "standin_hosts: " << error.what() << "\n" << kUsage;
        return 2;
    }
    // Help is looked at after the whole line is parsed, so a bad option beside --help still gives
    // the error.
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::cerr << "standin_hosts: " << error.what() << "\n";
        return 1;
    }
}
