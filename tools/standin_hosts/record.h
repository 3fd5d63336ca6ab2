#pragma once
// What the stand-in host keeps of every request it received, for the tests to read back as one
// JSON object per line (GET /__standin/requests, or the --record file). Members:
//
//   seq            1, 2, ... in the order the replies were decided
//   service, port  which stand-in service received it, on which port
//   scheme         "http", or "https" when the request came over TLS
//   stage          signin, upload, page, picture, or other (no such endpoint)
//   method, target, version, host    the request line and the Host field
//   headers        [[name, value], ...] as the server library hands them over (grouped by name;
//                  the order on the wire is not kept)
//   cookies        [[name, value], ...] of the Cookie field, in order
//   body_size      bytes of the body received
//   body           a body that is not multipart, when not larger than 64 KiB
//   form           [[name, value], ...] of a url-encoded body, percent-decoded, in order
//   parts          [{name, filename, content_type, size, crc32, value}, ...] of a multipart
//                  body in order; value only for parts without a file name; filename and
//                  content_type are null when the part has none; png "WxH" for a decoded file
//   signed_in_as   the login whose session cookies came with it, or null
//   status         the status decided for the reply
//   verdict        "accepted", or "rejected: <reason>"
//   fault          the fault modes applied, or null
//   link           the link of a stored picture, or null
//
// Strings are bytes: see json.h.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/standin_hosts/forms.h"

namespace tarmikon::standin {

struct PartRecord {
    std::string name;
    std::string filename;
    bool has_filename = false;
    std::string content_type;
    bool has_content_type = false;
    std::size_t size = 0;
    std::uint32_t crc32 = 0;
    std::string value;  // parts without a file name
    std::string png;    // "WxH" when the part decoded as PNG
};

struct RequestRecord {
    std::string service;
    int port = 0;
    std::string scheme = "http";
    std::string stage = "other";
    std::string method;
    std::string target;
    std::string version;
    std::string host;
    Pairs headers;
    Pairs cookies;
    std::size_t body_size = 0;
    bool has_body = false;
    std::string body;
    bool has_form = false;
    Pairs form;
    bool has_parts = false;
    std::vector<PartRecord> parts;
    std::string signed_in_as;
    int status = 0;
    std::string verdict;
    std::vector<std::string> faults;
    std::string link;

    std::string ToJson(std::uint64_t seq) const;
};

// The record of a multipart part: digest and size always, the value of a text part.
PartRecord RecordPart(const Part& part);

}  // namespace tarmikon::standin
