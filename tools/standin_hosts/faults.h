#pragma once
// Fault modes: ways in which the stand-in services misbehave on purpose, for tests of how the
// program copes. A fault is written as  mode[=value][@target]  where target is a service, a
// stage, or service.stage (no target: everything):
//
//   refuse-signin        every sign-in fails, whatever the credentials
//   no-link              upload replies and image pages come without the link
//   no-refresh           two-step upload replies come without their Refresh header
//   status=NNN           the reply is status NNN with an error page, nothing is stored
//   delay=MS             the reply waits MS milliseconds
//   hang                 the reply never comes (until the faults are changed or the host stops)
//   redirect-loop        the reply is 302 with the request's own address as Location
//   close                the reply's header and half its body are sent, then the connection
//                        is closed (chunked, so the cut is visible to the client)
//
// Services: ipicture imageshack radikal habreffect fastpic. Stages: signin upload page picture.

#include <string>
#include <string_view>
#include <vector>

namespace tarmikon::standin {

enum class FaultKind {
    kRefuseSignIn,
    kNoLink,
    kNoRefresh,
    kStatus,
    kDelay,
    kHang,
    kRedirectLoop,
    kClose
};

struct Fault {
    FaultKind kind = FaultKind::kHang;
    int value = 0;        // status code or milliseconds
    std::string service;  // empty: every service
    std::string stage;    // empty: every stage
    std::string text;     // as written

    bool Applies(std::string_view on_service, std::string_view on_stage) const;
};

// Throws std::invalid_argument naming what is wrong.
Fault ParseFault(std::string_view text);

// One fault per non-empty line.
std::vector<Fault> ParseFaultLines(std::string_view lines);

}  // namespace tarmikon::standin
