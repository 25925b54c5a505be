/*
 * Expands numbered placeholders in a single left-to-right pass, copying ordinary text and
 * resolving doubled braces before trying to parse a placeholder. A second cursor reads each
 * placeholder, and the main cursor jumps past the closing brace once the argument has been
 * appended. Argument text is not scanned again, so braces inside it come out as they are. The
 * first error throws, and the partial output is lost with it.
 */
#include "corvane/foundation/composite_format.h"

#include <string>

#include "platform/engine/errors.h"

namespace Corvane::Utils {

namespace {

/// Indices and widths stop here: larger ones are format errors, not huge allocations.
constexpr std::size_t kLimit = 1000000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The number of characters of UTF-8 `text` (bytes that do not continue a character).
std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) counts as one. A combining
        // mark is a code point of its own and counts separately.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

[[noreturn]] void Fail(std::string_view format, std::size_t position, const std::string& what) {
    throw Engine::FormatError("format error at position " + std::to_string(position) + " of \"" +
                              std::string(format) + "\": " + what);
}

}  // namespace

std::string FormatComposite(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size());
    const std::size_t n = format.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = format[i];
        if (c == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            Fail(format, i, "'}' without a matching '{' (write \"}}\" for a brace)");
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        const std::size_t start = i;
        std::size_t j = i + 1;
        auto skipBlanks = [&] {
            while (j < n && format[j] == ' ')
                ++j;
        };
        auto unclosed = [&] { Fail(format, start, "'{' without a matching '}'"); };

        // Reading a string_view at its size is undefined, so the end must be ruled out before
        // looking at format[j].
        if (j == n) unclosed();
        if (!IsDigit(format[j]))
            Fail(format, start, "'{' starts no argument index (write \"{{\" for a brace)");
        std::size_t index = 0;
        while (j < n && IsDigit(format[j])) {
            // Once the value reaches kLimit, further digits are consumed but not added, so it
            // stays below ten million and cannot overflow: "12345678" stops at 1234567.
            if (index < kLimit) index = index * 10 + static_cast<std::size_t>(format[j] - '0');
            ++j;
        }
        skipBlanks();

        bool leftAligned = false;
        std::size_t width = 0;
        if (j < n && format[j] == ',') {
            ++j;
            skipBlanks();
            if (j < n && format[j] == '-') {
                leftAligned = true;
                ++j;
            }
            if (j == n) unclosed();
            if (!IsDigit(format[j])) Fail(format, start, "the field width is not a number");
            while (j < n && IsDigit(format[j])) {
                if (width < kLimit) width = width * 10 + static_cast<std::size_t>(format[j] - '0');
                ++j;
            }
            if (width >= kLimit) Fail(format, start, "the field width is too large");
            skipBlanks();
        }
        // The first '}' ends this text even when doubled: in "{0:x}}" the placeholder closes at
        // the first brace and the second then fails as unmatched.
        if (j < n && format[j] == ':') {
            // The format text of the placeholder: ignored, the arguments are texts.
            while (j < n && format[j] != '}') {
                if (format[j] == '{') Fail(format, j, "'{' inside a placeholder");
                ++j;
            }
        }
        if (j == n) unclosed();
        if (format[j] != '}') Fail(format, start, "unexpected character in a placeholder");
        if (index >= args.size()) {
            Fail(format, start,
                 "argument index " + (index < kLimit ? std::to_string(index) : "too large") +
                     " with " + std::to_string(args.size()) + " argument(s)");
        }

        const std::string& arg = args[index];
        const std::size_t length = CharacterCount(arg);
        // The comparison keeps the unsigned subtraction from wrapping; a longer argument is kept
        // whole. For "{0,-5}" and "abc", width 5 minus length 3 gives two blanks after the text.
        const std::size_t pad = width > length ? width - length : 0;
        if (!leftAligned) out.append(pad, ' ');
        out += arg;
        if (leftAligned) out.append(pad, ' ');
        i = j + 1;
    }
    return out;
}

}  // namespace Corvane::Utils
