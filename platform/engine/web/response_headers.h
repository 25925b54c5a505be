#pragma once
// Reading the header lines of an HTTP response and the character set its "Content-Type" names.

#include <string>
#include <string_view>
#include <utility>

namespace Engine::detail {

/// What one received header line is.
struct HeaderLine {
    enum class Kind { Status, Field, Other } kind = Kind::Other;
    std::string name;   ///< a field's name (as sent, trimmed)
    std::string value;  ///< a field's value (trimmed), or the whole status line
};

/// Reads one header line as libcurl hands it over (with its line break): a status line
/// ("HTTP/..."), a field "Name: value", or anything else (the blank end of the headers).
HeaderLine ReadHeaderLine(std::string_view line);

/// The character set a "Content-Type" value names in its "charset" parameter (the name compares
/// without regard to ASCII case; quotes around the value are dropped); empty when it names none.
/// The last such parameter counts.
std::string CharsetOf(std::string_view contentType);

}  // namespace Engine::detail
