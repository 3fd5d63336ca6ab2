/*
 * Answers the requests by which tests look into and steer a running host. HandleControl cuts the
 * prefix off the path, picks a page by the rest and the method, and reads or changes the HostState
 * shared with the services. Bad input travels as std::invalid_argument from the parsers to one
 * catch, which turns it into a 400 with the message as its body.
 */
#include "tools/standin_hosts/control.h"

#include <stdexcept>

namespace tarmikon::standin {
namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

RefreshForm ParseRefreshForm(std::string_view text) {
    if (text == "absolute") {
        return RefreshForm::kAbsolute;
    }
    if (text == "rooted") {
        return RefreshForm::kRooted;
    }
    if (text == "relative") {
        return RefreshForm::kRelative;
    }
    throw std::invalid_argument("the refresh form must be absolute, rooted or relative, not \"" +
                                std::string(text) + "\"");
}

std::string RefreshFormName(RefreshForm form) {
    switch (form) {
        case RefreshForm::kAbsolute:
            return "absolute";
        case RefreshForm::kRooted:
            return "rooted";
        case RefreshForm::kRelative:
            break;
    }
    return "relative";
}

void HandleControl(HostState& state, const httplib::Request& request, const std::string& body,
                   httplib::Response& response) {
    // The prefix is cut by length without being compared, so the caller must pass only paths that
    // start with it: "/__standin/requests/clear" leaves "requests/clear".
    const std::string what = request.path.substr(std::string_view(kControlPrefix).size());
    const bool post = request.method == "POST";
    try {
        if (what == "requests" && !post) {
            response.set_content(state.RecordLines(), "application/x-ndjson");
        } else if (what == "requests/clear" && post) {
            state.ClearRecords();
            response.set_content("cleared\n", "text/plain");
        } else if (what == "faults") {
            if (post) {
                // Parsing finishes before SetFaults is called, so one bad line leaves the old
                // faults in force and releases no held reply.
                state.SetFaults(ParseFaultLines(body));
            }
            std::string lines;
            for (const Fault& fault : state.Faults()) {
                lines += fault.text + "\n";
            }
            response.set_content(lines, "text/plain");
        } else if (what == "refresh") {
            if (post) {
                // The parser compares whole words, so the line end that a command-line client may
                // send has to go first: "rooted\r\n" becomes "rooted".
                state.SetRefresh(ParseRefreshForm(Trimmed(body)));
            }
            response.set_content(RefreshFormName(state.refresh()) + "\n", "text/plain");
        } else {
            response.status = 404;
            response.set_content("no control page " + request.method + " " + request.path + "\n",
                                 "text/plain");
            // Leaves early, as the line after the chain would turn the 404 into a 200.
            return;
        }
        response.status = 200;
    } catch (const std::invalid_argument& error) {
        response.status = 400;
        response.set_content(std::string(error.what()) + "\n", "text/plain");
    }
}

}  // namespace tarmikon::standin
