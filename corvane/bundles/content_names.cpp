/*
 * Decides whether a text may name a data file and, if not, gives the reason as a phrase. Cheap
 * whole-name tests run first, then a strict UTF-8 decoder walks the name one code point at a time,
 * and last come the reserved suffixes and names. The first rule broken supplies the answer, and an
 * empty result means the name is usable.
 */
#include "corvane/bundles/content_names.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "corvane/bundles/content_settings.h"

namespace Corvane::Core {

namespace {

// Changes only A to Z, whatever the locale; bytes of multi-byte UTF-8 sequences pass through
// untouched.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// The code point starting at `i` (advancing `i`), or none for a malformed sequence.
std::optional<std::uint32_t> NextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so the two-byte range begins
        // at 0xC2.
        extra = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    // The last continuation byte sits at `i + extra`, so that index must lie inside the text
    // before the loop reads it.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = cp << 6 | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // `extra` picks the least value its length may encode: E0 80 AF decodes to 0x2F, below 0x800,
    // and is refused.
    if (cp < kLeast[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

bool IsControl(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Characters that reorder the text shown around them: a name holding one reads differently
// from what it is.
bool IsBidiControl(std::uint32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string ContentNames::DataFileNameProblem(std::string_view name) {
    if (name.empty()) return "is empty";
    if (name.size() > kMaxNameBytes)
        return "is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return "holds a folder separator (data files lie directly in the content folder)";
    if (name == "." || name == "..") return "names a folder";
    // `NextCodePoint` moves `i` itself, and leaves it in place on failure, so the loop must return
    // then or it would never end.
    for (std::size_t i = 0; i < name.size();) {
        const auto cp = NextCodePoint(name, i);
        if (!cp) return "is not UTF-8 text";
        if (IsControl(*cp)) return "holds a control character";
        if (IsBidiControl(*cp)) return "holds a bidirectional formatting character";
    }
    const std::string lower = LowerAscii(name);
    for (const char* suffix :
         {ContentSettings::kDescribeExtension, ContentSettings::kPartialSuffix})
        if (lower.ends_with(suffix))
            return std::string("ends in \"") + suffix + "\", which the host's own files use";
    // These names are lowered too, because "WebCache" has capitals and would otherwise never equal
    // the lowered name.
    for (const char* own : {ContentSettings::kVersionFile, ContentSettings::kHostSettingsFile,
                            ContentSettings::kWebCacheFolder})
        if (lower == LowerAscii(own)) return "is the name of one of the content folder's own files";
    return {};
}

}  // namespace Corvane::Core
