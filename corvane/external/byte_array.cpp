#include "corvane/external/byte_array.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/engine/errors.h"

namespace Corvane::External {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `p` (1 to 4), or 0 when ill-formed; `bad` then holds
// the length of the maximal subpart to replace (at least 1).
std::size_t SequenceLength(const std::uint8_t* p, std::size_t left, std::size_t& bad) {
    std::uint8_t lead = p[0];
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        std::uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        if (i >= left || p[i] < lo || p[i] > hi) {
            bad = i;
            return 0;
        }
    }
    return length;
}

// Length of the well-formed prefix of `bytes`.
std::size_t ValidPrefix(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::size_t bad = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = SequenceLength(p + i, n - i, bad);
        if (length == 0) break;
        i += length;
    }
    return i;
}

}  // namespace

bool IsValidUtf8(std::span<const std::uint8_t> bytes) {
    return ValidPrefix(bytes) == bytes.size();
}

std::string DecodeUtf8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t bad = 0;
    // Fast path: the usual well-formed text is copied as it is.
    std::size_t i = ValidPrefix(bytes);
    std::string out(reinterpret_cast<const char*>(p), i);
    while (i < n) {
        std::size_t length = SequenceLength(p + i, n - i, bad);
        if (length == 0) {
            out += kReplacement;
            i += bad;
        } else {
            out.append(reinterpret_cast<const char*>(p + i), length);
            i += length;
        }
    }
    return out;
}

ByteArray::ByteArray(std::span<const std::uint8_t> buffer) : _buffer(buffer) {}

const std::uint8_t* ByteArray::Take(std::size_t size) {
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
        _position = start;
        throw Engine::ArgumentError("data table: negative length " + std::to_string(count) +
                                    " at position " + std::to_string(start));
    }
    auto n = static_cast<std::size_t>(count);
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
    return DecodeUtf8({Take(length), length});
}

std::vector<std::int32_t> ByteArray::ReadIntArray() {
    std::size_t count = ReadCount(4);
    std::vector<std::int32_t> out(count);
    const std::uint8_t* p = Take(count * 4);
    if constexpr (std::endian::native == std::endian::little) {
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
        _position = start;
        throw;
    }
    return out;
}

}  // namespace Corvane::External
