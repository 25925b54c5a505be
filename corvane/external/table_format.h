#pragma once
// The type codes and cells of the data-table format (described in database.h), shared by the
// reader (`DatabaseTable`), the writer of the content build (`DatabaseWriter`) and the script
// bindings. Header only: the writer and the fuzz targets use it without the reader's library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Corvane::External {

/// The type code of a column, one byte in the table. Other values are valid too: their cells
/// hold none and take no bytes.
enum class TableType : std::uint8_t {
    Byte = 1,        ///< unsigned 8-bit integer
    Short = 2,       ///< signed 16-bit integer
    Int = 3,         ///< signed 32-bit integer
    Long = 4,        ///< signed 64-bit integer
    Text = 5,        ///< UTF-8 text with a 32-bit byte length
    IntArray = 31,   ///< array of 32-bit integers with a 32-bit count
    IntArrays = 32,  ///< array of such arrays with a 32-bit count
};

/// One cell at its own width. The alternatives follow the codes: none (a column of another
/// code), then Byte, Short, Int, Long, Text, IntArray, IntArrays.
using TableCell =
    std::variant<std::monostate, std::uint8_t, std::int16_t, std::int32_t, std::int64_t,
                 std::string, std::vector<std::int32_t>, std::vector<std::vector<std::int32_t>>>;

/// The type of a column whose code byte is `code`.
constexpr TableType TableTypeOf(std::uint8_t code) {
    return static_cast<TableType>(code);
}

/// Index of the `TableCell` alternative that a column of `type` holds (0 for none).
constexpr std::size_t CellIndexOf(TableType type) {
    switch (type) {
        case TableType::Byte:
            return 1;
        case TableType::Short:
            return 2;
        case TableType::Int:
            return 3;
        case TableType::Long:
            return 4;
        case TableType::Text:
            return 5;
        case TableType::IntArray:
            return 6;
        case TableType::IntArrays:
            return 7;
    }
    return 0;
}

/// Least bytes a cell of `type` takes (0 for codes that hold none).
constexpr std::size_t MinimumWidthOf(TableType type) {
    switch (type) {
        case TableType::Byte:
            return 1;
        case TableType::Short:
            return 2;
        case TableType::Int:
        case TableType::Text:
        case TableType::IntArray:
        case TableType::IntArrays:
            return 4;
        case TableType::Long:
            return 8;
    }
    return 0;
}

}  // namespace Corvane::External
