#pragma once
// The control pages under /__standin/ on every port, for tests (not recorded):
//
//   GET  /__standin/requests        the request records, one JSON object per line
//   POST /__standin/requests/clear  forgets the records so far
//   GET  /__standin/faults          the active faults, one per line
//   POST /__standin/faults          replaces them by the body's lines (empty body: none) and
//                                   releases every reply held by delay or hang
//   GET  /__standin/refresh         the form of refresh addresses: absolute, rooted or relative
//   POST /__standin/refresh         sets it from the body

#include <httplib.h>

#include "tools/standin_hosts/host_state.h"

namespace tarmikon::standin {

constexpr char kControlPrefix[] = "/__standin/";

// Answers a control request; `body` is the request body of a POST.
void HandleControl(HostState& state, const httplib::Request& request, const std::string& body,
                   httplib::Response& response);

// "absolute", "rooted" or "relative"; throws std::invalid_argument for anything else.
RefreshForm ParseRefreshForm(std::string_view text);
std::string RefreshFormName(RefreshForm form);

}  // namespace tarmikon::standin
