/*
 * Validates, repairs and converts text between UTF-8, UTF-16 and UTF-32, next to small helpers for
 * case, trimming and blankness. `Utf8SequenceLength` is the one judge of well-formed UTF-8: the
 * validator and the sanitiser use it through `ValidPrefix`, the decoders through `NextCodepoint`.
 * Conversions do not fail on malformed input; they put in a replacement character and go on behind
 * the bad part.
 */
#include "platform/engine/text.h"

#include <cstring>

#include <algorithm>

namespace Engine::Text {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since `std::equal` reads as many characters from `b` as
    // `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

std::string_view Trim(std::string_view s, std::string_view chars) {
    std::size_t first = s.find_first_not_of(chars);
    // Nothing is left, so the result is the empty view at the end of `s`. Like the other results
    // it points into the caller's text.
    if (first == std::string_view::npos) return s.substr(s.size());
    std::size_t last = s.find_last_not_of(chars);
    return s.substr(first, last - first + 1);
}

bool IsBlank(std::string_view s) {
    return s.find_first_not_of(kWhiteSpace) == std::string_view::npos;
}

// `bytes` must not be empty. On failure the result is 0 and `bad` is the number of bytes to skip,
// at least 1, so callers always advance; on success `bad` is left alone. For E2 82 41 the third
// byte fails at `i` = 2: `bad` is 2, and 41 is looked at again as a lead byte.
std::size_t Utf8SequenceLength(std::span<const std::uint8_t> bytes, std::size_t& bad) {
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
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
        // Stray continuation bytes, C0 and C1 (which could only begin overlong forms) and leads
        // above F4.
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        if (i >= bytes.size() || bytes[i] < lo || bytes[i] > hi) {
            bad = i;
            return 0;
        }
    }
    return length;
}

namespace {

// Length of the well-formed prefix of `bytes`, stepping over ASCII eight bytes at a time.
std::size_t ValidPrefix(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::size_t bad = 0;
    while (i < n) {
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // Only non-ASCII bytes have their top bit set, so the test works in either byte order.
            // If one is present, the code below advances by a single character and the next round
            // tries a whole word again.
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = Utf8SequenceLength(bytes.subspan(i), bad);
        if (length == 0) break;
        i += length;
    }
    return i;
}

}  // namespace

bool IsValidUtf8(std::span<const std::uint8_t> bytes) {
    return ValidPrefix(bytes) == bytes.size();
}

std::string SanitizeUtf8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t bad = 0;
    // Fast path: the usual well-formed text is copied as it is.
    std::size_t i = ValidPrefix(bytes);
    // `i` is now the end or the first malformed sequence, which the loop examines again to learn
    // how much to skip.
    std::string out(reinterpret_cast<const char*>(p), i);
    while (i < n) {
        std::size_t length = Utf8SequenceLength(bytes.subspan(i), bad);
        if (length == 0) {
            out += kReplacementUtf8;
            i += bad;
        } else {
            out.append(reinterpret_cast<const char*>(p + i), length);
            i += length;
        }
    }
    return out;
}

std::string SanitizeUtf8(std::string_view text) {
    return SanitizeUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// `cp` is not checked: it must be at most 10FFFF and no surrogate. U+20AC takes the three-byte
// branch: its top four bits give E2, the next six 82, the last six AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// `i` must be below `text.size()`. It moves by at least one byte, also over malformed input, which
// is what ends the callers' loops.
char32_t NextCodepoint(std::string_view text, std::size_t& i) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()) + i, text.size() - i);
    const std::uint8_t* p = bytes.data();
    std::size_t bad = 0;
    const std::size_t length = Utf8SequenceLength(bytes, bad);
    i += length == 0 ? bad : length;
    switch (length) {
        case 0:
            return 0xFFFD;
        case 1:
            return p[0];
        case 2:
            return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        case 3:
            return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        default:
            return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                   (p[3] & 0x3Fu);
    }
}

std::u32string Utf8ToUtf32(std::string_view text) {
    std::u32string out;
    // Enough for any input, as each code point uses up at least one byte.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(NextCodepoint(text, i));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = NextCodepoint(text, i);
        if (cp >= 0x10000) {
            // For U+1F600 this leaves F600: the upper ten bits, 3D, give D83D and the lower ten,
            // 200, give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() + units.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        // A high half counts only with a low half right behind it: D83D DE00 becomes U+1F600, and
        // the extra `++i` steps over the second unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A half without its partner has no valid UTF-8 form.
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace Engine::Text
