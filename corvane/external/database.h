#pragma once
// Data tables: the game's static data as compact byte-encoded grids of typed cells, which the
// scripts decode with `DatabaseTable.FromBinary` and index by row and column.
//
// Table format (all integers little-endian two's complement; no header, no checksum; bytes after
// the last row are ignored):
//
//   column count C    4 bytes, signed
//   column types      C bytes, one type code per column
//   row count R       4 bytes, signed
//   rows              R rows of C cells, each encoded by its column's type code:
//
//   code 1   unsigned 8-bit integer     1 byte
//   code 2   signed 16-bit integer      2 bytes
//   code 3   signed 32-bit integer      4 bytes
//   code 4   signed 64-bit integer      8 bytes
//   code 5   text                       signed 32-bit byte length L, then L bytes of UTF-8
//   code 31  array of 32-bit integers   signed 32-bit count N, then N integers
//   code 32  array of such arrays       signed 32-bit count M, then M arrays as for code 31
//   other    none                       no bytes
//
// A cell of an unknown code consumes nothing, so every later cell is read from a shifted place;
// that is the format, not an error.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "corvane/external/table_format.h"
#include "platform/engine/object.h"

namespace Corvane::External {

/// A decoded table. An engine object so that scripts can create and hold one.
class DatabaseTable : public Engine::Object {
public:
    /// One cell, stored at its own width (table_format.h).
    using Cell = TableCell;
    /// The cells of one row, in column order.
    using Row = std::vector<Cell>;
    /// Rows in order.
    using Grid = std::vector<Row>;

    /// Most cells (empty rows counting as one cell each) a table may announce when its rows
    /// take no bytes at all (no columns, or only columns of codes that hold none). Such rows
    /// cannot be checked against the input, so their number is bounded here instead.
    static constexpr std::uint64_t kMaxCellsWithoutBytes = 1u << 20;

    /// A table without values.
    DatabaseTable();

    /// `values[row][column]`; none until a table was decoded.
    std::optional<Grid> values;

    /// Decodes `bytes` into `values` and returns this table. Empty input changes nothing. A
    /// table shorter than its counts announce fails with `Engine::IndexError`, a negative count
    /// or length with `Engine::ArgumentError`; `values` then keeps what it had, and no memory
    /// is reserved for a count before the bytes it needs are known to be there.
    DatabaseTable& FromBinary(std::span<const std::uint8_t> bytes);
};

/// An empty class the scripts can construct; it holds nothing in the host.
class Database : public Engine::Object {
public:
    /// An instance for the scripts.
    Database();
};

}  // namespace Corvane::External
