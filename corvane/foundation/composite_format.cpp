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

/// One "{index[,width][:format]}" placeholder as read from a format text.
struct Placeholder {
    std::size_t index = 0;
    std::size_t width = 0;
    bool leftAligned = false;
    std::size_t end = 0;  // the position of its closing '}'
};

/// Reads the placeholders of `format` from the '{' at `start`, one part at a time.
class PlaceholderReader {
public:
    PlaceholderReader(std::string_view format, std::size_t start)
        : _format(format), _start(start), _j(start + 1) {}

    Placeholder Read() {
        Placeholder p;
        p.index = ReadIndex();
        SkipBlanks();
        if (At(',')) ReadAlignment(p);
        if (At(':')) SkipFormatText();
        if (_j == _format.size()) Unclosed();
        if (_format[_j] != '}') Fail(_format, _start, "unexpected character in a placeholder");
        p.end = _j;
        return p;
    }

private:
    bool At(char c) const { return _j < _format.size() && _format[_j] == c; }

    void SkipBlanks() {
        while (At(' '))
            ++_j;
    }

    [[noreturn]] void Unclosed() const { Fail(_format, _start, "'{' without a matching '}'"); }

    // Digits from here, capped at `kLimit` so that a long run cannot overflow.
    std::size_t ReadNumber() {
        std::size_t value = 0;
        while (_j < _format.size() && IsDigit(_format[_j])) {
            if (value < kLimit) value = value * 10 + static_cast<std::size_t>(_format[_j] - '0');
            ++_j;
        }
        return value;
    }

    std::size_t ReadIndex() {
        if (_j == _format.size()) Unclosed();
        if (!IsDigit(_format[_j]))
            Fail(_format, _start, "'{' starts no argument index (write \"{{\" for a brace)");
        return ReadNumber();
    }

    // ",[-]width" after the index.
    void ReadAlignment(Placeholder& p) {
        ++_j;
        SkipBlanks();
        if (At('-')) {
            p.leftAligned = true;
            ++_j;
        }
        if (_j == _format.size()) Unclosed();
        if (!IsDigit(_format[_j])) Fail(_format, _start, "the field width is not a number");
        p.width = ReadNumber();
        if (p.width >= kLimit) Fail(_format, _start, "the field width is too large");
        SkipBlanks();
    }

    // The format text of the placeholder: ignored, the arguments are texts.
    void SkipFormatText() {
        while (_j < _format.size() && _format[_j] != '}') {
            if (_format[_j] == '{') Fail(_format, _j, "'{' inside a placeholder");
            ++_j;
        }
    }

    std::string_view _format;
    std::size_t _start;
    std::size_t _j;
};

/// Appends `arg` padded with blanks to `width` characters, on the side the placeholder asks.
void AppendAligned(std::string& out, const std::string& arg, const Placeholder& p) {
    const std::size_t length = CharacterCount(arg);
    const std::size_t pad = p.width > length ? p.width - length : 0;
    if (!p.leftAligned) out.append(pad, ' ');
    out += arg;
    if (p.leftAligned) out.append(pad, ' ');
}

}  // namespace

std::string FormatComposite(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size());
    const std::size_t n = format.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = format[i];
        const bool doubled = i + 1 < n && format[i + 1] == c;
        if (c == '}') {
            if (!doubled) Fail(format, i, "'}' without a matching '{' (write \"}}\" for a brace)");
            out += '}';
            i += 2;
        } else if (c != '{') {
            out += c;
            ++i;
        } else if (doubled) {
            out += '{';
            i += 2;
        } else {
            const Placeholder p = PlaceholderReader(format, i).Read();
            if (p.index >= args.size()) {
                Fail(format, i,
                     "argument index " +
                         (p.index < kLimit ? std::to_string(p.index) : "too large") + " with " +
                         std::to_string(args.size()) + " argument(s)");
            }
            AppendAligned(out, args[p.index], p);
            i = p.end + 1;
        }
    }
    return out;
}

}  // namespace Corvane::Utils
