#pragma once
// A forward-only reader of little-endian numbers, UTF-8 texts and integer arrays over a byte
// array, as the data tables encode them.
//
// Every read is checked against the bytes that remain before anything is read or allocated: a
// read past the end fails with `Engine::IndexError`, a negative length or count with
// `Engine::ArgumentError`. A failed read leaves the position where it was.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace Corvane::External {

/// The reader; see the file comment for its checks.
class ByteArray {
public:
    /// A reader at position 0. It refers to `buffer`, which must outlive it.
    explicit ByteArray(std::span<const std::uint8_t> buffer);

    /// Unsigned 8-bit integer (1 byte).
    std::uint8_t ReadByte();
    /// Signed 16-bit integer (2 bytes).
    std::int16_t ReadShort();
    /// Signed 32-bit integer (4 bytes).
    std::int32_t ReadInt();
    /// Signed 64-bit integer (8 bytes).
    std::int64_t ReadLong();
    /// A 32-bit byte length, then that many bytes of UTF-8; 0 gives the empty text. Invalid
    /// sequences become U+FFFD, one for each maximal ill-formed subsequence.
    std::string ReadString();
    /// A 32-bit count, then that many 32-bit integers.
    std::vector<std::int32_t> ReadIntArray();
    /// A 32-bit count, then that many arrays as `ReadIntArray` reads them.
    std::vector<std::vector<std::int32_t>> ReadIntArray2();

    /// Index of the next unread byte.
    std::size_t position() const { return _position; }
    /// Bytes not read yet.
    std::size_t remaining() const { return _buffer.size() - _position; }

private:
    /// The next `size` bytes, advancing past them; fails when fewer remain.
    const std::uint8_t* Take(std::size_t size);
    /// A length or count read at the position: fails when negative or when `unit`-byte items
    /// of that number would run past the end.
    std::size_t ReadCount(std::size_t unit);

    std::span<const std::uint8_t> _buffer;
    std::size_t _position = 0;
};

/// The little-endian integer of type `T` at `p` (which needs no alignment).
template <class T>
T LoadLittleEndian(const std::uint8_t* p) {
    using U = std::make_unsigned_t<T>;
    U value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, sizeof(U));
    } else {
        for (std::size_t i = 0; i < sizeof(U); ++i)
            value |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
    }
    return static_cast<T>(value);
}

}  // namespace Corvane::External
