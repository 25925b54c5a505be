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
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvane/external/table_format.h"
#include "platform/engine/object.h"

namespace Corvane::External {

/// A decoded table. An engine object so that scripts can create and hold one.
class DatabaseTable : public Engine::Object {
public:
    /// One cell as an owned value, stored at its own width (table_format.h).
    using Cell = TableCell;
    /// The cells of one row as owned values, in column order.
    using Row = std::vector<Cell>;
    /// Rows as owned values.
    using Rows = std::vector<Row>;

    class Grid;
    class RowView;

    /// One cell of a decoded table, read in place. Valid while its grid lives.
    class CellView {
    public:
        /// The alternative the cell holds, numbered as in `Cell` (0 none, 1 to 4 the integers
        /// by width, 5 text, 6 integer array, 7 array of integer arrays).
        std::size_t index() const;
        /// An integer cell's value (codes 1 to 4, widened); 0 for other cells.
        std::int64_t Integer() const;
        /// A text cell's UTF-8 text; empty for other cells.
        std::string_view Text() const;
        /// An integer-array cell's elements; empty for other cells.
        std::span<const std::int32_t> Ints() const;
        /// The number of inner arrays of an array-of-arrays cell; 0 for other cells.
        std::size_t ArrayCount() const;
        /// Inner array `i` of an array-of-arrays cell (`i` below `ArrayCount()`).
        std::span<const std::int32_t> Array(std::size_t i) const;
        /// The cell as an owned value.
        Cell ToCell() const;

    private:
        friend class Grid;
        friend class RowView;
        CellView(const Grid* grid, std::uint8_t code, std::uint64_t word)
            : _grid(grid), _code(code), _word(word) {}
        const Grid* _grid;
        std::uint8_t _code;
        std::uint64_t _word;
    };

    /// One row of a decoded table. Valid while its grid lives.
    class RowView {
    public:
        std::size_t size() const;
        CellView operator[](std::size_t column) const;
        /// The row as owned values.
        Row ToRow() const;

    private:
        friend class Grid;
        RowView(const Grid* grid, std::size_t row) : _grid(grid), _row(row) {}
        const Grid* _grid;
        std::size_t _row;
    };

    /// The decoded grid: every cell, text and array of the table in one block of memory, read
    /// in place through `RowView` and `CellView`.
    class Grid {
    public:
        class Iterator {
        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = RowView;
            using difference_type = std::ptrdiff_t;
            RowView operator*() const { return (*_grid)[_row]; }
            Iterator& operator++() {
                ++_row;
                return *this;
            }
            bool operator==(const Iterator& other) const { return _row == other._row; }

        private:
            friend class Grid;
            Iterator(const Grid* grid, std::size_t row) : _grid(grid), _row(row) {}
            const Grid* _grid;
            std::size_t _row;
        };

        /// A grid of no rows.
        Grid() = default;
        Grid(const Grid& other);
        Grid& operator=(const Grid& other);
        Grid(Grid&&) noexcept = default;
        Grid& operator=(Grid&&) noexcept = default;
        std::size_t size() const { return _rows; }
        bool empty() const { return _rows == 0; }
        std::size_t columns() const { return _columns; }
        RowView operator[](std::size_t row) const { return RowView(this, row); }
        RowView front() const { return (*this)[0]; }
        RowView back() const { return (*this)[_rows - 1]; }
        Iterator begin() const { return Iterator(this, 0); }
        Iterator end() const { return Iterator(this, _rows); }
        /// Every row as owned values.
        Rows ToRows() const;
        friend bool operator==(const Grid& a, const Grid& b) { return a.ToRows() == b.ToRows(); }

    private:
        friend class DatabaseTable;
        friend class CellView;
        friend class RowView;
        std::size_t _rows = 0;
        std::size_t _columns = 0;
        // One block: column codes, cell words, inner-array words, integers, text bytes. A cell
        // word is the value of an integer cell, or (offset << 32 | length) into the region of
        // its kind; offsets are counted in elements of that region.
        std::unique_ptr<std::uint64_t[]> _block;
        std::size_t _words = 0;
        std::size_t _cells = 0, _lists = 0, _ints = 0, _text = 0;  // byte offsets of the regions

        const std::uint8_t* Bytes() const {
            return reinterpret_cast<const std::uint8_t*>(_block.get());
        }
        std::uint8_t Code(std::size_t column) const { return Bytes()[column]; }
        std::uint64_t Word(std::size_t row, std::size_t column) const {
            return _block[_cells / 8 + row * _columns + column];
        }
    };

    /// Most cells (empty rows counting as one cell each) a table may announce when its rows
    /// take no bytes at all (no columns, or only columns of codes that hold none). Such rows
    /// cannot be checked against the input, so their number is bounded here instead. In rows
    /// that do take bytes, the cells that hold none may number up to this or the input's size
    /// in bytes, whichever is larger.
    static constexpr std::uint64_t kMaxCellsWithoutBytes = 1u << 20;

    /// A table without values.
    DatabaseTable();

    /// `values[row][column]`; none until a table was decoded.
    std::optional<Grid> values;

    /// Decodes `bytes` into `values` and returns this table. Empty input changes nothing. A
    /// table shorter than its counts announce fails with `Engine::IndexError`, a negative count
    /// or length with `Engine::ArgumentError`, texts or arrays past 4 Gi elements with
    /// `Engine::OverflowError`; `values` then keeps what it had. The bytes are checked in a
    /// first pass, so memory is reserved only once, for the exact size of the grid, and the
    /// grid keeps no reference to `bytes`.
    DatabaseTable& FromBinary(std::span<const std::uint8_t> bytes);
};

/// An empty class the scripts can construct; it holds nothing in the host.
class Database : public Engine::Object {
public:
    /// An instance for the scripts.
    Database();
};

}  // namespace Corvane::External
