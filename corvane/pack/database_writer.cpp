#include "corvane/pack/database_writer.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/engine/errors.h"
#include "platform/engine/text.h"

namespace Corvane::External {

namespace {

constexpr std::size_t kMaxCount =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Index of the variant alternative a column of `code` takes.
std::size_t AlternativeOf(std::uint8_t code) {
    switch (code) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
            return 4;
        case 5:
            return 5;
        case 31:
            return 6;
        case 32:
            return 7;
        default:
            return 0;
    }
}

const char* KindName(std::size_t alternative) {
    static const char* const names[] = {"no value",
                                        "an unsigned 8-bit integer",
                                        "a signed 16-bit integer",
                                        "a signed 32-bit integer",
                                        "a signed 64-bit integer",
                                        "a text",
                                        "an array of 32-bit integers",
                                        "an array of arrays of 32-bit integers"};
    return names[alternative];
}

template <class T>
void Put(std::vector<std::uint8_t>& out, T value) {
    using U = std::make_unsigned_t<T>;
    auto bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(U); ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void PutCount(std::vector<std::uint8_t>& out, std::size_t count) {
    Put(out, static_cast<std::int32_t>(count));
}

void PutArray(std::vector<std::uint8_t>& out, const std::vector<std::int32_t>& array) {
    PutCount(out, array.size());
    for (std::int32_t v : array)
        Put(out, v);
}

// Number cells are trimmed of spaces and tabs only: a line break inside a cell is an error.
std::string_view Trim(std::string_view s) {
    return Engine::Text::Trim(s, " \t");
}

template <class T>
T ParseInteger(std::string_view text) {
    std::string_view digits = Trim(text);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error == std::errc::invalid_argument ||
        end != digits.data() + digits.size()) {
        throw Engine::FormatError("table cell: \"" + std::string(text) + "\" is not an integer");
    }
    if (error == std::errc::result_out_of_range ||
        value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        throw Engine::FormatError("table cell: " + std::string(Trim(text)) +
                                  " is out of range for the column");
    }
    return static_cast<T>(value);
}

// A small reader of "[1, 2]" and "[[1], [2, 3]]".
class ArrayText {
public:
    explicit ArrayText(std::string_view text) : _text(text) {}

    std::vector<std::int32_t> Integers() {
        std::vector<std::int32_t> out;
        Expect('[');
        if (Accept(']')) return out;
        do {
            std::size_t start = _at;
            while (_at < _text.size() && _text[_at] != ',' && _text[_at] != ']')
                ++_at;
            out.push_back(ParseInteger<std::int32_t>(_text.substr(start, _at - start)));
        } while (Accept(','));
        Expect(']');
        return out;
    }

    std::vector<std::vector<std::int32_t>> Arrays() {
        std::vector<std::vector<std::int32_t>> out;
        Expect('[');
        if (Accept(']')) return out;
        do {
            out.push_back(Integers());
        } while (Accept(','));
        Expect(']');
        return out;
    }

    void End() {
        SkipSpaces();
        if (_at != _text.size()) Fail("unexpected text after the array");
    }

private:
    void SkipSpaces() {
        while (_at < _text.size() && (_text[_at] == ' ' || _text[_at] == '\t'))
            ++_at;
    }
    bool Accept(char c) {
        SkipSpaces();
        if (_at < _text.size() && _text[_at] == c) {
            ++_at;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Accept(c)) Fail(std::string("'") + c + "' expected");
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw Engine::FormatError("table cell: \"" + std::string(_text) + "\": " + what +
                                  " at character " + std::to_string(_at + 1));
    }

    std::string_view _text;
    std::size_t _at = 0;
};

}  // namespace

DatabaseWriter::DatabaseWriter(std::vector<std::uint8_t> columnTypes)
    : _columnTypes(std::move(columnTypes)) {
    if (_columnTypes.size() > kMaxCount)
        throw Engine::ArgumentError("data table: too many columns");
}

void DatabaseWriter::AddRow(std::vector<TableCell> row) {
    const std::string where = "data table row " + std::to_string(_rows.size());
    if (row.size() != _columnTypes.size()) {
        throw Engine::ArgumentError(where + " has " + std::to_string(row.size()) +
                                    " cells, the table has " + std::to_string(_columnTypes.size()) +
                                    " columns");
    }
    if (_rows.size() >= kMaxCount) throw Engine::ArgumentError("data table: too many rows");
    for (std::size_t c = 0; c < row.size(); ++c) {
        const std::size_t wanted = AlternativeOf(_columnTypes[c]);
        if (row[c].index() != wanted) {
            throw Engine::ArgumentError(where + ", column " + std::to_string(c) + ": type code " +
                                        std::to_string(_columnTypes[c]) + " takes " +
                                        KindName(wanted) + ", not " + KindName(row[c].index()));
        }
        bool tooLong = false;
        if (auto* text = std::get_if<std::string>(&row[c])) {
            tooLong = text->size() > kMaxCount;
        } else if (auto* array = std::get_if<std::vector<std::int32_t>>(&row[c])) {
            tooLong = array->size() > kMaxCount;
        } else if (auto* arrays = std::get_if<std::vector<std::vector<std::int32_t>>>(&row[c])) {
            tooLong = arrays->size() > kMaxCount;
            for (const auto& inner : *arrays)
                tooLong = tooLong || inner.size() > kMaxCount;
        }
        if (tooLong) {
            throw Engine::ArgumentError(where + ", column " + std::to_string(c) +
                                        ": longer than a 32-bit count allows");
        }
    }
    _rows.push_back(std::move(row));
}

TableCell DatabaseWriter::ParseCell(std::uint8_t typeCode, std::string_view text) {
    switch (typeCode) {
        case 1:
            return ParseInteger<std::uint8_t>(text);
        case 2:
            return ParseInteger<std::int16_t>(text);
        case 3:
            return ParseInteger<std::int32_t>(text);
        case 4:
            return ParseInteger<std::int64_t>(text);
        case 5:
            return std::string(text);
        case 31:
        case 32: {
            if (Trim(text).empty()) {
                if (typeCode == 31) return std::vector<std::int32_t>();
                return std::vector<std::vector<std::int32_t>>();
            }
            ArrayText reader(text);
            TableCell cell;
            if (typeCode == 31)
                cell = reader.Integers();
            else
                cell = reader.Arrays();
            reader.End();
            return cell;
        }
        default:
            if (!text.empty()) {
                throw Engine::FormatError("table cell: a column of type code " +
                                          std::to_string(typeCode) + " holds no value, got \"" +
                                          std::string(text) + "\"");
            }
            return std::monostate{};
    }
}

std::vector<std::uint8_t> DatabaseWriter::ToBytes() const {
    std::vector<std::uint8_t> out;
    PutCount(out, _columnTypes.size());
    for (std::uint8_t code : _columnTypes)
        out.push_back(code);
    PutCount(out, _rows.size());
    for (const auto& row : _rows) {
        for (const auto& cell : row) {
            switch (cell.index()) {
                case 1:
                    out.push_back(std::get<std::uint8_t>(cell));
                    break;
                case 2:
                    Put(out, std::get<std::int16_t>(cell));
                    break;
                case 3:
                    Put(out, std::get<std::int32_t>(cell));
                    break;
                case 4:
                    Put(out, std::get<std::int64_t>(cell));
                    break;
                case 5: {
                    const auto& text = std::get<std::string>(cell);
                    PutCount(out, text.size());
                    out.insert(out.end(), text.begin(), text.end());
                    break;
                }
                case 6:
                    PutArray(out, std::get<std::vector<std::int32_t>>(cell));
                    break;
                case 7: {
                    const auto& arrays = std::get<std::vector<std::vector<std::int32_t>>>(cell);
                    PutCount(out, arrays.size());
                    for (const auto& inner : arrays)
                        PutArray(out, inner);
                    break;
                }
                default:
                    break;
            }
        }
    }
    return out;
}

}  // namespace Corvane::External
