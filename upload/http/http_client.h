#pragma once
// The HTTP object: plain HTTP/1.x requests as the hosting services expect them, byte for byte.
//
// One object serves one client run on one thread. Its header values change over its life: every
// request carries "Accept-Encoding: identity"; posts and the requests they are redirected to are
// sent as HTTP/1.0, gets as HTTP/1.1; from the first post on every request carries
// "Connection: keep-alive"; the Content-Type of the last post stays for later requests.
//
//     HttpClient http;
//     http.AttachCookieStore(&windowStore);      // optional; otherwise a private store
//     http.AttachProgress(handlers);             // optional
//     http.SetFollowRedirects(true);
//     MultipartBody body;
//     body.AddText("uploading", "1");
//     body.AddFile("file[]", path, "image/png"); // opens the file now
//     std::string page = http.PostMultipart(url, body);
//     std::vector<std::string> lines = http.RawHeaderLines();
//
// Every failure raises an HttpError (http_error.h): transport failures, protocol violations (also
// a request head that the stored cookies would take over kMaxRequestHead, refused before it is
// sent), an error status (HttpStatusError with code, status line and body; also a redirect while
// following is off, and 401/407), too many redirects (HttpRedirectLimitError), "https" addresses,
// a host that does not answer (HttpStalledError, see SetStallLimit).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upload/http/cookie_store.h"
#include "upload/http/http_address.h"
#include "upload/http/http_body.h"
#include "upload/http/http_progress.h"
#include "upload/http/http_reply.h"
#include "upload/http/http_socket.h"

namespace tarmikon {

class HttpClient {
  public:
    // Requests one call may make; a redirect of the last one is an error.
    static constexpr int kMaxRequestsPerCall = 15;
    // How long a redirect reply's body is read (and dropped) before the redirect is followed.
    static constexpr std::chrono::seconds kRedirectBodyWait{4};
    // The largest piece of a request body handed to the network at once.
    static constexpr std::size_t kBodyPiece = 32768;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Uses `store` (not owned; it must outlive the object) for the cookies of every later reply
    // and request. Without one the object makes a private store at its first reply.
    void AttachCookieStore(CookieStore* store);
    // Progress reports for every request body sent and reply body read, on the calling thread.
    void AttachProgress(ProgressHandlers handlers);
    // Off at first: a redirect reply raises HttpStatusError.
    void SetFollowRedirects(bool follow) { followRedirects_ = follow; }
    // How long a connect (to each address of a host), a send or a receive may go without moving
    // a byte before the request fails with HttpStalledError; kStallLimit (60 s) at first.
    void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }

    // Posts the url-encoded form of `lines` ("name=value" each) and returns the reply body.
    std::string PostForm(std::string_view url, const std::vector<std::string>& lines);
    // Posts `body`, streaming its file parts, and returns the reply body.
    std::string PostMultipart(std::string_view url, const MultipartBody& body);
    // Gets `url` and returns the reply body.
    std::string Get(std::string_view url);
    // A request as a custom uploader describes it: any method (a token: GET, POST, PUT, ...),
    // over HTTP/1.1, with `fields` added to the head (see RequestHead::extraFields) of the
    // requests to the address's own scheme, host and port (a redirect elsewhere goes without
    // them), `body` (may be null) with `contentType` (when not empty). Returns the reply body.
    std::string Send(std::string_view method, std::string_view url,
                     const std::vector<std::pair<std::string, std::string>>& fields,
                     const RequestBody* body, std::string_view contentType);
    // The address of the last request sent (the final one after redirects), or empty.
    std::string LastUrl() const;

    // The header lines of the last reply received, as received, without line ends.
    const std::vector<std::string>& RawHeaderLines() const { return lastReply_.rawLines; }
    // The status line of the last reply received.
    const std::string& LastStatusLine() const { return lastReply_.statusLine; }

    // Cuts the running request from any other thread: a blocked name lookup, connect, send or
    // receive raises HttpDisconnectedError at once. The object stays cut: every later request fails
    // the same way (the object serves one run, which ends here). Must not be called once the object
    // is destroyed.
    void Disconnect() noexcept { cancel_.Fire(); }

  private:
    std::string Execute(std::string method, std::string_view url, const RequestBody* body,
                        const std::string& version);
    // Sends one request and reads its reply head.
    ReplyHead Exchange(const std::string& method, const HttpAddress& address,
                       const RequestBody* body, const std::string& version);
    void SendBody(const RequestBody& body);
    void Connect(const HttpAddress& address);
    void CloseConnection();
    // Keeps the connection for the next get when the reply allows it, else closes it.
    void FinishReply(const ReplyHead& head, const std::string& version, bool bodyEndedCleanly);
    CookieStore& Cookies();
    const ProgressHandlers* Progress() const { return progress_ ? &*progress_ : nullptr; }

    CancelSignal cancel_;  // declared first: connections refer to it

    // Header values that change over the object's life.
    std::string connectionField_;
    std::string contentType_;
    std::string acceptEncoding_;
    std::vector<std::pair<std::string, std::string>> extraFields_;  // of a custom request
    bool sendExtraFields_ = false;  // the current request goes to the custom request's origin

    bool followRedirects_ = false;
    std::chrono::milliseconds stallLimit_ = kStallLimit;
    CookieStore* cookies_ = nullptr;
    std::unique_ptr<CookieStore> privateCookies_;
    std::optional<ProgressHandlers> progress_;

    std::optional<HttpAddress> lastAddress_;
    ReplyHead lastReply_;

    class ConnectionSource;
    std::unique_ptr<SocketConnection> connection_;
    std::unique_ptr<ConnectionSource> source_;
    std::unique_ptr<ReplyReader> reader_;
    std::string connectedHost_;
    std::uint16_t connectedPort_ = 0;
    bool reusable_ = false;
    std::vector<char> piece_;
};

}  // namespace tarmikon
