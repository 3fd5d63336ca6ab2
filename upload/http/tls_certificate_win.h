#pragma once
// The check of a TLS server's certificate, done by this program after the handshake: the chain
// the server sent must end at a trusted root of the Windows certificate store, and the SSL policy
// must accept it for the host name. Revocation is not asked about: Wine's chain engine refuses
// every certificate whose revocation cannot be looked up, and the answer would differ between
// Windows and Wine. The chain engine may fetch what the machine lacks (a missing
// intermediate, a root that Windows updates on demand) and cannot be interrupted, so it runs on a
// thread of its own while the caller waits for it or for the cut.

// windows.h before the headers that build on it.
#include <windows.h>
//
#include <wincrypt.h>

#include <string>

#include "upload/http/http_socket.h"
#include "win32/unique_handle.h"

namespace tarmikon {

struct CertificateTraits {
    using Handle = PCCERT_CONTEXT;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CertFreeCertificateContext(h); }
};
using UniqueCertificate = UniqueHandle<CertificateTraits>;

// Raises HttpCertificateError naming the reason of a refusal (untrusted issuer, expired,
// issued for another name, self-signed, other), HttpDisconnectedError when `cancel` fires first,
// HttpStalledError when the check takes longer than the stall limit.
void CheckServerCertificate(PCCERT_CONTEXT certificate, const std::string& host,
                            const CancelSignal& cancel);

}  // namespace tarmikon
