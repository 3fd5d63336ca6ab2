/*
 * Turns the written form of faults into Fault values and decides which requests a fault concerns.
 * ParseFaultLines cuts a text into lines and hands each to ParseFault, which splits off the
 * target, then the value, and last matches the mode. Any error is thrown as std::invalid_argument
 * quoting the fault, so a caller gets either the full list or nothing. The code keeps no state of
 * its own.
 */
#include "tools/standin_hosts/faults.h"

#include <charconv>
#include <stdexcept>

namespace tarmikon::standin {
namespace {

// A target is checked against these names, so they must equal the names the services are
// constructed with, such as "fastpic"; a name not listed is refused.
constexpr std::string_view kServices[] = {"ipicture", "imageshack", "radikal", "habreffect",
                                          "fastpic"};
constexpr std::string_view kStages[] = {"signin", "upload", "page", "picture"};

template <std::size_t N>
bool OneOf(std::string_view word, const std::string_view (&words)[N]) {
    for (std::string_view known : words) {
        if (word == known) {
            return true;
        }
    }
    return false;
}

// Accepts a whole non-negative decimal number: from_chars reports empty and overflowing text as
// errors, and the end check refuses trailing characters, as in "50x".
int Number(std::string_view text, std::string_view fault) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        throw std::invalid_argument("fault \"" + std::string(fault) + "\": \"" + std::string(text) +
                                    "\" is not a number");
    }
    return value;
}

}  // namespace

// An empty half matches everything, so a fault for stage "upload" alone hits the uploads of every
// service, and one with both halves empty hits all requests.
bool Fault::Applies(std::string_view on_service, std::string_view on_stage) const {
    return (service.empty() || service == on_service) && (stage.empty() || stage == on_stage);
}

Fault ParseFault(std::string_view text) {
    Fault fault;
    fault.text = std::string(text);
    std::string_view mode = text;
    const std::size_t at = text.find('@');
    if (at != std::string_view::npos) {
        mode = text.substr(0, at);
        const std::string_view target = text.substr(at + 1);
        const std::size_t dot = target.find('.');
        if (dot != std::string_view::npos) {
            fault.service = std::string(target.substr(0, dot));
            // A target without a dot is tried as a stage before it is taken for a service, so the
            // two name lists must stay free of common words.
            fault.stage = std::string(target.substr(dot + 1));
        } else if (OneOf(target, kStages)) {
            fault.stage = std::string(target);
        } else {
            fault.service = std::string(target);
        }
        if ((!fault.service.empty() && !OneOf(fault.service, kServices)) ||
            (!fault.stage.empty() && !OneOf(fault.stage, kStages))) {
            throw std::invalid_argument("fault \"" + fault.text + "\": unknown target \"" +
                                        std::string(target) + "\"");
        }
    }
    std::string_view value;
    const std::size_t eq = mode.find('=');
    if (eq != std::string_view::npos) {
        value = mode.substr(eq + 1);
        mode = mode.substr(0, eq);
    }
    const bool takes_value = mode == "status" || mode == "delay";
    // Catches both mismatches at once: "status" lacks its value and "hang=5" has one too many.
    // "status=" passes here and fails in Number, and an unknown mode with a value is reported
    // here, before the chain below sees it.
    if (takes_value != (eq != std::string_view::npos)) {
        throw std::invalid_argument("fault \"" + fault.text +
                                    "\": " + (takes_value ? "needs a value" : "takes no value"));
    }
    if (mode == "refuse-signin") {
        fault.kind = FaultKind::kRefuseSignIn;
    } else if (mode == "no-link") {
        fault.kind = FaultKind::kNoLink;
    } else if (mode == "no-refresh") {
        fault.kind = FaultKind::kNoRefresh;
    } else if (mode == "status") {
        fault.kind = FaultKind::kStatus;
        fault.value = Number(value, text);
        if (fault.value < 100 || fault.value > 599) {
            throw std::invalid_argument("fault \"" + fault.text + "\": no HTTP status");
        }
    } else if (mode == "delay") {
        fault.kind = FaultKind::kDelay;
        fault.value = Number(value, text);
    } else if (mode == "hang") {
        fault.kind = FaultKind::kHang;
    } else if (mode == "redirect-loop") {
        fault.kind = FaultKind::kRedirectLoop;
    } else if (mode == "close") {
        fault.kind = FaultKind::kClose;
    } else {
        throw std::invalid_argument("fault \"" + fault.text + "\": unknown mode \"" +
                                    std::string(mode) + "\"");
    }
    return fault;
}

std::vector<Fault> ParseFaultLines(std::string_view lines) {
    std::vector<Fault> faults;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        // On the last line `end` is npos and substr takes all that is left.
        std::string_view line = lines.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        if (!line.empty()) {
            faults.push_back(ParseFault(line));
        }
        // The break must come before the removal: npos + 1 wraps to 0, nothing would be removed
        // and the loop would never end.
        if (end == std::string_view::npos) {
            break;
        }
        lines.remove_prefix(end + 1);
    }
    return faults;
}

}  // namespace tarmikon::standin
