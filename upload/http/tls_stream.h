#pragma once
// TLS on a connected socket, for "https" addresses. On Windows the system's own TLS (SChannel):
// TLS 1.2, and 1.3 where the system has it; the server name (SNI) is the address's host; ALPN
// offers http/1.1 alone where the system supports it.
//
// The server's certificate is checked by this code after the handshake and before anything else
// is sent: its chain must end at a root of the Windows certificate store, and the SSL policy must
// accept it for the host name. A refusal raises HttpCertificateError naming the reason; there is
// no way to skip the check. Every wait is a wait of the socket, so a cut from another thread ends
// the handshake too.
//
// Reading ends (0) only at the server's close_notify: a connection that ends without it raises
// HttpTlsError, since a reply delimited by the connection's end may then have been cut short.
// Close() sends close_notify.
//
// The native build has no TLS: OpenTlsStream raises HttpTlsError saying so.

#include <memory>
#include <string>

#include "upload/http/http_stream.h"

namespace tarmikon {

// Handshakes over `connection` with `host` and checks the certificate. Raises HttpTlsError,
// HttpCertificateError, or the socket's own errors (HttpDisconnectedError on a cut). `cancel` is
// the connection's own signal (it also cuts the certificate check).
std::unique_ptr<HttpStream> OpenTlsStream(std::unique_ptr<SocketConnection> connection,
                                          const std::string& host, const CancelSignal& cancel);

// Loads the system's TLS and its trusted roots on a short thread of its own and returns at once,
// so that the first handshake of the process does not wait for them (under Wine the first one
// takes half a second to a second more than the next ones). Nothing natively.
void WarmUpTls() noexcept;
// The same work, on the calling thread.
void PrepareTls() noexcept;

}  // namespace tarmikon
