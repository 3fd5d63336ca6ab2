/*
 * Judges a server's certificate on a detached thread and turns a refusal into an exception on the
 * caller's thread. CheckServerCertificate and RunCheck share one reference-counted PendingCheck;
 * Judge builds the chain, reads its error bits and then asks the SSL policy about the host name.
 * The verdict is written before `done` fires and read after it. A caller that leaves on a cut or
 * at the time limit abandons the record to the thread, which frees it at its end.
 */
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS  // dwUrlRetrievalTimeout
#include "upload/http/tls_certificate_win.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "upload/http/http_error.h"
#include "upload/http/name_lookup.h"
#include "win32/unique_handle.h"

namespace tarmikon {
namespace {

using Reason = HttpCertificateError::Reason;

struct ChainTraits {
    using Handle = PCCERT_CHAIN_CONTEXT;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CertFreeCertificateChain(h); }
};
using UniqueChain = UniqueHandle<ChainTraits>;

// How long the chain engine may spend fetching what the machine lacks, all fetches together.
constexpr DWORD kRetrievalTimeoutMs = 15000;

std::wstring WideHost(const std::string& host) {
    // Host names of addresses are ASCII (an international name arrives in its ASCII form).
    return std::wstring(host.begin(), host.end());
}

// True for a chain of exactly one element that signed itself. A server certificate under a private
// root makes two elements and gives false, so it is reported as coming from an untrusted issuer.
bool IsSelfSignedAlone(PCCERT_CHAIN_CONTEXT chain) {
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement != 1) {
        return false;
    }
    return (chain->rgpChain[0]->rgpElement[0]->TrustStatus.dwInfoStatus &
            CERT_TRUST_IS_SELF_SIGNED) != 0;
}

// Chooses between the two texts for one time error, from the start date of this certificate alone.
bool NotYetValid(PCCERT_CONTEXT certificate) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return ::CompareFileTime(&now, &certificate->pCertInfo->NotBefore) < 0;
}

std::string HexCode(unsigned long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", code);
    return text;
}

// `error` alone decides: an accepted verdict carries Reason::Other too, so `reason` has a meaning
// only when `error` is not 0.
struct Verdict {
    Reason reason = Reason::Other;
    unsigned long error = 0;  // 0: accepted
    std::string text;
};

Verdict Judge(PCCERT_CONTEXT certificate, const std::string& host) {
    // The usage list takes pointers to non-const characters, so the identifier lives in an array
    // and not in a literal.
    static char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    // With one usage in the list, the chain has to be good for server authentication; a chain that
    // is not gets CERT_TRUST_IS_NOT_VALID_FOR_USAGE, tested below.
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    chainPara.dwUrlRetrievalTimeout = kRetrievalTimeoutMs;
    PCCERT_CHAIN_CONTEXT chainHandle = nullptr;
    // The intermediates the server sent are in the certificate's own store.
    if (!::CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore,
                                   &chainPara, 0, nullptr, &chainHandle)) {
        return {Reason::Other, ::GetLastError(), "цепочку сертификата не удалось построить"};
    }
    const UniqueChain chain(chainHandle);

    // The chain's own verdict first: Wine's SSL policy passes a chain that ends at an unknown
    // issuer (a partial chain), so it is not left to the policy alone.
    const DWORD trust = chain.get()->TrustStatus.dwErrorStatus;
    // Several bits can be set at once, and the order of these tests picks the reason: a
    // self-signed certificate that has also expired is reported as self-signed.
    if ((trust & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT)) != 0) {
        if (IsSelfSignedAlone(chain.get())) {
            return {Reason::SelfSigned, static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT),
                    "сертификат самоподписанный (никем не заверен)"};
        }
        return {Reason::UntrustedIssuer, static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT),
                "сертификат выдан недоверенным центром"};
    }
    if ((trust & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
        return {Reason::Expired, static_cast<unsigned long>(CERT_E_EXPIRED),
                NotYetValid(certificate) ? "срок действия сертификата ещё не начался"
                                         : "срок действия сертификата истёк"};
    }
    // A bit outside this mask and the tests above does not refuse by itself; the policy call still
    // gets the whole chain.
    constexpr DWORD kOtherFaults = CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_REVOKED |
                                   CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_IS_CYCLIC |
                                   CERT_TRUST_INVALID_BASIC_CONSTRAINTS |
                                   CERT_TRUST_INVALID_EXTENSION |
                                   CERT_TRUST_INVALID_NAME_CONSTRAINTS;
    if ((trust & kOtherFaults) != 0) {
        // The code here is the set of trust bits, not a system error number.
        return {Reason::Other, trust, "цепочка сертификата неверна"};
    }

    // `ssl` keeps a pointer into this string, so it must live until the policy call returns.
    std::wstring wideHost = WideHost(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = wideHost.data();
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof policyPara;
    policyPara.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // False means that the policy could not be run. A refusal comes with a true result and its
    // code in `status.dwError`.
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policyPara,
                                            &status)) {
        return {Reason::Other, ::GetLastError(), "политику SSL не удалось проверить"};
    }
    // The certificate error constants are signed and negative, so they and the status are both
    // cast to unsigned long to match in the switch.
    const auto error = static_cast<unsigned long>(status.dwError);
    switch (error) {
        case 0:
            return {Reason::Other, 0, ""};
        case static_cast<unsigned long>(CERT_E_EXPIRED):
        case static_cast<unsigned long>(CERT_E_VALIDITYPERIODNESTING):
            return {Reason::Expired, status.dwError,
                    NotYetValid(certificate) ? "срок действия сертификата ещё не начался"
                                             : "срок действия сертификата истёк"};
        case static_cast<unsigned long>(CERT_E_CN_NO_MATCH):
            return {Reason::OtherName, status.dwError,
                    "сертификат выдан для другого имени, не " + host};
        case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
        case static_cast<unsigned long>(CERT_E_CHAINING):
        case static_cast<unsigned long>(CERT_E_UNTRUSTEDTESTROOT):
        case static_cast<unsigned long>(TRUST_E_CERT_SIGNATURE):
            if (IsSelfSignedAlone(chain.get())) {
                return {Reason::SelfSigned, status.dwError,
                        "сертификат самоподписанный (никем не заверен)"};
            }
            return {Reason::UntrustedIssuer, status.dwError,
                    "сертификат выдан недоверенным центром"};
        case static_cast<unsigned long>(CRYPT_E_REVOKED):
            return {Reason::Other, status.dwError, "сертификат отозван"};
        case static_cast<unsigned long>(CERT_E_WRONG_USAGE):
            return {Reason::Other, status.dwError, "сертификат не предназначен для сервера"};
        default:
            return {Reason::Other, status.dwError, "сертификат не принят"};
    }
}

// What the caller and the check's thread share; the caller reads `verdict` only after `done`.
struct PendingCheck {
    // Takes a reference of its own to the certificate, so the check can go on after the caller has
    // left and released its one.
    PendingCheck(PCCERT_CONTEXT c, std::string h)
        : certificate(::CertDuplicateCertificateContext(c)), host(std::move(h)) {}
    UniqueCertificate certificate;
    const std::string host;
    Verdict verdict;
    CancelSignal done;
};

// The check's thread entry: nothing in it throws past it.
void RunCheck(std::shared_ptr<PendingCheck> check) noexcept {
    // An exception leaving this noexcept function would end the process. A failure inside Judge,
    // such as one to allocate memory, becomes a refusal instead: its code is not 0, so an
    // unfinished check does not count as accepted.
    try {
        check->verdict = Judge(check->certificate.get(), check->host);
    } catch (...) {
        check->verdict = {Reason::Other, 0xFFFFFFFFul, "сертификат не удалось проверить"};
    }
    check->done.Fire();
}

}  // namespace

void CheckServerCertificate(PCCERT_CONTEXT certificate, const std::string& host,
                            const CancelSignal& cancel) {
    auto check = std::make_shared<PendingCheck>(certificate, host);
    std::thread(RunCheck, check).detach();
    // True means that `done` fired and the verdict may be read. A cut leaves through the exception
    // WaitForSignal raises.
    if (!WaitForSignal(check->done, cancel, std::chrono::steady_clock::now() + kStallLimit)) {
        throw HttpStalledError(host, "the certificate check did not end");
    }
    const Verdict& verdict = check->verdict;
    if (verdict.error != 0) {
        std::string text = "сертификат " + host + " не принят: " + verdict.text;
        // The other reasons are told in full by their text; this one covers many causes, so the
        // code is added.
        if (verdict.reason == Reason::Other) {
            text += " (" + HexCode(verdict.error) + ")";
        }
        throw HttpCertificateError(verdict.reason, text);
    }
}

}  // namespace tarmikon
