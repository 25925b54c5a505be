#pragma once
// The writer of the data-table format that `Corvane::External::DatabaseTable` decodes (the
// format is described in database.h). Content tools use it to turn a table of the project (CSV
// or JSON) into the binary form: declare the column type codes, add rows of typed cells (or of
// texts through `ParseCell`), then take the bytes.
//
// Depends on the standard library, the engine's error types and the format's type codes
// (corvane/external/table_format.h, header only).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvane/external/table_format.h"

namespace Corvane::External {

/// Builds one table in memory and encodes it.
class DatabaseWriter {
public:
    /// A table with these column type codes, in column order. A code outside 1-5, 31 and 32
    /// makes a column whose cells hold none and take no bytes.
    explicit DatabaseWriter(std::vector<std::uint8_t> columnTypes);

    /// Appends a row. Fails with `Engine::ArgumentError` (adding nothing) when the row does not
    /// have one cell per column, a cell's kind does not match its column's code, or a text or
    /// array is longer than a 32-bit count can say.
    void AddRow(std::vector<TableCell> row);

    /// The cell that `text` describes for a column of `typeCode`: a decimal integer in the
    /// code's range for codes 1-4 (surrounding spaces allowed), the text itself for code 5,
    /// "[1, 2, 3]" for code 31 and "[[1, 2], [], [3]]" for code 32 (an empty text gives an empty
    /// array), and none for other codes, whose text must be empty. Fails with
    /// `Engine::FormatError` naming the problem.
    static TableCell ParseCell(std::uint8_t typeCode, std::string_view text);

    /// The encoded table.
    std::vector<std::uint8_t> ToBytes() const;

    /// Number of columns.
    std::size_t columnCount() const { return _columnTypes.size(); }
    /// Number of rows added.
    std::size_t rowCount() const { return _rows.size(); }

private:
    std::vector<std::uint8_t> _columnTypes;
    std::vector<std::vector<TableCell>> _rows;
};

}  // namespace Corvane::External
