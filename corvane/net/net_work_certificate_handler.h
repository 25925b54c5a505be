#pragma once
// The certificate hook of the host's requests to "https" addresses.

#include "platform/engine/web/certificate_handler.h"
#include "platform/engine/web/web_request.h"

namespace Corvane {

/// Accepts a server certificate only if it passes standard TLS server-certificate validation:
/// the chain leads to a root of the connection's trust store, every certificate of it is within
/// its validity period, and the leaf names the host of the request's address.
/// (`NetWork`, capital W, is the name the scripts use for this class.)
class NetWorkCertificateHandler : public Engine::CertificateHandler {
public:
    /// Installs a new handler on `request` when its address begins with "https" (exact,
    /// case-sensitive prefix), replacing any handler it had; leaves other requests unchanged.
    static void Init(Engine::WebRequest& request);

protected:
    /// The standard check (X509_verify_cert with the host set); a refusal names the reason in
    /// `chain.failureReason` ("certificate has expired", "hostname mismatch", ...).
    bool ValidateCertificate(Engine::CertificateChain& chain) override;
};

}  // namespace Corvane
