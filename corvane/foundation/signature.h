#pragma once
// Ed25519 signatures for content that is run, such as the script assembly: the content build
// signs with the project's private key, the host verifies with the public key it ships with.

#include <cstdint>
#include <span>
#include <string>

namespace Corvane::Utils {

struct SigningKeyPair {
    /// The private key as PEM text (PKCS #8). Keep it out of the content.
    std::string privateKeyPem;
    /// The raw 32-byte public key, Base64-encoded.
    std::string publicKeyBase64;
};

class Signature {
public:
    /// A new random key pair. Fails with `Engine::Error` when the crypto library cannot make one.
    static SigningKeyPair Generate();
    /// The Base64 public key of a PEM private key. Fails with `Engine::FormatError` for text
    /// that is not an Ed25519 private key.
    static std::string PublicKeyOf(const std::string& privateKeyPem);
    /// The Base64 signature of `data`. Fails with `Engine::FormatError` for a bad key.
    static std::string Sign(const std::string& privateKeyPem, std::span<const std::uint8_t> data);
    /// Whether `signatureBase64` is a valid signature of `data` by the key `publicKeyBase64`.
    /// Malformed keys or signatures give false.
    [[nodiscard]] static bool Verify(const std::string& publicKeyBase64,
                                     std::span<const std::uint8_t> data,
                                     const std::string& signatureBase64);
};

}  // namespace Corvane::Utils
