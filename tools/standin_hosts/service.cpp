/*
 * Takes a request from the HTTP library to the handler of its route, keeping the reply and its
 * RequestRecord in step. Handle reads the body, fills the record, finds the route and its faults,
 * and calls the handler unless the body, the method or a fault has already decided the reply.
 * Handlers lean on the checks here, which write the rejection themselves and return false or
 * nullopt. A record status of 0 means undecided; Page, Reply and Reject end that state. The record
 * goes to the shared HostState once the reply is decided, before Hold is called.
 */
#include "tools/standin_hosts/service.h"

#include "tools/standin_hosts/png_check.h"

namespace tarmikon::standin {
namespace {

// These names go into the record and are also what FaultsFor is asked with, so changing one
// affects both.
std::string_view StageName(Stage stage) {
    switch (stage) {
        case Stage::kSignIn:
            return "signin";
        case Stage::kUpload:
            return "upload";
        case Stage::kPage:
            return "page";
        case Stage::kPicture:
            return "picture";
    }
    return "other";
}

// Just for the text of error pages. A status fault may carry a code not listed here, so 418 gives
// "418 Error".
std::string_view StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 415:
            return "Unsupported Media Type";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// Reasons quote text from the request, such as paths and field names, which must not turn into
// markup on the error page. The record keeps the reason unescaped.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ErrorPage(int status, const std::string& reason) {
    const std::string title = std::to_string(status) + " " + std::string(StatusText(status));
    return "<!DOCTYPE html>\r\n<html><head><title>" + title + "</title></head>\r\n<body><h1>" +
           title + "</h1>\r\n<p>" + HtmlEscape(reason) + "</p></body></html>\r\n";
}

// Quotes the names for a rejection: a and b give "a", "b", and an empty list gives the bare word
// none.
std::string Names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + ("\"" + name + "\"");
    }
    return out.empty() ? "none" : out;
}

}  // namespace

// Drops the port: "localhost:8080" gives "localhost". A bracketed IPv6 address has colons of its
// own, so it is cut after the bracket and "[::1]:8080" gives "[::1]". With no closing bracket the
// whole field is returned.
std::string HostName(std::string_view host_field) {
    if (!host_field.empty() && host_field.front() == '[') {
        const std::size_t close = host_field.find(']');
        return std::string(
            host_field.substr(0, close == std::string_view::npos ? host_field.size() : close + 1));
    }
    return std::string(host_field.substr(0, host_field.find(':')));
}

// Expects a name from HostName, without a port and with the IPv6 brackets kept. An IPv4 address is
// recognised by its shape, digits with three dots.
bool IsAddressOrLocalhost(std::string_view host_name) {
    if (host_name == "localhost" || host_name == "[::1]") {
        return true;
    }
    int dots = 0;
    for (const char c : host_name) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3;
}

// Leaves value unset, which CheckFields takes as "any content will do".
ExpectedField TextField(std::string name) {
    ExpectedField field;
    field.name = std::move(name);
    return field;
}

ExpectedField TextField(std::string name, std::string value) {
    ExpectedField field;
    field.name = std::move(name);
    field.value = std::move(value);
    return field;
}

// The content type is compared as a whole, so it must be given exactly as the client sends it.
ExpectedField FileField(std::string name, std::string content_type) {
    ExpectedField field;
    field.name = std::move(name);
    field.file = true;
    field.content_type = std::move(content_type);
    return field;
}

bool Exchange::Has(FaultKind kind) const {
    for (const Fault& fault : faults) {
        if (fault.kind == kind) {
            return true;
        }
    }
    return false;
}

// "accepted" means a handler chose this reply, whatever its status. The charset is merely
// announced: the bytes of html go out as given, so the caller must have them in that encoding
// already.
void Exchange::Page(int status, const std::string& html, std::string_view charset) {
    response.status = status;
    response.set_content(html, ("text/html; charset=" + std::string(charset)).c_str());
    record.status = status;
    record.verdict = "accepted";
}

void Exchange::Reply(int status, const std::string& content, const std::string& content_type) {
    response.status = status;
    response.set_content(content, content_type);
    record.status = status;
    record.verdict = "accepted";
}

// Only the first rejection should count, so callers return right after it; a later call would
// overwrite both reply and verdict.
void Exchange::Reject(int status, const std::string& reason) {
    response.status = status;
    response.set_content(ErrorPage(status, reason), "text/html; charset=utf-8");
    record.status = status;
    record.verdict = "rejected: " + reason;
}

// FindRoute takes the first match in the order of these calls, so a narrower path must be added
// before a wildcard that covers it.
void Service::AddRoute(std::string path, std::string method, Stage stage, Handler handler) {
    routes_.push_back({std::move(path), std::move(method), stage, std::move(handler)});
}

// The method is left out of the match so that Handle can answer 405 instead of 404. It follows
// that a path can have one method per host: a second route for the same path is not reached unless
// Serves tells the two apart.
const Service::Route* Service::FindRoute(std::string_view path, std::string_view host_name) const {
    for (const Route& route : routes_) {
        const bool prefix = !route.path.empty() && route.path.back() == '*';
        const bool matches = prefix
                                 ? path.substr(0, route.path.size() - 1) ==
                                       std::string_view(route.path).substr(0, route.path.size() - 1)
                                 : path == route.path;
        if (matches && Serves(route, host_name)) {
            return &route;
        }
    }
    return nullptr;
}

void Service::Handle(int port, const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader* reader) {
    Body body;
    // A null reader means there is no body to read; the record then has has_body false rather than
    // an empty body.
    if (reader != nullptr) {
        body = ReadBody(request, *reader);
    }
    RequestRecord record;
    record.service = name_;
    record.port = port;
    record.scheme = request.ssl != nullptr ? "https" : "http";
    record.method = request.method;
    record.target = request.target;
    record.version = request.version;
    record.host = request.get_header_value("Host");
    for (const auto& [field, value] : request.headers) {
        // The server library adds these itself; they were not on the wire.
        if (field != "REMOTE_ADDR" && field != "REMOTE_PORT" && field != "LOCAL_ADDR" &&
            field != "LOCAL_PORT") {
            record.headers.emplace_back(field, value);
        }
    }
    record.cookies = ParseCookieField(request.get_header_value("Cookie"));
    record.body_size = body.size;
    record.has_body = reader != nullptr && !body.multipart;
    record.body = body.raw;
    record.has_parts = body.multipart;
    // Keeps the order of body.parts. The png member stays empty until StorePicture has decoded the
    // file.
    for (const Part& part : body.parts) {
        record.parts.push_back(RecordPart(part));
    }

    // The initialisers follow the member order of Exchange. It must refer to this same record,
    // since the status its methods set is read from the local variable below. Without a Host
    // field, the local address and port stand in so that links can still be built.
    Exchange exchange{request,
                      response,
                      record,
                      body,
                      record.host.empty() ? "127.0.0.1:" + std::to_string(port) : record.host,
                      record.cookies,
                      {},
                      record.scheme};
    const Route* route = FindRoute(request.path, HostName(exchange.host));
    // Such a request is recorded with the stage "other" and no faults, because faults are looked
    // up by stage.
    if (route == nullptr) {
        exchange.Reject(404, "there is no page " + request.path + " on this host");
        state_.Record(record);
        return;
    }
    record.stage = std::string(StageName(route->stage));
    exchange.faults = state_.FaultsFor(name_, record.stage);
    for (const Fault& fault : exchange.faults) {
        record.faults.push_back(fault.text);
    }

    // Both rejections come before the faults are applied, so a status or redirect fault does not
    // hide a broken body or a wrong method. The checks inside the handler come later and are
    // hidden by it.
    if (!body.complete) {
        exchange.Reject(400, "the request body is not a complete multipart/form-data body");
    } else if (request.method != route->method) {
        response.set_header("Allow", route->method);
        exchange.Reject(405, request.method + " is not allowed here");
    } else {
        ApplyReplyFaults(exchange);
        // Still 0 when no fault has replied. Running the handler regardless would overwrite the
        // fault's reply and could store a picture or open a session.
        if (record.status == 0) {
            route->handler(exchange);
        }
    }
    // Done before Hold and before the library sends the reply, so a client that has its answer
    // finds the record in place. Changes to the record after this point would be lost.
    state_.Record(record);

    // Called for each fault whatever its kind; no selection is made here.
    for (const Fault& fault : exchange.faults) {
        state_.Hold(fault);
    }
    if (exchange.Has(FaultKind::kClose)) {
        // Half the body in one chunk, then the connection closes without the last chunk.
        const std::string half = response.body.substr(0, response.body.size() / 2);
        // Copied before the header is erased: the provider call below sets the type again, and the
        // old field would otherwise be there twice.
        const std::string type = response.get_header_value("Content-Type");
        response.body.clear();
        response.headers.erase("Content-Type");
        // The lambda runs after Handle has returned, so it holds its own copy of the half. A body
        // of 101 bytes sends 50.
        response.set_chunked_content_provider(type.c_str(),
                                              [half](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset == 0 && !half.empty()) {
                                                      sink.write(half.data(), half.size());
                                                  }
                                                  // False tells the library to give up the reply,
                                                  // which is what keeps the closing chunk from being
                                                  // sent.
                                                  return false;
                                              });
    }
}

// The first status or redirect fault in the list decides the reply and ends the search. Other
// kinds are passed over: Handle itself deals with kClose, and handlers ask for theirs through Has.
void Service::ApplyReplyFaults(Exchange& exchange) {
    for (const Fault& fault : exchange.faults) {
        if (fault.kind == FaultKind::kStatus) {
            exchange.Reject(fault.value, "the service fails (fault " + fault.text + ")");
            return;
        }
        if (fault.kind == FaultKind::kRedirectLoop) {
            // The target includes the query, so the client is sent to exactly the address it asked
            // for.
            exchange.response.set_redirect(
                exchange.scheme + "://" + exchange.host + exchange.request.target, 302);
            exchange.response.set_content(ErrorPage(302, "moved"), "text/html; charset=utf-8");
            exchange.record.status = 302;
            exchange.record.verdict = "redirected to itself (fault " + fault.text + ")";
            return;
        }
    }
}

std::optional<Pairs> Service::UrlEncodedFields(Exchange& exchange,
                                               const std::vector<std::string>& names) {
    const std::string type = exchange.request.get_header_value("Content-Type");
    // Compares the part before any ';', so a charset parameter does no harm. Without a ';' find
    // gives npos and the whole value is compared.
    if (type.substr(0, type.find(';')) != "application/x-www-form-urlencoded") {
        exchange.Reject(415,
                        "expected an application/x-www-form-urlencoded form, got \"" + type + "\"");
        return std::nullopt;
    }
    Pairs fields = ParseUrlEncoded(exchange.body.raw);
    // Recorded before the names are checked, so that a rejected form can still be read back.
    exchange.record.has_form = true;
    exchange.record.form = fields;
    std::vector<std::string> got;
    for (const auto& field : fields) {
        got.push_back(field.first);
    }
    // Number, order and repeats all count: the fields a, b do not match b, a or a, b, b.
    if (got != names) {
        exchange.Reject(
            400, "expected the fields " + Names(names) + " in this order, got " + Names(got));
        return std::nullopt;
    }
    return fields;
}

// When this returns true, parts[i] belongs to fields[i]; handlers rely on that when they index the
// parts by number.
bool Service::CheckFields(Exchange& exchange, const std::vector<ExpectedField>& fields) {
    if (!exchange.body.multipart) {
        exchange.Reject(415, "expected a multipart/form-data body, got \"" +
                                 exchange.request.get_header_value("Content-Type") + "\"");
        return false;
    }
    const std::vector<Part>& parts = exchange.body.parts;
    std::vector<std::string> expected;
    std::vector<std::string> got;
    for (const ExpectedField& field : fields) {
        expected.push_back(field.name);
    }
    for (const Part& part : parts) {
        got.push_back(part.name);
    }
    if (got != expected) {
        exchange.Reject(
            400, "expected the fields " + Names(expected) + " in this order, got " + Names(got));
        return false;
    }
    // The name lists were equal, so both vectors have the same length and parts[i] exists.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ExpectedField& field = fields[i];
        const Part& part = parts[i];
        if (field.file && part.filename.empty()) {
            exchange.Reject(400, "field \"" + field.name + "\" carries no file name");
            return false;
        }
        if (!field.file && !part.filename.empty()) {
            exchange.Reject(400, "field \"" + field.name + "\" must be a text field, not a file");
            return false;
        }
        // A comparison of bytes, with no conversion between encodings. A field without a set value
        // accepts any content.
        if (field.value && part.content != *field.value) {
            exchange.Reject(400, "field \"" + field.name + "\" must be \"" + *field.value +
                                     "\", got \"" + part.content + "\"");
            return false;
        }
        if (field.file && part.content_type != field.content_type) {
            exchange.Reject(415, "field \"" + field.name + "\" has the content type \"" +
                                     part.content_type + "\", expected \"" + field.content_type +
                                     "\"");
            return false;
        }
    }
    return true;
}

// True does not mean signed in. A missing cookie returns true and leaves signed_in_as empty; a
// known session returns true and fills it in; an unknown token is rejected with 403.
bool Service::CheckSessionCookie(Exchange& exchange, const std::string& cookie_name) {
    const std::optional<std::string> token = Find(exchange.cookies, cookie_name);
    if (!token) {
        return true;
    }
    const std::optional<std::string> login = state_.SessionLogin(name_, *token);
    if (!login) {
        exchange.Reject(403, "the cookie " + cookie_name + " names no session; sign in again");
        return false;
    }
    exchange.record.signed_in_as = *login;
    return true;
}

// Stores nothing unless the whole image decodes. A handler that gets nullopt must return at once,
// since the 415 reply is already written.
std::optional<Service::Stored> Service::StorePicture(Exchange& exchange, const Part& file,
                                                     const std::string& prefix) {
    const PngCheck png = CheckPng(file.content);
    if (!png.ok) {
        exchange.Reject(415, "the file \"" + file.filename + "\" is not a PNG image: " + png.error);
        return std::nullopt;
    }
    // The record holds its own list of parts, so the file is found there by field name. A 640 by
    // 480 image is noted as "640x480".
    for (PartRecord& part : exchange.record.parts) {
        if (part.name == file.name) {
            part.png = std::to_string(png.width) + "x" + std::to_string(png.height);
        }
    }
    Stored stored;
    stored.id = state_.StorePicture(name_, file.content);
    // Uses the host the client addressed, so the link leads back here. The prefix needs a matching
    // wildcard route whose handler passes the same prefix to ServePicture.
    stored.link = exchange.scheme + "://" + exchange.host + prefix + stored.id + ".png";
    exchange.record.link = stored.link;
    return stored;
}

void Service::ServePicture(Exchange& exchange, const std::string& prefix) {
    const std::optional<std::string> id = IdIn(exchange.request.path, prefix, ".png");
    // A path of the wrong form and an id that is not stored end in the same 404.
    const std::optional<std::string> bytes = id ? state_.Picture(name_, *id) : std::nullopt;
    if (!bytes) {
        exchange.Reject(404, "there is no picture " + exchange.request.path);
        return;
    }
    exchange.response.status = 200;
    exchange.response.set_content(*bytes, "image/png");
    exchange.record.status = 200;
    exchange.record.verdict = "accepted";
}

// The pieces are joined without a separator, so directory must bring its own slashes. With "/a/"
// and "b.html" the rooted form is "/a/b.html" and the relative one "b.html", which a client
// resolves against the page it is on.
std::string Service::RefreshAddress(const Exchange& exchange, const std::string& directory,
                                    const std::string& page) const {
    switch (state_.refresh()) {
        case RefreshForm::kAbsolute:
            return exchange.scheme + "://" + exchange.host + directory + page;
        case RefreshForm::kRooted:
            return directory + page;
        case RefreshForm::kRelative:
            break;
    }
    return page;
}

// Returns what lies between prefix and suffix: "/u/ab12.png" gives "ab12". The length test comes
// first and also refuses an empty id, as in "/u/.png"; without it prefix and suffix could overlap
// in a short path and the subtractions would wrap.
std::optional<std::string> Service::IdIn(std::string_view path, std::string_view prefix,
                                         std::string_view suffix) {
    if (path.size() <= prefix.size() + suffix.size() || path.substr(0, prefix.size()) != prefix ||
        path.substr(path.size() - suffix.size()) != suffix) {
        return std::nullopt;
    }
    return std::string(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
}

}  // namespace tarmikon::standin
