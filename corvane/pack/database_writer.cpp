/*
 * Builds the binary form of a typed data table. The column type codes are fixed at construction;
 * `ParseCell` turns a cell's text into the kind of value its code calls for, `AddRow` stores a row
 * once all its cells match their columns, and `ToBytes` writes the whole table. The rows carry no
 * type marks, so a reader can find its way through them only by the column codes at the front.
 * That is why mismatches are refused on the way in, and `ToBytes` makes no checks of its own.
 */
#include "corvane/pack/database_writer.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/engine/errors.h"
#include "platform/engine/text.h"

namespace Corvane::External {

namespace {

// Counts are written as signed 32-bit integers; a larger one would come out negative or cut off.
constexpr std::size_t kMaxCount =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Indexed by the variant's alternative number, so the names must stay in the order of the
// alternatives in `TableCell`, and a new alternative needs a name here.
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

// Writes the low byte first, whatever the byte order of the machine. The shift works on the
// unsigned form, so negative values keep their bit pattern: the 16-bit value -2 is 0xFFFE and goes
// out as FE FF.
template <class T>
void Put(std::vector<std::uint8_t>& out, T value) {
    using U = std::make_unsigned_t<T>;
    auto bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(U); ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// The caller must keep `count` within `kMaxCount`, as the cast checks nothing.
void PutCount(std::vector<std::uint8_t>& out, std::size_t count) {
    Put(out, static_cast<std::int32_t>(count));
}

// The count comes first, so [1, 2] takes 4 + 2 * 4 = 12 bytes.
void PutArray(std::vector<std::uint8_t>& out, const std::vector<std::int32_t>& array) {
    PutCount(out, array.size());
    for (std::int32_t v : array)
        Put(out, v);
}

// Number cells are trimmed of spaces and tabs only: a line break inside a cell is an error.
std::string_view Trim(std::string_view s) {
    return Engine::Text::Trim(s, " \t");
}

// Parses in 64 bits for each column width and narrows only after the range test. "300" for an
// unsigned 8-bit column is therefore reported as out of range instead of wrapping to 44.
template <class T>
T ParseInteger(std::string_view text) {
    std::string_view digits = Trim(text);
    // std::from_chars accepts a minus sign but no plus sign, so "+5" needs its sign removed first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Parsing stops at the first character that does not belong to the number, so for "12a" `end`
    // points at the "a" and the cell is refused. A number too large for 64 bits passes this test,
    // since all its digits were consumed, and is reported by the next one.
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
    // Keeps a view, so the cell's text must outlive the reader. The methods share the position
    // `_at` and each continues where the last one stopped.
    explicit ArrayText(std::string_view text) : _text(text) {}

    // For "[1, 2]" the pieces are "1" and " 2"; `ParseInteger` trims the blanks. "[]" gives an
    // empty array, but "[1,]" fails because the piece after the comma is empty.
    std::vector<std::int32_t> Integers() {
        std::vector<std::int32_t> out;
        Expect('[');
        if (Accept(']')) return out;
        do {
            std::size_t start = _at;
            // Stops on the separator without consuming it, so that the `Accept` below can tell a
            // further number from the end. If the text runs out, `Expect` reports the missing
            // bracket.
            while (_at < _text.size() && _text[_at] != ',' && _text[_at] != ']')
                ++_at;
            out.push_back(ParseInteger<std::int32_t>(_text.substr(start, _at - start)));
        } while (Accept(','));
        Expect(']');
        return out;
    }

    // Each call of `Integers` consumes one inner array with its brackets and leaves the position
    // at the comma or the outer bracket. "[[1], [2, 3]]" takes two calls, and inner arrays may be
    // empty.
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

    // Has to be called after the array is read; otherwise "[1] 2" would pass as [1].
    void End() {
        SkipSpaces();
        if (_at != _text.size()) Fail("unexpected text after the array");
    }

private:
    void SkipSpaces() {
        while (_at < _text.size() && (_text[_at] == ' ' || _text[_at] == '\t'))
            ++_at;
    }
    // Blanks are skipped even when `c` does not follow, but `c` itself is consumed only on a
    // match, so a failed try can be followed by another.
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
    // Rows and columns are counted from 0 in the messages.
    const std::string where = "data table row " + std::to_string(_rows.size());
    if (row.size() != _columnTypes.size()) {
        throw Engine::ArgumentError(where + " has " + std::to_string(row.size()) +
                                    " cells, the table has " + std::to_string(_columnTypes.size()) +
                                    " columns");
    }
    if (_rows.size() >= kMaxCount) throw Engine::ArgumentError("data table: too many rows");
    for (std::size_t c = 0; c < row.size(); ++c) {
        // Nothing is converted: a 32-bit value for a 64-bit column is refused, because `ToBytes`
        // writes the width of the stored value and a reader going by the column code would lose
        // its place.
        const std::size_t wanted = CellIndexOf(TableTypeOf(_columnTypes[c]));
        if (row[c].index() != wanted) {
            throw Engine::ArgumentError(where + ", column " + std::to_string(c) + ": type code " +
                                        std::to_string(_columnTypes[c]) + " takes " +
                                        KindName(wanted) + ", not " + KindName(row[c].index()));
        }
        // Stays false for numbers and empty cells, which have no count. In an array of arrays the
        // outer list and each inner one are written with their own count, so each is tested.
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
    // Reached only when the whole row has passed, so a refused row leaves the table as it was.
    _rows.push_back(std::move(row));
}

TableCell DatabaseWriter::ParseCell(std::uint8_t typeCode, std::string_view text) {
    const TableType type = TableTypeOf(typeCode);
    switch (type) {
        case TableType::Byte:
            return ParseInteger<std::uint8_t>(text);
        case TableType::Short:
            return ParseInteger<std::int16_t>(text);
        case TableType::Int:
            return ParseInteger<std::int32_t>(text);
        case TableType::Long:
            return ParseInteger<std::int64_t>(text);
        case TableType::Text:
            // Text is kept exactly as given, surrounding blanks included, unlike number cells.
            return std::string(text);
        case TableType::IntArray:
        case TableType::IntArrays: {
            // A blank cell means an empty array, the same as "[]". A blank number cell has no such
            // meaning and is an error.
            if (Trim(text).empty()) {
                if (type == TableType::IntArray) return std::vector<std::int32_t>();
                return std::vector<std::vector<std::int32_t>>();
            }
            ArrayText reader(text);
            TableCell cell;
            if (type == TableType::IntArray)
                cell = reader.Integers();
            else
                cell = reader.Arrays();
            reader.End();
            return cell;
        }
    }
    // Reached for codes whose type has no case above. The text is compared untrimmed, so even a
    // single space is refused.
    if (!text.empty()) {
        throw Engine::FormatError("table cell: a column of type code " + std::to_string(typeCode) +
                                  " holds no value, got \"" + std::string(text) + "\"");
    }
    return std::monostate{};
}

// The order is column count, one byte per code, row count, then the cells row by row. One 32-bit
// column with a single row takes 4 + 1 + 4 + 4 = 13 bytes.
std::vector<std::uint8_t> DatabaseWriter::ToBytes() const {
    std::vector<std::uint8_t> out;
    PutCount(out, _columnTypes.size());
    for (std::uint8_t code : _columnTypes)
        out.push_back(code);
    PutCount(out, _rows.size());
    for (const auto& row : _rows) {
        for (const auto& cell : row) {
            std::visit(
                [&out](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    // The branch is chosen at compile time for each alternative, which keeps `Put`
                    // from being compiled for types it cannot take. The last branch handles what
                    // is left, the array of arrays, and a new alternative would land there too.
                    if constexpr (std::is_same_v<T, std::monostate>) {
                        // a column of a code that holds none takes no bytes
                    } else if constexpr (std::is_integral_v<T>) {
                        Put(out, value);
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        // Counts bytes, not characters: "é" in UTF-8 counts as 2.
                        PutCount(out, value.size());
                        out.insert(out.end(), value.begin(), value.end());
                    } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                        PutArray(out, value);
                    } else {
                        // [[1], [2, 3]] takes 4 bytes for the outer count, then 8 and 12 for the
                        // inner arrays, 24 in all.
                        PutCount(out, value.size());
                        for (const auto& inner : value)
                            PutArray(out, inner);
                    }
                },
                cell);
        }
    }
    return out;
}

}  // namespace Corvane::External
