#pragma once
// Certificates made at test time with OpenSSL: a certificate authority that issues leaf
// certificates for given host names and IP addresses and validity windows.

#include <chrono>
#include <string>
#include <vector>

#include "web/support/loopback_server.h"

namespace Corvane::Testing {

class TestAuthority {
public:
    /// A self-signed CA named `commonName` with a fresh P-256 key.
    explicit TestAuthority(const std::string& commonName);

    /// The CA certificate as PEM.
    const std::string& certificatePem() const { return _identity.certificatePem; }
    /// The CA's own self-signed certificate and key, to serve as a certificate nobody issued.
    const TlsIdentity& identity() const { return _identity; }
    /// Writes the CA certificate as PEM to `path` (a trust store file).
    void WriteCertificate(const std::string& path) const;

    /// A leaf certificate for `hosts` (DNS names or IP addresses), signed by this CA, valid from
    /// now + `from` to now + `until`.
    TlsIdentity Issue(const std::vector<std::string>& hosts,
                      std::chrono::seconds from = std::chrono::hours(-1),
                      std::chrono::seconds until = std::chrono::hours(24)) const;

private:
    TlsIdentity _identity;
};

}  // namespace Corvane::Testing
