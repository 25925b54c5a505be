#pragma once
// Internal: how the content build reads the JSON of a project. Every JSON file of a project is
// read through `ParseJson`: nesting deeper than the host's readers allow fails the build instead
// of overflowing the stack later, and every error names the file, line and column.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/engine/bounded_json.h"

namespace Corvane::Pack::detail {

/// Fails with `PackError` when `text` nests arrays and objects deeper than
/// `Engine::kMaxJsonDepth`, naming `shown` and the line and column of the bracket that
/// goes too deep. Brackets inside strings do not count.
void CheckJsonDepth(std::string_view text, const std::string& shown);

/// Fails with `PackError` "`shown`: line L, column C: `reason`" for the byte offset `byte`.
[[noreturn]] void ThrowJsonError(std::string_view text, std::size_t byte, const std::string& reason,
                                 const std::string& shown);

/// The reason part of a JSON parse error's message (without its prefix and position).
std::string ParseErrorReason(const std::exception& error);

/// `text` parsed as JSON; fails with `PackError` naming `shown`, the line and the column.
template <class Json = nlohmann::ordered_json>
Json ParseJson(std::string_view text, const std::string& shown) {
    CheckJsonDepth(text, shown);
    try {
        return Engine::ParseBoundedJson<Json>(text.begin(), text.end());
    } catch (const typename Json::parse_error& e) {
        ThrowJsonError(text, e.byte, ParseErrorReason(e), shown);
    } catch (const typename Json::exception& e) {
        ThrowJsonError(text, 0, ParseErrorReason(e), shown);
    }
}

/// `ParseJson` of bytes.
template <class Json = nlohmann::ordered_json, class Bytes>
Json ParseJsonBytes(const Bytes& bytes, const std::string& shown) {
    return ParseJson<Json>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), shown);
}

}  // namespace Corvane::Pack::detail
