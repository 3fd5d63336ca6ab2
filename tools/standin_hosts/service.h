#pragma once
// The frame of a stand-in service: its routes, the common way every request goes through it
// (record, faults, reply), and the checks that every upload endpoint makes like a strict real
// image host: the multipart fields by name and order, their content types and file names, a PNG
// that decodes, and valid session cookies when the request carries any.

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/standin_hosts/forms.h"
#include "tools/standin_hosts/host_state.h"
#include "tools/standin_hosts/record.h"

namespace tarmikon::standin {

enum class Stage { kSignIn, kUpload, kPage, kPicture };

// One request on its way through a service.
struct Exchange {
    const httplib::Request& request;
    httplib::Response& response;
    RequestRecord& record;
    const Body& body;
    std::string host;  // the Host field, or the address that was reached
    Pairs cookies;
    std::vector<Fault> faults;
    std::string scheme = "http";  // "https" when the request came over TLS

    bool Has(FaultKind kind) const;
    // Sets the reply: status, HTML page in the given character set, verdict "accepted".
    void Page(int status, const std::string& html, std::string_view charset = "utf-8");
    // Sets the reply: status, body of any content type, verdict "accepted".
    void Reply(int status, const std::string& content, const std::string& content_type);
    // An error page with `reason`, and the verdict "rejected: reason".
    void Reject(int status, const std::string& reason);
};

// A multipart field that an endpoint expects.
struct ExpectedField {
    std::string name;
    bool file = false;
    std::optional<std::string> value;  // a text field's fixed value
    std::string content_type;          // a file field's content type
};
// A text field with any value, a text field with exactly `value`, a file field.
ExpectedField TextField(std::string name);
ExpectedField TextField(std::string name, std::string value);
ExpectedField FileField(std::string name, std::string content_type);

class Service {
  public:
    Service(std::string name, HostState& state) : name_(std::move(name)), state_(state) {}
    virtual ~Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::string& name() const { return name_; }

    // Answers one request that reached this service on `port`; `reader` is there for a POST.
    void Handle(int port, const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader* reader);

  protected:
    using Handler = std::function<void(Exchange&)>;
    struct Route {
        std::string path;  // exact, or a prefix when it ends in "*"
        std::string method;
        Stage stage;
        Handler handler;
    };

    // Adds a route; the services' constructors call this.
    void AddRoute(std::string path, std::string method, Stage stage, Handler handler);
    // Whether a request for `host_name` (the Host field without its port) may reach the route.
    virtual bool Serves(const Route&, std::string_view /*host_name*/) const { return true; }

    // The url-encoded fields of a sign-in, exactly `names` in this order; rejects otherwise.
    std::optional<Pairs> UrlEncodedFields(Exchange& exchange,
                                          const std::vector<std::string>& names);
    // The multipart parts, exactly `fields` in this order; rejects otherwise.
    bool CheckFields(Exchange& exchange, const std::vector<ExpectedField>& fields);
    // A session cookie: true when the request carries none, or one that names a session of this
    // service, whose login then goes into the record; rejects (403) a cookie naming no session.
    bool CheckSessionCookie(Exchange& exchange, const std::string& cookie_name);
    // Checks that the part is a PNG that decodes, and stores it; rejects (415) otherwise.
    struct Stored {
        std::string id;
        std::string link;  // scheme://host + prefix + id + ".png"
    };
    std::optional<Stored> StorePicture(Exchange& exchange, const Part& file,
                                       const std::string& prefix);
    // Route handler serving stored pictures at prefix + id + ".png".
    void ServePicture(Exchange& exchange, const std::string& prefix);
    // The image page address for a Refresh header, in the form the host is set to: `directory`
    // is the upload endpoint's directory, `page` the page's address relative to it.
    std::string RefreshAddress(const Exchange& exchange, const std::string& directory,
                               const std::string& page) const;
    // The id in a path of the form prefix + id + suffix, or nothing.
    static std::optional<std::string> IdIn(std::string_view path, std::string_view prefix,
                                           std::string_view suffix);

    const std::string name_;
    HostState& state_;

  private:
    const Route* FindRoute(std::string_view path, std::string_view host_name) const;
    void ApplyReplyFaults(Exchange& exchange);

    std::vector<Route> routes_;
};

// The host name of a Host field value ("name:port" or "[v6]:port").
std::string HostName(std::string_view host_field);
// True for 127.0.0.1-style addresses, [::1] and "localhost": a request that names no host.
bool IsAddressOrLocalhost(std::string_view host_name);

}  // namespace tarmikon::standin
