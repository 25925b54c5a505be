/*
 * Copies valid UTF-8 sequences through and replaces each byte that starts none with U+FFFD, then
 * resumes at the very next byte. E2 82 41 therefore gives two replacements followed by "A".
 */
#include "platform/engine/utf8.h"

namespace Engine {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `p`, or 0 when none starts there.
std::size_t ValidSequence(const std::uint8_t* p, std::size_t left) {
    const std::uint8_t c = p[0];
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // A second byte below A0 here, or below 90 after F0, would be overlong; above 8F after F4
        // it would pass U+10FFFF.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, or a truncated tail would be read past its
    // end.
    if (left < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return n;
}

}  // namespace

std::string SanitizeUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t n = ValidSequence(bytes.data() + i, bytes.size() - i);
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
            i += n;
        }
    }
    return out;
}

std::string SanitizeUtf8(std::string_view text) {
    return SanitizeUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace Engine
