/*
 * Turns byte offsets in JSON text into errors with a line and column, and limits how deeply
 * brackets may nest. CheckJsonDepth scans the raw text without parsing it and reports through
 * ThrowJsonError, which takes an offset counted from 1 and always throws. ParseErrorReason trims a
 * parser message down to its cause.
 */
#include "corvane/pack/detail/json_text.h"

#include "corvane/pack/pack.h"

namespace Corvane::Pack::detail {

namespace {

// Line and column (both from 1) of the byte at `byte`.
std::pair<std::size_t, std::size_t> Position(std::string_view text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    const std::size_t end = std::min(byte, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

}  // namespace

void ThrowJsonError(std::string_view text, std::size_t byte, const std::string& reason,
                    const std::string& shown) {
    // The parser counts the byte it stopped at from 1.
    const auto [line, column] = Position(text, byte > 0 ? byte - 1 : 0);
    throw PackError(shown + ": line " + std::to_string(line) + ", column " +
                    std::to_string(column) + ": " + reason);
}

std::string ParseErrorReason(const std::exception& error) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    std::string what = error.what();
    // The example above becomes "parse error: syntax error ...". A message without these marks is
    // returned unchanged.
    const std::size_t bracket = what.find("] ");
    if (bracket != std::string::npos) what = what.substr(bracket + 2);
    const std::size_t at = what.find(" at line ");
    if (at != std::string::npos) {
        const std::size_t colon = what.find(": ", at);
        if (colon != std::string::npos) what = what.substr(0, at) + what.substr(colon);
    }
    return what;
}

void CheckJsonDepth(std::string_view text, const std::string& shown) {
    int depth = 0;
    // Brackets inside strings do not nest, and an escaped quote does not end a string.
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > Engine::kMaxJsonDepth)
                ThrowJsonError(text, i + 1,
                               "nesting deeper than " +
                                   std::to_string(Engine::kMaxJsonDepth) + " levels",
                               shown);
        } else if (c == ']' || c == '}') {
            // A surplus closer must not push the depth below zero, or later openers could pass the
            // limit uncounted.
            if (depth > 0) --depth;
        }
    }
}

}  // namespace Corvane::Pack::detail
