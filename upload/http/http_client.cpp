/*
 * Runs HTTP calls over one connection at a time. The public calls set header state and enter
 * Execute, which loops over redirects: Exchange sends a request and reads the reply head, Execute
 * reads or drops the body, and FinishReply decides whether the connection stays for a later GET.
 * The reader refers to the source and the source to the connection, so they are built in the order
 * connection, source, reader and dropped in reverse. The last address, the content type and the
 * cookies outlive a call and shape the next one.
 */
#include "upload/http/http_client.h"

#include <algorithm>

#include "upload/http/http_error.h"
#include "upload/http/http_request.h"

namespace tarmikon {
namespace {

constexpr const char* kAccept = "text/html, */*";
constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

// Compares the whole value, ignoring ASCII case; an absent field matches nothing. FinishReply
// relies on this: a reply without connection fields closes under 1.0 but may be kept under 1.1.
bool FieldIs(const std::optional<std::string>& value, std::string_view expected) {
    return value && value->size() == expected.size() &&
           std::equal(value->begin(), value->end(), expected.begin(), [](char a, char b) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(a) == lower(b);
           });
}

}  // namespace

// Lets ReplyReader draw from the socket through the ByteSource interface. It holds only a
// reference, so it must be dropped before the connection is.
class HttpClient::ConnectionSource : public ByteSource {
  public:
    explicit ConnectionSource(SocketConnection& connection) : connection_(connection) {}
    std::size_t Read(char* buffer, std::size_t size, const Deadline& deadline) override {
        return connection_.Receive(buffer, size, deadline);
    }

  private:
    SocketConnection& connection_;
};

HttpClient::HttpClient() : piece_(kBodyPiece) {}

HttpClient::~HttpClient() {
    CloseConnection();
}

void HttpClient::AttachCookieStore(CookieStore* store) {
    cookies_ = store;
}

void HttpClient::AttachProgress(ProgressHandlers handlers) {
    progress_ = std::move(handlers);
}

std::string HttpClient::PostForm(std::string_view url, const std::vector<std::string>& lines) {
    if (contentType_.empty() || contentType_ == "text/html") {
        contentType_ = "application/x-www-form-urlencoded";
    }
    // The body lives until Execute returns, which covers redirects that send it again.
    const TextBody body(EncodeForm(lines));
    return Execute("POST", url, &body, "1.0");
}

std::string HttpClient::PostMultipart(std::string_view url, const MultipartBody& body) {
    contentType_ = body.ContentType();
    return Execute("POST", url, &body, "1.0");
}

std::string HttpClient::Get(std::string_view url) {
    return Execute("GET", url, nullptr, "1.1");
}

std::string HttpClient::Send(std::string_view method, std::string_view url,
                             const std::vector<std::pair<std::string, std::string>>& fields,
                             const RequestBody* body, std::string_view contentType) {
    contentType_ = std::string(contentType);
    extraFields_ = fields;
    return Execute(std::string(method), url, body, "1.1");
}

std::string HttpClient::LastUrl() const {
    if (!lastAddress_) {
        return {};
    }
    // Rebuilt from the parts, so the scheme's own port is left out, the fragment is gone and
    // blanks show as "%20".
    return lastAddress_->scheme + "://" + lastAddress_->HostField() + lastAddress_->Target();
}

// An attached store wins; attaching null goes back to the private one, with the cookies it already
// holds.
CookieStore& HttpClient::Cookies() {
    if (cookies_ == nullptr) {
        if (!privateCookies_) {
            privateCookies_ = std::make_unique<CookieStore>();
        }
        return *privateCookies_;
    }
    return *cookies_;
}

void HttpClient::Connect(const HttpAddress& address) {
    connection_ = SocketConnection::Connect(address.host, address.port, cancel_, stallLimit_);
    source_ = std::make_unique<ConnectionSource>(*connection_);
    // Recorded only after the connect has succeeded; Exchange compares both with the next address
    // to decide on reuse.
    connectedHost_ = address.host;
    connectedPort_ = address.port;
}

void HttpClient::CloseConnection() {
    reader_.reset();
    source_.reset();
    connection_.reset();
    reusable_ = false;
}

void HttpClient::SendBody(const RequestBody& body) {
    ProgressReport report(Progress(), WorkMode::Write);
    try {
        const std::uint64_t length = body.Length();
        report.Begin(static_cast<std::int64_t>(length));
        for (std::uint64_t offset = 0; offset < length;) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece_.size(), length - offset));
            // The request head has already announced the length, so a short read must end the
            // request; otherwise the server would wait for bytes that never come.
            if (body.ReadAt(offset, piece_.data(), want) != want) {
                throw HttpFileError("the request body ended before its announced length");
            }
            // Send may take fewer bytes than offered, so the loop continues from there and reports
            // what was really taken.
            for (std::size_t sent = 0; sent < want;) {
                const std::size_t n = connection_->Send(piece_.data() + sent, want - sent);
                sent += n;
                report.Add(static_cast<std::int64_t>(n));
            }
            offset += want;
        }
    } catch (...) {
        report.End();
        throw;
    }
    report.End();
}

ReplyHead HttpClient::Exchange(const std::string& method, const HttpAddress& address,
                               const RequestBody* body, const std::string& version) {
    acceptEncoding_ = "identity";
    if (version == "1.0") {
        connectionField_ = "keep-alive";
    }
    lastAddress_ = address;

    RequestHead head;
    head.method = method;
    head.target = address.Target();
    head.version = version;
    head.connection = connectionField_;
    head.contentType = contentType_;
    if (body != nullptr) {
        head.contentLength = std::to_string(body->Length());
    }
    head.host = address.HostField();
    head.accept = kAccept;
    head.acceptEncoding = acceptEncoding_;
    head.userAgent = kUserAgent;
    head.cookie = Cookies().CookieField(address.host, address.directory);
    if (sendExtraFields_) {
        head.extraFields = extraFields_;
    }
    const std::string headText = WriteRequestHead(head);
    if (headText.size() > kMaxRequestHead) {
        // Refused before anything is sent or connected.
        throw HttpProtocolError("the request head to " + address.host + " would be " +
                                std::to_string(headText.size()) + " bytes (Cookie field " +
                                std::to_string(head.cookie.size()) + " bytes), over the limit of " +
                                std::to_string(kMaxRequestHead / 1024) + " KiB");
    }

    // A post always opens a new connection; a get may use the one the last reply left open.
    bool reused = method == "GET" && reusable_ && connection_ && connectedHost_ == address.host &&
                  connectedPort_ == address.port;
    if (!reused) {
        CloseConnection();
        Connect(address);
    }
    // From here on the connection counts as in use; only FinishReply marks it reusable again.
    reusable_ = false;
    while (true) {
        reader_.reset();
        try {
            connection_->SendAll(headText.data(), headText.size());
            if (body != nullptr) {
                SendBody(*body);
            }
            reader_ = std::make_unique<ReplyReader>(*source_);
            return reader_->ReadHead();
        } catch (const HttpDisconnectedError&) {
            throw;
        } catch (const HttpTransportError&) {
            // The server may have closed a kept connection meanwhile: once more on a new one.
            if (!reused || (reader_ && reader_->BytesReceived() > 0)) {
                throw;
            }
            reused = false;
            CloseConnection();
            Connect(address);
        }
    }
}

void HttpClient::FinishReply(const ReplyHead& head, const std::string& version,
                             bool bodyEndedCleanly) {
    // Unread bytes would be taken for the start of the next reply, and an ended source cannot
    // deliver another one.
    bool keep = bodyEndedCleanly && connection_ && reader_ && !reader_->SourceEnded() &&
                !reader_->HasUnreadBytes();
    // A reply framed two ways may be an attempt to split replies: nothing more is read after it
    // on that connection.
    if (head.Field("Transfer-Encoding") && head.Field("Content-Length")) {
        keep = false;
    }
    const auto connection = head.Field("Connection");
    const auto proxyConnection = head.Field("Proxy-Connection");
    // The version of the request decides, not that of the reply: under 1.0 the server has to offer
    // keep-alive, under 1.1 it has to decline it.
    if (version == "1.0") {
        keep =
            keep && (FieldIs(connection, "keep-alive") || FieldIs(proxyConnection, "keep-alive"));
    } else {
        keep = keep && !FieldIs(connection, "close") && !FieldIs(proxyConnection, "close");
    }
    if (keep) {
        reusable_ = true;
    } else {
        CloseConnection();
    }
}

std::string HttpClient::Execute(std::string method, std::string_view url, const RequestBody* body,
                                const std::string& version) {
    if (cancel_.Fired()) {
        throw HttpDisconnectedError();
    }
    try {
        HttpAddress address = ResolveAddress(url, lastAddress_ ? &*lastAddress_ : nullptr);
        const HttpAddress origin = address;
        for (int request = 1;; ++request) {
            // A custom request's fields (keys, tokens) go to the address it names, never to
            // another host or port that a redirect points at.
            sendExtraFields_ = address.scheme == origin.scheme && address.host == origin.host &&
                               address.port == origin.port;
            const ReplyHead head = Exchange(method, address, body, version);
            // Stored before the body is read, so the header lines are also available after an
            // error status.
            lastReply_ = head;
            // Cookies count before the status is acted on, errors included.
            for (const char* name : {"Set-Cookie", "Set-Cookie2"}) {
                for (const std::string& text : head.Fields(name)) {
                    // Stored under the host that answered, before a redirect changes the address,
                    // so the next Exchange can already send them.
                    Cookies().Add(text, address.host);
                }
            }
            const int code = head.statusCode;
            const BodyFraming framing = FramingOf(head);
            const std::optional<std::string> location = head.Field("Location");
            // A Location field counts as a redirect whatever the status. When following is off, or
            // the field is missing or empty, a redirect ends in the HttpStatusError below.
            const bool redirect = (code >= 300 && code <= 399 && code != 304) || location;
            if (redirect && followRedirects_ && location && !location->empty()) {
                // Reading the body to its end leaves the connection usable for the next GET; when
                // clean is false, FinishReply closes it instead.
                const bool clean = reader_->DiscardBody(
                    framing, Progress(), std::chrono::steady_clock::now() + kRedirectBodyWait);
                FinishReply(head, version, clean);
                // With a limit of 15, fourteen redirects can be followed; a fifteenth reply that
                // redirects ends the call.
                if (request == kMaxRequestsPerCall) {
                    throw HttpRedirectLimitError(request, head.statusLine);
                }
                address = ResolveAddress(*location, &address);
                // After 302 or 303 a post goes on as a GET without a body. Other statuses, such as
                // 307, repeat the method and the body, which SendBody reads again from offset 0.
                if ((code == 302 || code == 303) && method != "HEAD") {
                    method = "GET";
                    body = nullptr;
                }
                continue;
            }
            std::string replyBody = reader_->ReadBody(framing, Progress());
            FinishReply(head, version, true);
            if (!redirect && code >= 200 && code <= 299) {
                return replyBody;
            }
            throw HttpStatusError(code, head.statusLine, std::move(replyBody));
        }
    } catch (...) {
        // After any failure the connection's state is unknown.
        if (!reusable_) {
            CloseConnection();
        }
        throw;
    }
}

}  // namespace tarmikon
