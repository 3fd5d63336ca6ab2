// The TLS stream of the Windows build, on SChannel. The handshake is one loop over
// InitializeSecurityContext that keeps the bytes a call leaves unread (SECBUFFER_EXTRA); records
// are decrypted into a buffer that Receive drains; the certificate is checked by
// tls_certificate_win after the handshake, before any byte of the request.

#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS  // SCH_CREDENTIALS and TLS_PARAMETERS
// In this order: each builds on the one before.
#include <winsock2.h>
//
#include <windows.h>
//
#include <subauth.h>
#include <wincrypt.h>
//
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "upload/http/http_error.h"
#include "upload/http/tls_certificate_win.h"
#include "upload/http/tls_stream.h"
#include "win32/unique_handle.h"

namespace tarmikon {
namespace {

// A TLS record: 5 bytes of header, at most 2^14 bytes of data and 2048 of expansion.
constexpr std::size_t kMaxRecord = 5 + 16384 + 2048;
// Received bytes not yet decrypted: room for several records, so that one socket read takes many.
constexpr std::size_t kIncomingSpace = 4 * kMaxRecord;
// Records encrypted into one buffer before it goes to the socket.
constexpr std::size_t kRecordsPerSend = 16;

// The handshake calls and the closing call use the same flags. ISC_REQ_ALLOCATE_MEMORY makes SSPI
// allocate each output token, which is why those calls hand it to a ContextBuffer;
// ISC_REQ_MANUAL_CRED_VALIDATION leaves the certificate to CheckCertificate.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_MANUAL_CRED_VALIDATION;

// The status is signed; the cast prints a failure as the usual eight hex digits, such as
// 0x80090308.
std::string StatusCode(SECURITY_STATUS status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

std::wstring WideHost(const std::string& host) {
    return std::wstring(host.begin(), host.end());  // host names of addresses are ASCII
}

// An SChannel credential handle.
class TlsCredentials {
  public:
    // Any failure with the newer structure leads to the older one, and only a second failure is
    // raised. An object that was built therefore holds a handle.
    TlsCredentials() {
        // Where the system knows SCH_CREDENTIALS (Windows 10 1809 and later, Wine): every
        // protocol but TLS 1.2 and 1.3 switched off.
        TLS_PARAMETERS parameters{};
        // The field lists what to switch off, so the two wanted bits are inverted.
        parameters.grbitDisabledProtocols =
            static_cast<DWORD>(~(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT));
        SCH_CREDENTIALS modern{};
        modern.dwVersion = SCH_CREDENTIALS_VERSION;
        modern.dwFlags = kCredentialFlags;
        modern.cTlsParameters = 1;
        modern.pTlsParameters = &parameters;
        if (Acquire(&modern) == SEC_E_OK) {
            return;
        }
        // Older systems: TLS 1.2 alone, named the old way.
        SCHANNEL_CRED old{};
        old.dwVersion = SCHANNEL_CRED_VERSION;
        old.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        old.dwFlags = kCredentialFlags;
        const SECURITY_STATUS status = Acquire(&old);
        if (status != SEC_E_OK) {
            throw HttpTlsError("TLS недоступен в системе (" + StatusCode(status) + ")");
        }
    }
    ~TlsCredentials() {
        if (valid_) {
            ::FreeCredentialsHandle(&handle_);
        }
    }
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;
    CredHandle* get() { return &handle_; }

  private:
    // The certificate is checked by our own code; no client certificate is ever offered.
    static constexpr DWORD kCredentialFlags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;

    // Takes either credential structure, hence the untyped pointer. The package name is copied to
    // an array because the parameter is not const.
    SECURITY_STATUS Acquire(void* data) {
        wchar_t package[] = UNISP_NAME_W;
        const SECURITY_STATUS status =
            ::AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, data,
                                        nullptr, nullptr, &handle_, nullptr);
        valid_ = status == SEC_E_OK;
        return status;
    }

    CredHandle handle_{};
    bool valid_ = false;
};

// An SChannel security context handle; empty until the first handshake call makes it.
class TlsContext {
  public:
    TlsContext() = default;
    ~TlsContext() {
        if (valid_) {
            ::DeleteSecurityContext(&handle_);
        }
    }
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    // Null tells SSPI that there is no context yet.
    CtxtHandle* get() { return valid_ ? &handle_ : nullptr; }
    // For the call that makes the context; it holds one only once that call succeeded.
    CtxtHandle* ToMake() { return &handle_; }
    // Failures are negative and the SEC_I_ codes positive. SEC_I_CONTINUE_NEEDED therefore counts
    // as made, and the destructor deletes a context whose handshake was never finished.
    void Made(SECURITY_STATUS status) { valid_ = status >= 0; }
    bool valid() const { return valid_; }

  private:
    CtxtHandle handle_{};
    bool valid_ = false;
};

// A buffer that SSPI allocated (ISC_REQ_ALLOCATE_MEMORY).
class ContextBuffer {
  public:
    // Null is accepted, for a call that produced no token.
    explicit ContextBuffer(void* buffer) : buffer_(buffer) {}
    ~ContextBuffer() {
        if (buffer_ != nullptr) {
            ::FreeContextBuffer(buffer_);
        }
    }
    ContextBuffer(const ContextBuffer&) = delete;
    ContextBuffer& operator=(const ContextBuffer&) = delete;

  private:
    void* buffer_;
};

// The ALPN offer "http/1.1" as SChannel takes it in an input buffer.
std::vector<unsigned char> AlpnOffer() {
    // The wire form is a length byte and then the name without its terminator: 8 and eight
    // letters, 9 bytes in all.
    static constexpr char kProtocol[] = "http/1.1";
    constexpr unsigned char length = sizeof kProtocol - 1;
    std::vector<unsigned char> list;
    list.push_back(length);
    list.insert(list.end(), kProtocol, kProtocol + length);
    // Sizes are built from offsetof, since sizeof would add the placeholder arrays and padding.
    // With offsets 4 and 6 the buffer has 4 + 6 + 9 = 19 bytes, ProtocolListsSize is 15 and
    // ProtocolListSize is 9.
    std::vector<unsigned char> offer(offsetof(SEC_APPLICATION_PROTOCOLS, ProtocolLists) +
                                     offsetof(SEC_APPLICATION_PROTOCOL_LIST, ProtocolList) +
                                     list.size());
    auto* protocols = reinterpret_cast<SEC_APPLICATION_PROTOCOLS*>(offer.data());
    protocols->ProtocolListsSize = static_cast<unsigned long>(
        offsetof(SEC_APPLICATION_PROTOCOL_LIST, ProtocolList) + list.size());
    protocols->ProtocolLists[0].ProtoNegoExt = SecApplicationProtocolNegotiationExt_ALPN;
    protocols->ProtocolLists[0].ProtocolListSize = static_cast<unsigned short>(list.size());
    std::memcpy(protocols->ProtocolLists[0].ProtocolList, list.data(), list.size());
    return offer;
}

// What a TLS alert says, for the alerts a refusing server sends in the clear.
std::string AlertText(unsigned char description) {
    // These are alert descriptions of the TLS standard; one without a text here is shown by its
    // number.
    switch (description) {
        case 70:
            return "сервер не поддерживает TLS 1.2 и 1.3";
        case 40:
            return "сервер отказал в установке TLS (нет общих шифров или версии)";
        case 112:
            return "сервер не знает такого имени";
        case 120:
            return "сервер не поддерживает HTTP/1.1";
        default:
            return "сервер прервал установку TLS (сигнал " + std::to_string(description) + ")";
    }
}

// Open must succeed before Send or Receive is used, since it makes the context and learns the
// record sizes. Socket bytes gather at the front of `incoming_`; the handshake and DecryptMessage
// consume them there, and what they leave is moved back to the front. Decrypted bytes wait in
// `plain_` until Receive has handed them out. Open, Send and Receive run inside Guarded, so one
// failure closes the stream to further use.
class TlsStream final : public HttpStream {
  public:
    TlsStream(std::unique_ptr<SocketConnection> socket, const std::string& host)
        : socket_(std::move(socket)),
          host_(host),
          wideHost_(WideHost(host)),
          incoming_(kIncomingSpace) {}

    // Sends nothing: close_notify goes out through Close alone.
    ~TlsStream() override = default;

    void Open(const CancelSignal& cancel) {
        Guarded([&] {
            SendHello();
            FinishHandshake();
            // The sizes exist only once the handshake is done, and SendRecords lays out its
            // records by them.
            if (::QueryContextAttributesW(context_.get(), SECPKG_ATTR_STREAM_SIZES, &sizes_) !=
                SEC_E_OK) {
                throw HttpTlsError(Prefix() + "размеры записей TLS неизвестны");
            }
            plain_.resize(sizes_.cbMaximumMessage);
            CheckVersion();
            CheckProtocol();
            CheckCertificate(cancel);
            // Set last, so that Close after a refused version, protocol or certificate sends
            // nothing.
            established_ = true;
        });
    }

    std::size_t Send(const char* data, std::size_t size) override {
        // May take less than `size`: with messages of 16384 bytes, one call takes at most 16 *
        // 16384 = 262144, and the result tells the caller where to go on.
        return Guarded([&] { return SendRecords(data, size); });
    }

    std::size_t Receive(char* buffer, std::size_t size, const Deadline& deadline) override {
        return Guarded([&]() -> std::size_t {
            // A loop, because a record may bring no data, as a session ticket does. The close flag
            // is looked at only when `plain_` is drained, so data that came before close_notify is
            // still delivered. With 100 bytes decrypted and `size` 60, two calls return 60 and 40
            // without touching the socket.
            while (plainBegin_ == plainEnd_) {
                if (closeNotified_) {
                    return 0;
                }
                DecryptNext(deadline);
            }
            const std::size_t n = std::min(size, plainEnd_ - plainBegin_);
            std::memcpy(buffer, plain_.data() + plainBegin_, n);
            plainBegin_ += n;
            return n;
        });
    }

    void Close() noexcept override {
        if (!established_ || failed_) {
            return;
        }
        // Cleared before the work, so a second Close does nothing even if this one fails halfway.
        established_ = false;
        try {
            // The control token only tells SChannel to shut down; the InitializeSecurityContext
            // call after it produces the close_notify record to send.
            DWORD type = SCHANNEL_SHUTDOWN;
            SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
            SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
            if (::ApplyControlToken(context_.get(), &controlDesc) != SEC_E_OK) {
                return;
            }
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
            DWORD attributes = 0;
            const SECURITY_STATUS status = ::InitializeSecurityContextW(
                credentials_.get(), context_.get(), wideHost_.data(), kContextFlags, 0, 0, nullptr,
                0, nullptr, &outDesc, &attributes, nullptr);
            const ContextBuffer token(out.pvBuffer);
            if ((status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && out.cbBuffer > 0) {
                socket_->SendAll(static_cast<const char*>(out.pvBuffer), out.cbBuffer);
            }
        } catch (...) {
            // The stream ends either way.
        }
    }

    const std::string& PeerName() const override { return socket_->PeerName(); }

  private:
    // Runs `step`; after any failure the stream is dead and ends without close_notify.
    template <typename Step>
    auto Guarded(Step step) -> decltype(step()) {
        // A socket error counts as much as a TLS one: after either, a record may be half sent or
        // half read, and neither side's state could be picked up again. Later calls are refused
        // here without touching the context.
        if (failed_) {
            throw HttpTlsError(Prefix() + "соединение TLS уже нарушено");
        }
        try {
            return step();
        } catch (...) {
            failed_ = true;
            throw;
        }
    }

    std::string Prefix() const { return "TLS с " + socket_->PeerName() + ": "; }

    // The first handshake call: the ClientHello, with SNI and the ALPN offer.
    void SendHello() {
        // `in` points into this list, so it must outlive the call. The call has no context and no
        // server bytes yet; the offer is its only input buffer.
        std::vector<unsigned char> alpn = AlpnOffer();
        SecBuffer in{static_cast<unsigned long>(alpn.size()), SECBUFFER_APPLICATION_PROTOCOLS,
                     alpn.data()};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &in};
        SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
        DWORD attributes = 0;
        const SECURITY_STATUS status = ::InitializeSecurityContextW(
            credentials_.get(), nullptr, wideHost_.data(), kContextFlags, 0, 0, &inDesc, 0,
            context_.ToMake(), &outDesc, &attributes, nullptr);
        // Recorded before the throw below, so a context that was made is deleted with the stream.
        context_.Made(status);
        const ContextBuffer token(out.pvBuffer);
        // Even SEC_E_OK is a failure here: the server has not spoken yet, so the handshake cannot
        // be complete.
        if (status != SEC_I_CONTINUE_NEEDED) {
            throw HttpTlsError(Prefix() + "установку TLS не удалось начать (" + StatusCode(status) +
                               ")");
        }
        socket_->SendAll(static_cast<const char*>(out.pvBuffer), out.cbBuffer);
    }

    // Feeds the server's handshake records to SChannel until it says the handshake is done,
    // sending whatever it answers. Bytes beyond the handshake stay in `incoming_`.
    void FinishHandshake() {
        // After SendHello the buffer is empty and the socket must be read first. When DecryptNext
        // calls, the bytes to feed may be here already, and waiting for more could stall.
        bool needMore = incomingUsed_ == 0;
        while (true) {
            if (needMore) {
                ReceiveHandshakeBytes();
            }
            // The empty second buffer is where SChannel reports unread bytes: it changes the type
            // to SECBUFFER_EXTRA and sets the count.
            SecBuffer in[2] = {
                {static_cast<unsigned long>(incomingUsed_), SECBUFFER_TOKEN, incoming_.data()},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
            DWORD attributes = 0;
            const SECURITY_STATUS status = ::InitializeSecurityContextW(
                credentials_.get(), context_.get(), wideHost_.data(), kContextFlags, 0, 0, &inDesc,
                0, nullptr, &outDesc, &attributes, nullptr);
            const ContextBuffer token(out.pvBuffer);
            // Nothing was consumed, so the bytes stay and more are appended. KeepExtra must not
            // run on this path: it would drop the part of the message already received.
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                needMore = true;
                continue;
            }
            if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
                status != SEC_I_INCOMPLETE_CREDENTIALS) {
                throw HttpTlsError(Prefix() + HandshakeFailure(status));
            }
            // Sent before the status is looked at for the end, since the client's last message can
            // come together with SEC_E_OK.
            if (out.cbBuffer > 0 && out.pvBuffer != nullptr) {
                socket_->SendAll(static_cast<const char*>(out.pvBuffer), out.cbBuffer);
            }
            // Done before the return as well: bytes after the handshake may be the first encrypted
            // records, which DecryptNext needs.
            KeepExtra(in[1]);
            if (status == SEC_E_OK) {
                return;
            }
            needMore = incomingUsed_ == 0;
        }
    }

    // Receives handshake bytes after those kept. The server's first bytes must be a TLS record.
    void ReceiveHandshakeBytes() {
        // The buffer is full and SChannel still asks for more, so there is no room to go on.
        if (incomingUsed_ == incoming_.size()) {
            throw HttpTlsError(Prefix() + "сообщение установки TLS слишком длинное");
        }
        const std::size_t n = socket_->Receive(incoming_.data() + incomingUsed_,
                                               incoming_.size() - incomingUsed_, {});
        if (n == 0) {
            throw HttpTlsError(Prefix() + "сервер закрыл соединение во время установки TLS");
        }
        incomingUsed_ += n;
        // Looks at the start of the first read only. A TLS answer begins with an alert (0x15) or
        // handshake (0x16) record and the major version 0x03; a plain HTTP reply begins with "H",
        // 0x48, and is refused with a clear text instead of an SChannel code.
        if (!sawServerRecord_) {
            sawServerRecord_ = true;
            const auto type = static_cast<unsigned char>(incoming_[0]);
            if ((type != 0x15 && type != 0x16) ||
                (incomingUsed_ > 1 && static_cast<unsigned char>(incoming_[1]) != 0x03)) {
                throw HttpTlsError(Prefix() + "сервер отвечает не по протоколу TLS");
            }
        }
        NoteAlert();
    }

    // Remembers a plain alert record among the bytes kept, to name a refusal.
    void NoteAlert() {
        // Steps from record to record: one type byte, two of version, two of length with the high
        // byte first, then the body. In 15 03 03 00 02 02 46 the length is 2 and the byte at index
        // 6 is 0x46, so alert 70 is kept. An encrypted alert is longer than 2 and is passed over.
        // A record not fully here carries `at` past the end and stops the walk.
        std::size_t at = 0;
        while (at + 5 <= incomingUsed_) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(incoming_.data()) + at;
            const std::size_t length = (std::size_t{bytes[3]} << 8) | bytes[4];
            if (bytes[0] == 0x15 && length == 2 && at + 7 <= incomingUsed_) {
                alert_ = bytes[6];
            }
            at += 5 + length;
        }
    }

    std::string HandshakeFailure(SECURITY_STATUS status) const {
        // The server's own alert says more than the status SChannel makes of it, so it comes
        // first.
        if (alert_ >= 0) {
            return AlertText(static_cast<unsigned char>(alert_));
        }
        switch (status) {
            case SEC_E_ALGORITHM_MISMATCH:
            case SEC_E_UNSUPPORTED_FUNCTION:
                return "нет общей с сервером версии TLS или шифра (" + StatusCode(status) + ")";
            case SEC_E_ILLEGAL_MESSAGE:
            case SEC_E_INVALID_TOKEN:
            case SEC_E_MESSAGE_ALTERED:
                return "сервер нарушил протокол TLS (" + StatusCode(status) + ")";
            default:
                return "установка TLS не удалась (" + StatusCode(status) + ")";
        }
    }

    // Moves the bytes a call left unread (SECBUFFER_EXTRA) to the front of `incoming_`.
    void KeepExtra(const SecBuffer& extra) {
        // The unread bytes are the last ones of the input, so their place follows from the count
        // alone: with 1000 bytes used and 700 extra, bytes 300 to 999 move to the front. The
        // ranges overlap there, hence memmove. `incomingUsed_` must still be the count given to
        // the call.
        if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0) {
            std::memmove(incoming_.data(), incoming_.data() + incomingUsed_ - extra.cbBuffer,
                         extra.cbBuffer);
            incomingUsed_ = extra.cbBuffer;
        } else {
            incomingUsed_ = 0;
        }
    }

    // The credentials ask for TLS 1.2 and 1.3 alone, but Wine's SChannel does not hold to that:
    // the version agreed on is checked here, before anything is sent.
    void CheckVersion() {
        SecPkgContext_ConnectionInfo info{};
        if (::QueryContextAttributesW(context_.get(), SECPKG_ATTR_CONNECTION_INFO, &info) !=
            SEC_E_OK) {
            throw HttpTlsError(Prefix() + "версия TLS неизвестна");
        }
        constexpr DWORD kAccepted = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
        if ((info.dwProtocol & kAccepted) == 0) {
            throw HttpTlsError(Prefix() + "сервер не поддерживает TLS 1.2 и 1.3 (предложил " +
                               VersionName(info.dwProtocol) + ")");
        }
    }

    // Gives a refused version a name for the message; one not listed is shown as its hex bits.
    static std::string VersionName(DWORD protocol) {
        if ((protocol & SP_PROT_TLS1_1_CLIENT) != 0) {
            return "TLS 1.1";
        }
        if ((protocol & SP_PROT_TLS1_0_CLIENT) != 0) {
            return "TLS 1.0";
        }
        if ((protocol & SP_PROT_SSL3_CLIENT) != 0) {
            return "SSL 3.0";
        }
        return StatusCode(static_cast<SECURITY_STATUS>(protocol));
    }

    void CheckProtocol() {
        SecPkgContext_ApplicationProtocol protocol{};
        if (::QueryContextAttributesW(context_.get(), SECPKG_ATTR_APPLICATION_PROTOCOL,
                                      &protocol) != SEC_E_OK ||
            protocol.ProtoNegoStatus != SecApplicationProtocolNegotiationStatus_Success) {
            return;  // no ALPN here, or the server chose none: HTTP/1.1 as always
        }
        static constexpr char kHttp11[] = "http/1.1";
        // The protocol name has no terminator, so its length is compared before its bytes.
        if (protocol.ProtocolIdSize != sizeof kHttp11 - 1 ||
            std::memcmp(protocol.ProtocolId, kHttp11, sizeof kHttp11 - 1) != 0) {
            throw HttpTlsError(Prefix() + "сервер выбрал другой протокол вместо HTTP/1.1");
        }
    }

    void CheckCertificate(const CancelSignal& cancel) {
        PCCERT_CONTEXT remote = nullptr;
        if (::QueryContextAttributesW(context_.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote) !=
                SEC_E_OK ||
            remote == nullptr) {
            throw HttpCertificateError(HttpCertificateError::Reason::Other,
                                       "сервер " + host_ + " не предъявил сертификат");
        }
        // The query hands over a reference, which this object releases if the check throws.
        // `checked_` is set after the check, so it holds an accepted certificate or none.
        UniqueCertificate certificate(remote);
        CheckServerCertificate(certificate.get(), host_, cancel);
        checked_ = std::move(certificate);
    }

    // Encrypts up to kRecordsPerSend records of `data` and sends them; returns the bytes taken.
    std::size_t SendRecords(const char* data, std::size_t size) {
        // Room for the largest header, data and trailer of each record, so the loop needs no
        // bounds test of its own.
        const std::size_t recordSpace =
            sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer;
        outgoing_.resize(recordSpace * kRecordsPerSend);
        std::size_t taken = 0;
        std::size_t filled = 0;
        for (std::size_t record = 0; record < kRecordsPerSend && taken < size; ++record) {
            const std::size_t piece = std::min<std::size_t>(size - taken, sizes_.cbMaximumMessage);
            char* at = outgoing_.data() + filled;
            // EncryptMessage works in place, so the plain text is copied to where the encrypted
            // data will stand, behind the header's space. The trailer starts right after this
            // piece, also when the piece is short.
            std::memcpy(at + sizes_.cbHeader, data + taken, piece);
            SecBuffer buffers[4] = {
                {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, at},
                {static_cast<unsigned long>(piece), SECBUFFER_DATA, at + sizes_.cbHeader},
                {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, at + sizes_.cbHeader + piece},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = ::EncryptMessage(context_.get(), 0, &desc, 0);
            if (status != SEC_E_OK) {
                throw HttpTlsError(Prefix() + "запись TLS не удалось зашифровать (" +
                                   StatusCode(status) + ")");
            }
            // The counts are read back after the call, since a trailer may use less than its
            // reserved space; the next record then follows without a gap.
            filled += buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
            taken += piece;
        }
        // Sent after the loop, so a failed encryption sends none of this batch.
        socket_->SendAll(outgoing_.data(), filled);
        return taken;
    }

    // Decrypts the next record into `plain_`, receiving bytes as needed.
    void DecryptNext(const Deadline& deadline) {
        while (true) {
            // Bytes at hand are tried before the socket is read: one read may have brought several
            // records, and waiting for more could stall with a whole one already here.
            if (incomingUsed_ > 0) {
                // DecryptMessage decrypts in place and retypes the four buffers as header, data,
                // trailer and extra, so TakeDecrypted finds them by type and not by position.
                SecBuffer buffers[4] = {
                    {static_cast<unsigned long>(incomingUsed_), SECBUFFER_DATA, incoming_.data()},
                    {0, SECBUFFER_EMPTY, nullptr},
                    {0, SECBUFFER_EMPTY, nullptr},
                    {0, SECBUFFER_EMPTY, nullptr}};
                SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
                const SECURITY_STATUS status = ::DecryptMessage(context_.get(), &desc, 0, nullptr);
                if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE ||
                    status == SEC_I_CONTEXT_EXPIRED) {
                    // Comes before the statuses are told apart: a record's data must be saved
                    // first, and FinishHandshake expects the unread bytes at the front of
                    // `incoming_`.
                    TakeDecrypted(buffers);
                    if (status == SEC_I_CONTEXT_EXPIRED) {
                        closeNotified_ = true;
                    } else if (status == SEC_I_RENEGOTIATE) {
                        // TLS 1.3 messages after the handshake (session tickets, key updates)
                        // and renegotiation go back through the handshake call.
                        FinishHandshake();
                        CheckUnchangedCertificate();
                    }
                    return;
                }
                if (status != SEC_E_INCOMPLETE_MESSAGE) {
                    throw HttpTlsError(Prefix() + "запись TLS не удалось расшифровать (" +
                                       StatusCode(status) + ")");
                }
            }
            // The buffer holds four records of the largest size, 4 * 18437 = 73748 bytes, so a
            // single record that fills it and is still incomplete breaks the limit.
            if (incomingUsed_ == incoming_.size()) {
                throw HttpTlsError(Prefix() + "запись TLS слишком длинная");
            }
            const std::size_t n = socket_->Receive(incoming_.data() + incomingUsed_,
                                                   incoming_.size() - incomingUsed_, deadline);
            if (n == 0) {
                throw HttpTlsError(Prefix() +
                                   "соединение закрыто без close_notify: ответ может быть обрезан");
            }
            incomingUsed_ += n;
        }
    }

    void TakeDecrypted(SecBuffer (&buffers)[4]) {
        // Overwrites `plain_`, so it may run only when that is drained; Receive calls DecryptNext
        // in that state alone.
        plainBegin_ = plainEnd_ = 0;
        const SecBuffer* extra = nullptr;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
                if (buffer.cbBuffer > plain_.size()) {
                    plain_.resize(buffer.cbBuffer);
                }
                std::memcpy(plain_.data(), buffer.pvBuffer, buffer.cbBuffer);
                plainEnd_ = buffer.cbBuffer;
            } else if (buffer.BufferType == SECBUFFER_EXTRA) {
                extra = &buffer;
            }
        }
        // Comes after the copy above: the decrypted data lies inside `incoming_`, and moving the
        // extra bytes to the front could overwrite it.
        if (extra != nullptr) {
            KeepExtra(*extra);
        } else {
            incomingUsed_ = 0;
        }
    }

    // A renegotiation must not bring another certificate in unchecked.
    void CheckUnchangedCertificate() {
        PCCERT_CONTEXT remote = nullptr;
        if (::QueryContextAttributesW(context_.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote) !=
                SEC_E_OK ||
            remote == nullptr) {
            return;
        }
        const UniqueCertificate certificate(remote);
        // Compared with the certificate that CheckCertificate accepted; having none counts as a
        // change.
        if (!checked_ || !::CertCompareCertificate(X509_ASN_ENCODING, checked_.get()->pCertInfo,
                                                   certificate.get()->pCertInfo)) {
            throw HttpCertificateError(HttpCertificateError::Reason::Other,
                                       Prefix() + "сервер сменил сертификат посреди соединения");
        }
    }

    std::unique_ptr<SocketConnection> socket_;
    std::string host_;
    std::wstring wideHost_;
    // Declared before the context, so it is destroyed after the context made with it.
    TlsCredentials credentials_;
    TlsContext context_;
    SecPkgContext_StreamSizes sizes_{};
    UniqueCertificate checked_;

    std::vector<char> incoming_;  // received, not yet decrypted
    // The bytes before this index are valid; the vector keeps its full size.
    std::size_t incomingUsed_ = 0;
    std::vector<char> plain_;  // decrypted, not yet read
    // Unread bytes run from `plainBegin_` up to, not including, `plainEnd_`; equal values mean
    // none.
    std::size_t plainBegin_ = 0;
    std::size_t plainEnd_ = 0;
    // A member so that each send reuses its memory.
    std::vector<char> outgoing_;

    bool sawServerRecord_ = false;
    // -1 means no alert seen, since 0 is itself an alert description.
    int alert_ = -1;
    // True from the end of a successful Open until Close begins.
    bool established_ = false;
    bool failed_ = false;
    bool closeNotified_ = false;
};

}  // namespace

void PrepareTls() noexcept {
    try {
        // A ClientHello made and dropped loads SChannel and the TLS library under it.
        TlsCredentials credentials;
        TlsContext context;
        wchar_t host[] = L"localhost";
        SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
        DWORD attributes = 0;
        // No socket takes part: the token is freed unsent, and Made lets the destructor delete the
        // unfinished context.
        context.Made(::InitializeSecurityContextW(credentials.get(), nullptr, host, kContextFlags,
                                                  0, 0, nullptr, 0, context.ToMake(), &outDesc,
                                                  &attributes, nullptr));
        const ContextBuffer token(out.pvBuffer);
        // Opening the Root store fills it (under Wine: from the host's bundle).
        HCERTSTORE root = ::CertOpenSystemStoreW(0, L"ROOT");
        if (root != nullptr) {
            // The enumeration stops at its first certificate, so that one has to be freed here;
            // passing it to a next call would have done so.
            PCCERT_CONTEXT first = ::CertEnumCertificatesInStore(root, nullptr);
            if (first != nullptr) {
                // And one chain built makes the chain engine.
                CERT_CHAIN_PARA chainPara{};
                chainPara.cbSize = sizeof chainPara;
                PCCERT_CHAIN_CONTEXT chain = nullptr;
                // Whether the certificate is trusted does not matter, so the chain is freed
                // without a look at its status.
                if (::CertGetCertificateChain(nullptr, first, nullptr, nullptr, &chainPara, 0,
                                              nullptr, &chain)) {
                    ::CertFreeCertificateChain(chain);
                }
                ::CertFreeCertificateContext(first);
            }
            ::CertCloseStore(root, 0);
        }
    } catch (...) {
        // The first handshake does it then, and reports what fails.
    }
}

void WarmUpTls() noexcept {
    try {
        // Detached, so nothing waits for it. PrepareTls is noexcept, so the catch here covers a
        // thread that could not be started.
        std::thread(PrepareTls).detach();
    } catch (...) {
        // No thread: the first handshake does it.
    }
}

std::unique_ptr<HttpStream> OpenTlsStream(std::unique_ptr<SocketConnection> connection,
                                          const std::string& host, const CancelSignal& cancel) {
    // The stream owns the connection from here on: if Open throws, both are destroyed and the
    // caller gets nothing back. `cancel` goes on to the certificate check only; the handshake's
    // own waits are those of the socket.
    auto stream = std::make_unique<TlsStream>(std::move(connection), host);
    stream->Open(cancel);
    return stream;
}

}  // namespace tarmikon
