#pragma once
// Base64 (RFC 4648, standard alphabet) for the whole host: the version file, script signatures
// and keys, and the content build all use these two functions. Encoding always pads; decoding
// skips white space and takes the text with or without its padding.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Corvane::Utils {

/// The padded Base64 text of `bytes`.
std::string EncodeBase64(std::span<const std::uint8_t> bytes);
/// The padded Base64 text of the bytes of `text`.
std::string EncodeBase64(std::string_view text);

/// The bytes that `text` encodes. White space (blank, tab, line breaks) is skipped and the
/// closing "=" padding may be left out. None for any other character, padding inside the text,
/// more than two padding characters or a length that no encoding has.
std::optional<std::string> DecodeBase64(std::string_view text);

/// The JSON text of a record that is stored either as JSON or as the Base64 form of its UTF-8
/// bytes (the version file "update.txt"): a text that holds no "{" anywhere is taken as Base64
/// and decoded. None when such a text is no valid Base64.
std::optional<std::string> JsonOrBase64(std::string_view text);

}  // namespace Corvane::Utils
