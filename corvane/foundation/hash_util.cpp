/*
 * Computes MD5 digests as lowercase hex, in one call or piece by piece, and applies a
 * repeating-key XOR in place. The incremental hasher owns an OpenSSL context that is ready from
 * construction on: Update feeds it, and Final reads the digest and restarts it for the next
 * message. A hasher that was moved from has no context, so its Update and Final throw. The pointer
 * overloads handle null themselves and otherwise forward to the span versions.
 */
#include "corvane/foundation/hash_util.h"

#include <openssl/evp.h>

#include "platform/engine/errors.h"

namespace Corvane::Utils {

namespace {

std::string ToHex(const unsigned char* digest, unsigned int length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(static_cast<std::size_t>(length) * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first: 0xAF becomes "af", and a 16-byte digest gives 32
        // characters.
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace

struct Md5Hasher::Context {
    EVP_MD_CTX* ctx = nullptr;
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Md5Hasher::Md5Hasher() : _context(std::make_unique<Context>()) {
    _context->ctx = EVP_MD_CTX_new();
    // If this throws, the member _context is already built, so its destructor still runs; freeing
    // a null OpenSSL context does nothing.
    if (_context->ctx == nullptr || EVP_DigestInit_ex(_context->ctx, EVP_md5(), nullptr) != 1) {
        throw Engine::Error("MD5 is not available.");
    }
}

// Defaulted here, where Context is a complete type, because destroying it through the unique_ptr
// needs its definition.
Md5Hasher::~Md5Hasher() = default;
Md5Hasher::Md5Hasher(Md5Hasher&&) noexcept = default;
Md5Hasher& Md5Hasher::operator=(Md5Hasher&&) noexcept = default;

void Md5Hasher::Update(std::span<const std::uint8_t> bytes) {
    if (!_context) throw Engine::InvalidOperationError("The hasher was moved from.");
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(_context->ctx, bytes.data(), bytes.size()) != 1) {
        throw Engine::Error("MD5 update failed.");
    }
}

void Md5Hasher::Update(std::string_view text) {
    Update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size()));
}

std::string Md5Hasher::Final() {
    if (!_context) throw Engine::InvalidOperationError("The hasher was moved from.");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_context->ctx, digest, &length) != 1 ||
        EVP_DigestInit_ex(_context->ctx, EVP_md5(), nullptr) != 1) {
        throw Engine::Error("MD5 final failed.");
    }
    return ToHex(digest, length);
}

std::string HashUtil::MD5Hash(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw Engine::Error("MD5 is not available.");
    }
    return ToHex(digest, length);
}

std::optional<std::string> HashUtil::MD5Hash(const std::vector<std::uint8_t>* bytes) {
    if (bytes == nullptr) return std::nullopt;
    return MD5Hash(std::span<const std::uint8_t>(*bytes));
}

void HashUtil::XOR(std::span<std::uint8_t> bytes, std::span<const std::uint8_t> key) {
    if (key.empty()) return;
    const std::size_t keyLength = key.size();
    // The key restarts at its first byte on each call, so splitting data across calls can change
    // the result unless the pieces are multiples of the key length. With a 3-byte key, five bytes
    // use key positions 0, 1, 2, 0, 1.
    std::size_t k = 0;
    for (std::uint8_t& b : bytes) {
        b ^= key[k];
        if (++k == keyLength) k = 0;
    }
}

void HashUtil::XOR(std::vector<std::uint8_t>* bytes, const std::vector<std::uint8_t>* key) {
    if (bytes == nullptr || key == nullptr) return;
    XOR(std::span<std::uint8_t>(*bytes), std::span<const std::uint8_t>(*key));
}

}  // namespace Corvane::Utils
