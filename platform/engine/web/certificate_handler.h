#pragma once
// The certificate hook of web requests. A request to an "https" address that carries a
// certificate handler asks it, during the TLS handshake, whether the server's certificate chain
// is accepted; the handler's answer replaces the built-in chain check for that connection. A
// refused certificate aborts the handshake and the request fails with a certificate error text.
// Certificate validation is never switched off: a request without a handler gets the built-in
// check against the trust store (chain to a trusted root, validity periods, host name).

#include <cstdint>
#include <string>
#include <vector>

namespace Engine {

/// What a certificate handler gets to decide on.
struct CertificateChain {
    /// The host of the request's address as written there (a name, or an IP address without
    /// brackets).
    std::string host;
    /// The certificates the server sent, DER-encoded, the server's own (leaf) certificate first.
    std::vector<std::vector<std::uint8_t>> certificates;
    /// The connection's trust store as an OpenSSL `X509_STORE*` (the system's, or the CA file set
    /// on the request); valid only during the call. Lets a handler run the standard chain check.
    void* trustStore = nullptr;
    /// A handler that refuses the chain may say why here; the request's error text then reads
    /// "SSL certificate problem: " followed by this reason.
    std::string failureReason;
};

/// Decides whether a server certificate is accepted. A handler belongs to one request and is
/// released with it. The request calls it on its transfer thread during the TLS handshake, so it
/// must touch nothing but the chain it is given and its own state.
class CertificateHandler {
public:
    virtual ~CertificateHandler() = default;

    /// Asks the handler about `chain`; an exception it raises counts as a refusal.
    bool Validate(CertificateChain& chain);

protected:
    /// Whether the server's certificate chain is accepted.
    virtual bool ValidateCertificate(CertificateChain& chain) = 0;
};

}  // namespace Engine
