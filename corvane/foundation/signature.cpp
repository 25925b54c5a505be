/*
 * Makes, reads and uses Ed25519 keys through OpenSSL, with text forms at the edges: PEM for
 * private keys, Base64 for public keys and signatures. Signing and key derivation pass through one
 * PEM reader that rejects other key types by throwing, while verification answers false for bad
 * input. OpenSSL objects are held in owning pointers, so an early return or a throw releases them.
 */
#include "corvane/foundation/signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <vector>

#include "corvane/foundation/base64.h"
#include "platform/engine/errors.h"

namespace Corvane::Utils {

namespace {

// The deleters let `std::unique_ptr` call the matching OpenSSL free function on each exit path.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// The bytes of a Base64 text, when it decodes.
bool FromBase64(const std::string& text, std::vector<unsigned char>& out) {
    auto bytes = DecodeBase64(text);
    if (!bytes) return false;
    out.assign(bytes->begin(), bytes->end());
    return true;
}

Key ReadPrivate(const std::string& pem) {
    // The BIO reads straight from the bytes of `pem` without copying them, so `pem` must outlive
    // it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // PEM can hold other key types, such as RSA, so a successful parse is not enough.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        throw Engine::FormatError("not an Ed25519 private key");
    return key;
}

std::string RawPublic(EVP_PKEY* key) {
    unsigned char raw[32];
    // `len` goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != sizeof raw)
        throw Engine::Error("cannot read the public key");
    return EncodeBase64(std::span<const std::uint8_t>(raw, len));
}

}  // namespace

SigningKeyPair Signature::Generate() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw Engine::Error("cannot make a signing key");
    // Ownership is taken before the next step that can throw, so the key is not leaked.
    Key key(raw);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw Engine::Error("cannot write the signing key");
    char* data = nullptr;
    // `data` points into memory the BIO owns and has no terminating zero, so the text is copied by
    // length before `bio` is freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    return {std::string(data, static_cast<size_t>(size)), RawPublic(key.get())};
}

std::string Signature::PublicKeyOf(const std::string& privateKeyPem) {
    return RawPublic(ReadPrivate(privateKeyPem).get());
}

std::string Signature::Sign(const std::string& privateKeyPem, std::span<const std::uint8_t> data) {
    Key key = ReadPrivate(privateKeyPem);
    std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
    unsigned char sig[64];
    size_t len = sizeof sig;
    // The digest argument is null because Ed25519 does its own hashing; it also needs the one-shot
    // `EVP_DigestSign`, not piecewise updates.
    if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(md.get(), sig, &len, data.data(), data.size()) != 1)
        throw Engine::Error("signing failed");
    return EncodeBase64(std::span<const std::uint8_t>(sig, len));
}

bool Signature::Verify(const std::string& publicKeyBase64, std::span<const std::uint8_t> data,
                       const std::string& signatureBase64) {
    std::vector<unsigned char> pub, sig;
    // The lengths are fixed by Ed25519: 32 bytes for a public key, 64 for a signature.
    if (!FromBase64(publicKeyBase64, pub) || pub.size() != 32) return false;
    if (!FromBase64(signatureBase64, sig) || sig.size() != 64) return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()));
    std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
    if (!key || !md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Failure can be 0 or a negative number, so only an exact 1 counts as valid.
    return EVP_DigestVerify(md.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

}  // namespace Corvane::Utils
