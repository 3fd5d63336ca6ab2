/*
 * Turns the command line into an Options value in one pass and throws std::invalid_argument for
 * input it rejects. The loop first separates an option's name from its value, then one branch
 * checks and stores it. The rule that links --tls-only to --tls is checked after the loop, so the
 * two may come in either order. The service names listed here serve both these checks and the
 * startup code, which later asks ServesTls about each service.
 */
#include "tools/standin_hosts/options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>

#include "tools/standin_hosts/control.h"
#include "tools/standin_hosts/service.h"

namespace tarmikon::standin {

// Printed to standard output for --help and to standard error after a bad command line.
const char kUsage[] =
    "usage: standin_hosts [options]\n"
    "Serves the five stand-in image hosts and the custom API (custom_api.cpp) on loopback, one\n"
    "port each, until SIGTERM or SIGINT.\n"
    "  --bind ADDR                       loopback address to listen on (default 127.0.0.1)\n"
    "  --port SERVICE=PORT               port of a service (default: a free port)\n"
    "  --account SERVICE:LOGIN:PASSWORD  an account of ipicture, imageshack or radikal\n"
    "                                    (the password is everything after the second colon)\n"
    "  --fault MODE[=VALUE][@TARGET]     a fault mode, see faults.h (repeatable)\n"
    "  --refresh absolute|rooted|relative  form of the image page address in Refresh headers\n"
    "  --imageshack-signin-host NAME     host name of the ImageShack sign-in host\n"
    "                                    (default my.imageshack.test)\n"
    "  --imageshack-upload-host NAME     host name of the ImageShack upload host\n"
    "                                    (default load.imageshack.test)\n"
    "  --record FILE                     also append every request record to FILE (JSON lines)\n"
    "  --ready-file FILE                 write the ready line to FILE too\n"
    "  --tls CERT.pem:KEY.pem            serve every service over HTTPS with this certificate\n"
    "  --tls-only SERVICE[,SERVICE...]   with --tls: only these services speak HTTPS, the others\n"
    "                                    plain HTTP\n"
    "  --watch-stdin                     stop when standard input reaches its end\n"
    "When listening, prints one line: standin_hosts ready ipicture=PORT imageshack=PORT\n"
    "radikal=PORT habreffect=PORT fastpic=PORT custom=PORT\n";

// The order matters: Run pairs name i with service i from MakeServices, and the ready line lists
// the ports in this order.
const char* const kServiceNames[6] = {"ipicture",   "imageshack", "radikal",
                                      "habreffect", "fastpic",    "custom"};

namespace {

// The comparison is exact, so FastPic is not accepted for fastpic.
bool IsService(std::string_view name) {
    for (const char* known : kServiceNames) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

bool IsLoopback(const std::string& address) {
    return address == "localhost" || address == "::1" ||
           (address.rfind("127.", 0) == 0 && IsAddressOrLocalhost(address));
}

}  // namespace

// For options that hold one value the last use wins, and so does the last port given for the same
// service. Accounts and faults add up instead.
Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        const std::size_t eq = name.find('=');
        // Only the first equals sign splits, so --port=fastpic=8080 gives the name --port and the
        // value fastpic=8080. Written as two arguments, the value is taken whole further down and
        // is not split here.
        const bool inline_value = name.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inline_value) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // An option that takes a value needs an entry here as well as a branch below. Without the
        // entry it is refused as unknown.
        static const std::string kWithValue[] = {"--bind",
                                                 "--port",
                                                 "--account",
                                                 "--fault",
                                                 "--refresh",
                                                 "--imageshack-signin-host",
                                                 "--imageshack-upload-host",
                                                 "--record",
                                                 "--ready-file",
                                                 "--tls",
                                                 "--tls-only"};
        const bool takes_value =
            std::find(std::begin(kWithValue), std::end(kWithValue), name) != std::end(kWithValue);
        if (!takes_value && name != "--watch-stdin" && name != "--help") {
            throw std::invalid_argument("unknown option " + name);
        }
        if (takes_value && !inline_value) {
            if (i + 1 == arguments.size()) {
                throw std::invalid_argument(name + " needs a value");
            }
            // The next argument is taken whatever it looks like, even if it begins with two
            // dashes, and the increment keeps the loop from reading it again as an option.
            value = arguments[++i];
        }
        if (name == "--help") {
            options.help = true;
        } else if (name == "--watch-stdin") {
            options.watch_stdin = true;
        } else if (name == "--bind") {
            if (!IsLoopback(value)) {
                throw std::invalid_argument("--bind " + value + ": only loopback addresses");
            }
            options.bind = value;
        } else if (name == "--port") {
            const std::size_t sep = value.find('=');
            int port = -1;
            const std::string number = sep == std::string::npos ? "" : value.substr(sep + 1);
            // from_chars stops at the first character that is not part of the number, so end must
            // be compared with the end of the text: fastpic=80x stops at x and is refused. An
            // empty number gives an error, and 70000 parses but fails the range test. Port 0 is
            // allowed and means a free port.
            const auto [end, error] =
                std::from_chars(number.data(), number.data() + number.size(), port);
            if (sep == std::string::npos || !IsService(value.substr(0, sep)) ||
                error != std::errc() || end != number.data() + number.size() || port < 0 ||
                port > 65535) {
                throw std::invalid_argument("--port " + value + ": expected SERVICE=PORT");
            }
            options.ports[value.substr(0, sep)] = port;
        } else if (name == "--account") {
            const std::size_t first = value.find(':');
            // If there is no first colon, second is set to npos too, so one test below catches
            // both a missing first and a missing second colon.
            const std::size_t second =
                first == std::string::npos ? std::string::npos : value.find(':', first + 1);
            const std::string service = value.substr(0, first);
            if (second == std::string::npos ||
                (service != "ipicture" && service != "imageshack" && service != "radikal")) {
                throw std::invalid_argument("--account " + value +
                                            ": expected SERVICE:LOGIN:PASSWORD of ipicture, "
                                            "imageshack or radikal");
            }
            // For radikal:ann:a:b the colons are at 7 and 11, so the login is the 3 characters
            // from 8, ann, and the password is a:b. An empty login or password is accepted.
            options.accounts.push_back(
                {service, value.substr(first + 1, second - first - 1), value.substr(second + 1)});
        } else if (name == "--fault") {
            options.faults.push_back(ParseFault(value));
        } else if (name == "--refresh") {
            options.refresh = ParseRefreshForm(value);
        } else if (name == "--imageshack-signin-host") {
            options.imageshack_signin_host = value;
        } else if (name == "--imageshack-upload-host") {
            options.imageshack_upload_host = value;
        } else if (name == "--record") {
            options.record_path = value;
        } else if (name == "--ready-file") {
            options.ready_path = value;
        } else if (name == "--tls") {
            const std::size_t colon = value.find(':');
            // Both halves must have text. The split is at the first colon, so the certificate path
            // cannot contain one, while the key path can.
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
                throw std::invalid_argument("--tls " + value + ": expected CERT.pem:KEY.pem");
            }
            options.tls_certificate = value.substr(0, colon);
            options.tls_key = value.substr(colon + 1);
        } else if (name == "--tls-only") {
            // For ipicture,radikal the first comma is at 8, so start becomes 9. The second find
            // gives npos, which min cuts to the length 16, and start becomes 17 and ends the loop.
            // The test allows start to equal the length so that an empty value or a trailing comma
            // yields an empty name and is refused.
            for (std::size_t start = 0; start <= value.size();) {
                const std::size_t comma = std::min(value.find(',', start), value.size());
                const std::string service = value.substr(start, comma - start);
                if (!IsService(service)) {
                    throw std::invalid_argument("--tls-only " + value + ": \"" + service +
                                                "\" is no service");
                }
                options.tls_services.insert(service);
                start = comma + 1;
            }
        }
    }
    // Without this check, a list of HTTPS services with no certificate would leave them all on
    // plain HTTP without a word.
    if (!options.tls_services.empty() && options.tls_certificate.empty()) {
        throw std::invalid_argument("--tls-only needs --tls CERT.pem:KEY.pem");
    }
    return options;
}

// Without a certificate the answer is false for each service. With one, an empty list means all
// services and a filled list means just those named: with --tls-only radikal, fastpic stays on
// plain HTTP.
bool ServesTls(const Options& options, const std::string& service) {
    return !options.tls_certificate.empty() &&
           (options.tls_services.empty() || options.tls_services.count(service) != 0);
}

}  // namespace tarmikon::standin
