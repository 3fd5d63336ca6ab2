// The native build serves tests, fuzzing and benchmarks of the portable core; it has no TLS, and
// says so for every "https" address.

#include "upload/http/http_error.h"
#include "upload/http/tls_stream.h"

namespace tarmikon {

std::unique_ptr<HttpStream> OpenTlsStream(std::unique_ptr<SocketConnection> connection,
                                          const std::string&, const CancelSignal&) {
    throw HttpTlsError("HTTPS (" + connection->PeerName() +
                       ") доступен только в сборке для Windows");
}

void WarmUpTls() noexcept {}
void PrepareTls() noexcept {}

}  // namespace tarmikon
