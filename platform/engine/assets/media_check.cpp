/*
 * Walks the chunk lists of WAVE and PNG files held in memory and describes the first chunk that
 * does not fit, or returns an empty string. Both walks compare a chunk's stated length with the
 * bytes left before they step over it, so no read passes `size`. The PNG walk also checks a CRC
 * for each chunk. Nothing is decoded.
 */
#include "platform/engine/assets/media_check.h"

#include <array>
#include <cstring>

namespace Engine {

namespace {

std::uint32_t U32LE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t U32BE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// A chunk tag as text, for messages; bytes outside printable ASCII become '?'.
std::string Tag(const std::uint8_t* p) {
    std::string tag(4, '?');
    for (int i = 0; i < 4; ++i)
        if (p[i] >= 0x20 && p[i] < 0x7f) tag[i] = static_cast<char>(p[i]);
    return tag;
}

const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

std::string WaveChunkFault(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 12;
    // `size > pos` has to come first: the pad byte of an odd last chunk may be absent. With 23
    // bytes and a 3-byte chunk at 12, `pos` becomes 24 and the unsigned `size - pos` would wrap.
    while (size > pos && size - pos >= 8) {
        const std::uint64_t chunk = U32LE(data + pos + 4);
        const std::size_t room = size - pos - 8;
        if (chunk > room)
            return "chunk \"" + Tag(data + pos) + "\" claims " + std::to_string(chunk) +
                   " bytes but only " + std::to_string(room) + " follow";
        pos += 8 + static_cast<std::size_t>(chunk) + (chunk & 1);
    }
    return {};
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    const auto& table = CrcTable();
    // Inverting on entry and exit cancels out between calls, so a checksum can be continued block
    // by block.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

std::string PngChunkFault(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return {};
    std::size_t pos = 8;
    while (true) {
        if (size - pos < 12) return "the file ends before its IEND chunk";
        const std::uint64_t length = U32BE(data + pos);
        const std::string tag = Tag(data + pos + 4);
        // At least 12 bytes are left here (length, tag and CRC), so the subtraction cannot wrap.
        if (length > size - pos - 12)
            return "chunk " + tag + " claims " + std::to_string(length) +
                   " bytes, past the end of the file";
        const auto n = static_cast<std::size_t>(length);
        // The CRC covers tag and data but not the length field, hence `4 + n` bytes from `pos +
        // 4`.
        if (Crc32(0, data + pos + 4, 4 + n) != U32BE(data + pos + 8 + n))
            return "chunk " + tag + ": bad CRC";
        pos += 12 + n;
        // Bytes after IEND are not looked at.
        if (tag == "IEND") return {};
    }
}

}  // namespace Engine
