#pragma once
// Errors raised by the HTTP object, its bodies and its socket layer. Every one derives from
// HttpError, so a caller that only needs a message catches that; the upload job looks at the
// kind and the status fields to say what went wrong.

#include <stdexcept>
#include <string>
#include <utility>

namespace tarmikon {

class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The address cannot be used: a bad form, an unknown scheme, or "https" (no TLS here).
class HttpAddressError : public HttpError {
  public:
    using HttpError::HttpError;
};

// A file part whose file cannot be opened or read, or that changed size while being sent.
class HttpFileError : public HttpError {
  public:
    using HttpError::HttpError;
};

// The host cannot be resolved or reached, or the connection broke or closed too early.
class HttpTransportError : public HttpError {
  public:
    using HttpError::HttpError;
};

// The transfer was cut by HttpClient::Disconnect (from another thread).
class HttpDisconnectedError : public HttpTransportError {
  public:
    HttpDisconnectedError() : HttpTransportError("the connection was cut") {}
};

// A read did not finish before its deadline (only the dropping of a redirect body has one).
class HttpTimeoutError : public HttpTransportError {
  public:
    HttpTimeoutError() : HttpTransportError("the reply did not arrive in time") {}
};

// Nothing moved on the connection for the stall limit (a connect, a send or a receive): the
// host does not answer. Carries the peer ("host:port").
class HttpStalledError : public HttpTransportError {
  public:
    HttpStalledError(const std::string& peer, const std::string& what)
        : HttpTransportError(peer + " does not answer: " + what), peer_(peer) {}
    const std::string& peer() const { return peer_; }

  private:
    std::string peer_;
};

// The reply breaks the protocol's limits or form: an over-long status or header line, too many
// header lines, a bad chunk, Content-Length or Transfer-Encoding, a body over the size limit; or
// the cookies the server set would make a request head over its limit.
class HttpProtocolError : public HttpError {
  public:
    using HttpError::HttpError;
};

// A reply whose status the call does not accept: an error status, or a redirect while
// following is off. Carries the status code (-1 when the status line has no number), the
// status line as received and the reply body.
class HttpStatusError : public HttpError {
  public:
    HttpStatusError(int code, std::string statusLine, std::string body)
        : HttpError(statusLine.empty() ? "empty status line" : statusLine),
          code_(code),
          statusLine_(std::move(statusLine)),
          body_(std::move(body)) {}
    int code() const { return code_; }
    const std::string& statusLine() const { return statusLine_; }
    const std::string& body() const { return body_; }

  private:
    int code_;
    std::string statusLine_;
    std::string body_;
};

// Redirect following gave up: the last request a call may make was redirected again.
class HttpRedirectLimitError : public HttpError {
  public:
    HttpRedirectLimitError(int requests, std::string statusLine)
        : HttpError("too many redirects (" + std::to_string(requests) +
                    " requests), last: " + statusLine),
          statusLine_(std::move(statusLine)) {}
    const std::string& statusLine() const { return statusLine_; }

  private:
    std::string statusLine_;
};

}  // namespace tarmikon
