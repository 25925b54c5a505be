#pragma once
// Text that must be valid UTF-8 (JSON output, decoded response bodies) is cleaned here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Engine {

/// `bytes` as valid UTF-8: every byte that starts no valid sequence (a stray continuation byte,
/// a truncated or overlong sequence, a surrogate, a code point above U+10FFFF) becomes U+FFFD.
std::string SanitizeUtf8(std::span<const std::uint8_t> bytes);
/// `SanitizeUtf8` of the bytes of `text`.
std::string SanitizeUtf8(std::string_view text);

}  // namespace Engine
