/*
 * Decodes little-endian values by moving one position through a borrowed buffer. The reads of
 * single numbers go through `Take`, which checks and advances; texts and arrays first get their
 * length from `ReadCount`. Methods that make several reads save the position first, so that they
 * can put it back before an error leaves them.
 */
#include "corvane/external/byte_array.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/engine/errors.h"
#include "platform/engine/text.h"

namespace Corvane::External {

ByteArray::ByteArray(std::span<const std::uint8_t> buffer) : _buffer(buffer) {}

const std::uint8_t* ByteArray::Take(std::size_t size) {
    // Compared with what remains, since `_position + size` could wrap for a huge `size`.
    if (size > remaining()) {
        throw Engine::IndexError("data table: reading " + std::to_string(size) +
                                 " bytes at position " + std::to_string(_position) +
                                 " runs past the end of " + std::to_string(_buffer.size()) +
                                 " bytes");
    }
    const std::uint8_t* p = _buffer.data() + _position;
    _position += size;
    return p;
}

std::size_t ByteArray::ReadCount(std::size_t unit) {
    const std::size_t start = _position;
    std::int32_t count = ReadInt();
    if (count < 0) {
        // `ReadInt` has already stepped past the count, so the position goes back by hand.
        _position = start;
        throw Engine::ArgumentError("data table: negative length " + std::to_string(count) +
                                    " at position " + std::to_string(start));
    }
    auto n = static_cast<std::size_t>(count);
    // Dividing avoids an overflow in `n * unit`: with 10 bytes left and 4-byte items, at most 2
    // fit.
    if (n > remaining() / unit) {
        const std::size_t left = remaining();
        _position = start;
        throw Engine::IndexError("data table: length " + std::to_string(count) + " at position " +
                                 std::to_string(start) + " needs " + std::to_string(n * unit) +
                                 " bytes, " + std::to_string(left) + " remain");
    }
    return n;
}

std::uint8_t ByteArray::ReadByte() {
    return *Take(1);
}

std::int16_t ByteArray::ReadShort() {
    return LoadLittleEndian<std::int16_t>(Take(2));
}

std::int32_t ByteArray::ReadInt() {
    return LoadLittleEndian<std::int32_t>(Take(4));
}

std::int64_t ByteArray::ReadLong() {
    return LoadLittleEndian<std::int64_t>(Take(8));
}

std::string ByteArray::ReadString() {
    std::size_t length = ReadCount(1);
    if (length == 0) return std::string();
    return Engine::Text::SanitizeUtf8({Take(length), length});
}

std::vector<std::int32_t> ByteArray::ReadIntArray() {
    std::size_t count = ReadCount(4);
    std::vector<std::int32_t> out(count);
    const std::uint8_t* p = Take(count * 4);
    if constexpr (std::endian::native == std::endian::little) {
        // An empty vector may have a null `data()`, which `memcpy` must not be given.
        if (count) std::memcpy(out.data(), p, count * 4);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = LoadLittleEndian<std::int32_t>(p + 4 * i);
    }
    return out;
}

std::vector<std::vector<std::int32_t>> ByteArray::ReadIntArray2() {
    const std::size_t start = _position;
    // Every inner array takes at least its 4-byte count.
    std::size_t count = ReadCount(4);
    std::vector<std::vector<std::int32_t>> out;
    out.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(ReadIntArray());
    } catch (...) {
        // A failing inner array restores only its own start; this also takes back the outer count
        // and the arrays before it.
        _position = start;
        throw;
    }
    return out;
}

}  // namespace Corvane::External
