#pragma once
// Digests and byte scrambling: the lower-case hexadecimal MD5 digest used to check downloads, an
// incremental MD5 hasher so downloads are hashed while their bytes arrive, and the in-place XOR
// with a repeating key used to unscramble loose bundle files.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Utils {

/// Computes an MD5 digest (RFC 1321) over bytes given piece by piece.
class Md5Hasher {
public:
    /// A hasher over no bytes yet. Throws `Engine::Error` when MD5 is not available.
    Md5Hasher();
    ~Md5Hasher();
    /// Moves the state; the moved-from hasher throws `Engine::InvalidOperationError` when used.
    Md5Hasher(Md5Hasher&&) noexcept;
    /// Moves the state; the moved-from hasher throws `Engine::InvalidOperationError` when used.
    Md5Hasher& operator=(Md5Hasher&&) noexcept;
    Md5Hasher(const Md5Hasher&) = delete;
    Md5Hasher& operator=(const Md5Hasher&) = delete;

    /// Adds `bytes` to the digest.
    void Update(std::span<const std::uint8_t> bytes);
    /// Adds the bytes of `text` to the digest.
    void Update(std::string_view text);
    /// The digest of every byte added since construction or the last `Final`, as 32 lower-case
    /// hexadecimal digits. Afterwards the hasher starts over with no bytes.
    std::string Final();

private:
    struct Context;
    std::unique_ptr<Context> _context;
};

/// Stateless digest and scrambling operations.
class HashUtil {
public:
    HashUtil() = delete;

    /// The MD5 digest of `bytes` as 32 lower-case hexadecimal digits, two per digest byte in
    /// digest order, without separators.
    static std::string MD5Hash(std::span<const std::uint8_t> bytes);
    /// As above; none when `bytes` is null.
    static std::optional<std::string> MD5Hash(const std::vector<std::uint8_t>* bytes);

    /// Replaces every `bytes[i]` by `bytes[i] ^ key[i % key.size()]`, in place. An empty key
    /// leaves the bytes unchanged. Applying it twice with the same key restores the data.
    static void XOR(std::span<std::uint8_t> bytes, std::span<const std::uint8_t> key);
    /// As above; does nothing when either pointer is null.
    static void XOR(std::vector<std::uint8_t>* bytes, const std::vector<std::uint8_t>* key);
};

}  // namespace Corvane::Utils
