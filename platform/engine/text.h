#pragma once
// Text helpers shared by every layer: ASCII letter case and white space, and the one UTF-8 /
// UTF-16 codec. Letter case is ASCII only on purpose: paths, bundle names, header names and
// character-set names compare that way whatever the device's language.
//
// Ill-formed UTF-8 is replaced by U+FFFD once per maximal ill-formed subpart (the Unicode
// recommendation: a truncated three-byte sequence gives one U+FFFD, a lone continuation byte
// gives one each). An unpaired UTF-16 surrogate half becomes U+FFFD.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Engine::Text {

/// The UTF-8 bytes of U+FFFD.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
/// The white space that `Trim` and `IsBlank` remove by default.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";

/// `c` in ASCII lower case.
constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
/// `s` in ASCII lower case.
std::string Lower(std::string_view s);
/// Whether `a` and `b` are equal ignoring ASCII letter case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
/// `s` without the characters of `chars` at either end.
std::string_view Trim(std::string_view s, std::string_view chars = kWhiteSpace);
/// Whether `s` is empty or white space only.
bool IsBlank(std::string_view s);

/// Length (1 to 4) of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is
/// ill-formed; then `bad` holds the length of the maximal ill-formed subpart (at least 1).
/// `bytes` must not be empty.
std::size_t Utf8SequenceLength(std::span<const std::uint8_t> bytes, std::size_t& bad);
/// Whether `bytes` are well-formed UTF-8 (so `SanitizeUtf8` would return them as they are).
bool IsValidUtf8(std::span<const std::uint8_t> bytes);
/// `bytes` as well-formed UTF-8: ill-formed parts become U+FFFD, the rest is copied.
std::string SanitizeUtf8(std::span<const std::uint8_t> bytes);
/// Same, for text that may hold ill-formed UTF-8.
std::string SanitizeUtf8(std::string_view text);
/// Decodes the code point of UTF-8 `text` at `i` and advances `i` past it; an ill-formed part
/// (its maximal subpart) gives U+FFFD. `i` must be below `text.size()`.
char32_t NextCodepoint(std::string_view text, std::size_t& i);
/// Appends the UTF-8 encoding of the code point `cp` (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);
/// The code points of UTF-8 text (ill-formed parts become U+FFFD).
std::u32string Utf8ToUtf32(std::string_view text);
/// The UTF-16 code units of UTF-8 text (ill-formed parts become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
/// The UTF-8 encoding of UTF-16 code units (unpaired surrogate halves become U+FFFD).
std::string Utf16ToUtf8(std::u16string_view units);

}  // namespace Engine::Text
