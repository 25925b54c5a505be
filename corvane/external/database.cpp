/*
 * Decodes a byte-encoded table into one block of memory and serves its cells back as views or
 * owned values. `FromBinary` reads the column codes and row count through a bounds-checked
 * `Cursor`, lets `Measure` walk the rows to check every count and add up the region sizes, then
 * allocates the block and has `CellWriter` walk the same bytes again without checks. The second
 * walk relies on the first: both must consume the input identically, or the writer leaves the
 * measured regions. Each cell becomes one 64-bit word, either an integer or an offset and length
 * packed together. `CellView` unpacks that word using the column's code, and the region offsets
 * held by the grid tell it where to look.
 */
#include "corvane/external/database.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "corvane/external/byte_array.h"
#include "platform/engine/errors.h"
#include "platform/engine/text.h"

namespace Corvane::External {

namespace {

using Grid = DatabaseTable::Grid;

// Masks the length half of a packed word. It is also the largest offset or length such a half can
// hold, which is why `FromBinary` compares the region totals with it.
constexpr std::uint64_t kLow = 0xFFFFFFFFull;

// Fixed width of a cell of `code` (codes 1 to 4); 0 for the variable and empty codes.
std::size_t FixedWidth(std::uint8_t code) {
    switch (code) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        case 4:
            return 8;
        default:
            return 0;
    }
}

// A code accepted here ends a run of fixed cells in `ReadColumns` and needs its own case in
// `Measure`; without one, its bytes would not be stepped over.
bool IsVariable(std::uint8_t code) {
    const TableType type = TableTypeOf(code);
    return type == TableType::Text || type == TableType::IntArray || type == TableType::IntArrays;
}

// Least bytes a cell of `code` takes.
std::size_t MinimumWidth(std::uint8_t code) {
    return MinimumWidthOf(TableTypeOf(code));
}

// Whether all `n` bytes at `p` are ASCII, eight at a time.
inline bool AsciiOnly(const std::uint8_t* p, std::size_t n) {
    // ORing keeps any top bit that was set in any byte, so a single test at the end is enough:
    // 0x41 | 0xC3 is 0xC3, whose 0x80 bit survives the mask. Tail bytes land in the lowest byte of
    // `any`, which the mask covers too.
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= p[i];
    return (any & 0x8080808080808080ull) == 0;
}

// The cell kind of a type code, numbered as the alternatives of `Cell` (0 to 7).
std::uint8_t KindOf(std::uint8_t code) {
    return static_cast<std::uint8_t>(CellIndexOf(TableTypeOf(code)));
}

// A cursor over the input that checks each read before it happens, failing as `ByteArray`
// does: `IndexError` past the end, `ArgumentError` for a negative count.
struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    // Cannot wrap, because `pos` moves only after a check has shown that the bytes are there.
    std::size_t remaining() const { return size - pos; }

    void Need(std::size_t n) const {
        // Comparing with what remains, rather than testing `pos + n` against `size`, keeps a huge
        // `n` from overflowing the sum.
        if (n > remaining()) [[unlikely]]
            PastTheEnd(n);
    }
    // A count of `unit`-byte items (`unit` 0, 1 or 4) that must all lie within the input.
    std::size_t Count(std::size_t unit, const char* what = "length") {
        // Must come first: it makes the `remaining() - 4` below safe from wrapping.
        Need(4);
        const std::int32_t count = LoadLittleEndian<std::int32_t>(data + pos);
        const auto n = static_cast<std::size_t>(static_cast<std::uint32_t>(count));
        // With `unit` 4 and 14 bytes left, a count of 3 needs 12 bytes but only 10 follow the
        // count, so it fails. With `unit` 0 only the sign is tested, and the caller has to bound
        // the number itself.
        if (count < 0 || n * unit > remaining() - 4) [[unlikely]]
            BadCount(count, unit, what);
        // Advances only after the checks, so the error messages give the position of the count
        // itself.
        pos += 4;
        return n;
    }

    [[noreturn, gnu::noinline]] void PastTheEnd(std::size_t n) const {
        throw Engine::IndexError("data table: reading " + std::to_string(n) +
                                 " bytes at position " + std::to_string(pos) +
                                 " runs past the end of " + std::to_string(size) + " bytes");
    }
    [[noreturn, gnu::noinline]] void BadCount(std::int32_t count, std::size_t unit,
                                              const char* what) const {
        if (count < 0) {
            throw Engine::ArgumentError("data table: negative " + std::string(what) + " " +
                                        std::to_string(count) + " at position " +
                                        std::to_string(pos));
        }
        throw Engine::IndexError("data table: " + std::string(what) + " " + std::to_string(count) +
                                 " at position " + std::to_string(pos) + " needs " +
                                 std::to_string(static_cast<std::size_t>(count) * unit) +
                                 " bytes, " + std::to_string(remaining() - 4) + " remain");
    }
};

// The per-row layout: runs of fixed-width cells between the variable ones, so the checking
// pass steps over fixed cells a run at a time.
struct Segment {
    // Total bytes of the fixed cells since the previous variable cell, or since the start of the
    // row.
    std::size_t fixedBefore;
    std::uint8_t code;  // a variable code, or 0 for the trailing run
};

// Sizes of the regions, measured by the checking pass.
struct Sizes {
    // `lists` counts inner arrays and `ints` counts integers, both in elements, while `text`
    // counts bytes as they will be stored.
    std::uint64_t lists = 0;
    std::uint64_t ints = 0;
    std::uint64_t text = 0;
    bool allTextValid = true;
};

// Steps through the rows in the order `CellWriter::Rows` will, leaving `in` after the last row.
// The counts it accepts are read again there without checks, so a change to how a cell is encoded
// has to be made in both.
void Measure(Cursor& in, const std::vector<Segment>& plan, std::size_t rows, Sizes& sizes) {
    for (std::size_t r = 0; r < rows; ++r) {
        for (const Segment& s : plan) {
            // One check covers the whole run: for column codes 1, 3, 5 the segment is {5, 5}, so 5
            // bytes are checked and skipped before the text length is read.
            in.Need(s.fixedBefore);
            in.pos += s.fixedBefore;
            switch (s.code) {
                case 5: {
                    const std::size_t length = in.Count(1);
                    std::span<const std::uint8_t> bytes(in.data + in.pos, length);
                    // The ASCII scan settles the common case cheaply; full validation runs only
                    // when some byte has its top bit set.
                    if (AsciiOnly(bytes.data(), length) || Engine::Text::IsValidUtf8(bytes)) {
                        sizes.text += length;
                    } else {
                        sizes.allTextValid = false;
                        // Counts the repaired size, since a replacement can be longer than what it
                        // replaces: one stray byte becomes the three bytes of U+FFFD. The text
                        // region can therefore be larger than the text in the input.
                        sizes.text += Engine::Text::SanitizeUtf8(bytes).size();
                    }
                    in.pos += length;
                    break;
                }
                case 31: {
                    const std::size_t count = in.Count(4);
                    sizes.ints += count;
                    in.pos += count * 4;
                    break;
                }
                case 32: {
                    // Each inner array takes at least its own 4-byte count, so a unit of 4 bounds
                    // the loop below by the input's size before it starts.
                    const std::size_t arrays = in.Count(4);
                    sizes.lists += arrays;
                    for (std::size_t a = 0; a < arrays; ++a) {
                        const std::size_t count = in.Count(4);
                        sizes.ints += count;
                        in.pos += count * 4;
                    }
                    break;
                }
                // The trailing run has code 0, and its bytes were already skipped above.
                default:
                    break;
            }
        }
    }
}

// Most cells are short: copies of up to this many bytes are made as one fixed-size move where
// both sides have the room, which the compiler keeps inline.
constexpr std::size_t kShortCopy = 16;

// Copies `n` bytes from `src` to `dst`; `srcRoom` and `dstRoom` are the bytes that may be read
// and written there.
inline void CopyBytes(void* dst, const void* src, std::size_t n, std::size_t dstRoom,
                      std::size_t srcRoom) {
    // Moves 16 bytes even when `n` is smaller. The surplus stays within `dstRoom`, and since
    // regions are filled front to back, later items overwrite it. Writing items out of order would
    // let the surplus destroy finished data.
    if (n <= kShortCopy && dstRoom >= kShortCopy && srcRoom >= kShortCopy) {
        std::memcpy(dst, src, kShortCopy);
    } else if (n) {
        // Near the end of either buffer only the exact length is copied, and nothing at all when
        // `n` is 0.
        std::memcpy(dst, src, n);
    }
}

// Copies `count` little-endian integers from `p` to `out` (rooms as for `CopyBytes`).
void CopyInts(const std::uint8_t* p, std::size_t count, std::int32_t* out, std::size_t outRoom,
              std::size_t srcRoom) {
    // On a little-endian host the stored bytes already have the layout of the integers, so they
    // are copied whole. `outRoom` is in bytes, not elements.
    if constexpr (std::endian::native == std::endian::little) {
        CopyBytes(out, p, count * 4, outRoom, srcRoom);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = LoadLittleEndian<std::int32_t>(p + 4 * i);
    }
}

std::size_t Align8(std::size_t n) {
    // Rounds up to a multiple of 8: 13 gives 20 & ~7 = 16, while 16 gives 23 & ~7 = 16 and stays
    // as it is.
    return (n + 7) & ~std::size_t{7};
}

}  // namespace

std::size_t DatabaseTable::CellView::index() const {
    return KindOf(_code);
}

std::int64_t DatabaseTable::CellView::Integer() const {
    // The cast picks the low bits of the word at the cell's own width and widens them again, so
    // code 1 stays unsigned and codes 2 to 4 keep their sign.
    switch (_code) {
        case 1:
            return static_cast<std::uint8_t>(_word);
        case 2:
            return static_cast<std::int16_t>(_word);
        case 3:
            return static_cast<std::int32_t>(_word);
        case 4:
            return static_cast<std::int64_t>(_word);
        default:
            return 0;
    }
}

std::string_view DatabaseTable::CellView::Text() const {
    if (_code != 5) return {};
    const char* text = reinterpret_cast<const char*>(_grid->Bytes() + _grid->_text);
    // The high half is the offset and the low half the length: 0x0000000A00000003 means 3 bytes
    // starting at byte 10 of the text region. The view points into the grid's block and is not
    // null-terminated.
    return {text + (_word >> 32), static_cast<std::size_t>(_word & kLow)};
}

std::span<const std::int32_t> DatabaseTable::CellView::Ints() const {
    if (_code != 31) return {};
    // `_ints` is a byte offset into the block, but the offset in the word counts integers, so it
    // is added only after the cast.
    const auto* ints = reinterpret_cast<const std::int32_t*>(_grid->Bytes() + _grid->_ints);
    return {ints + (_word >> 32), static_cast<std::size_t>(_word & kLow)};
}

std::size_t DatabaseTable::CellView::ArrayCount() const {
    return _code == 32 ? static_cast<std::size_t>(_word & kLow) : 0;
}

std::span<const std::int32_t> DatabaseTable::CellView::Array(std::size_t i) const {
    // Also covers cells of other codes, whose `ArrayCount()` is 0.
    if (i >= ArrayCount()) return {};
    // Two lookups are needed: the cell word gives the first entry in the lists region, and entry
    // `i` is itself a packed word locating the integers.
    const auto* lists = reinterpret_cast<const std::uint64_t*>(_grid->Bytes() + _grid->_lists);
    const std::uint64_t list = lists[(_word >> 32) + i];
    const auto* ints = reinterpret_cast<const std::int32_t*>(_grid->Bytes() + _grid->_ints);
    return {ints + (list >> 32), static_cast<std::size_t>(list & kLow)};
}

DatabaseTable::Cell DatabaseTable::CellView::ToCell() const {
    // The casts choose the alternative of the variant, so a 16-bit cell yields an `int16_t` and
    // not the 64-bit value that `Integer()` returns.
    switch (_code) {
        case 1:
            return static_cast<std::uint8_t>(Integer());
        case 2:
            return static_cast<std::int16_t>(Integer());
        case 3:
            return static_cast<std::int32_t>(Integer());
        case 4:
            return Integer();
        case 5:
            return std::string(Text());
        case 31: {
            auto ints = Ints();
            return std::vector<std::int32_t>(ints.begin(), ints.end());
        }
        case 32: {
            std::vector<std::vector<std::int32_t>> out(ArrayCount());
            for (std::size_t i = 0; i < out.size(); ++i) {
                auto ints = Array(i);
                out[i].assign(ints.begin(), ints.end());
            }
            return out;
        }
        default:
            return std::monostate{};
    }
}

std::size_t DatabaseTable::RowView::size() const {
    return _grid->_columns;
}

DatabaseTable::CellView DatabaseTable::RowView::operator[](std::size_t column) const {
    // Unchecked: `column` must be below `size()` and the row below the grid's row count.
    return CellView(_grid, _grid->Code(column), _grid->Word(_row, column));
}

DatabaseTable::Row DatabaseTable::RowView::ToRow() const {
    Row row;
    row.reserve(size());
    for (std::size_t c = 0; c < size(); ++c)
        row.push_back((*this)[c].ToCell());
    return row;
}

// Region and element offsets are relative to the block, so they can be copied unchanged and remain
// right for the new block.
DatabaseTable::Grid::Grid(const Grid& other)
    : _rows(other._rows),
      _columns(other._columns),
      _words(other._words),
      _cells(other._cells),
      _lists(other._lists),
      _ints(other._ints),
      _text(other._text) {
    // A grid without storage has no block to copy.
    if (_words) {
        _block = std::make_unique_for_overwrite<std::uint64_t[]>(_words);
        std::memcpy(_block.get(), other._block.get(), _words * 8);
    }
}

DatabaseTable::Grid& DatabaseTable::Grid::operator=(const Grid& other) {
    // The copy is completed first and then moved in, so a failed allocation leaves this grid as it
    // was. The temporary selects the move assignment, which keeps this operator from calling
    // itself.
    if (this != &other) *this = Grid(other);
    return *this;
}

DatabaseTable::Rows DatabaseTable::Grid::ToRows() const {
    Rows rows;
    rows.reserve(_rows);
    for (RowView row : *this)
        rows.push_back(row.ToRow());
    return rows;
}

DatabaseTable::DatabaseTable() : Engine::Object("DatabaseTable") {}

namespace {

// The column type codes and the per-row layout they make.
struct ColumnPlan {
    // Points into the input, so the plan is usable only while those bytes live; `FromBinary`
    // copies the codes into the grid.
    const std::uint8_t* codes = nullptr;
    std::size_t columns = 0;
    std::size_t rowWidth = 0;  // the fewest bytes a row takes
    std::vector<Segment> segments;
};

ColumnPlan ReadColumns(Cursor& in) {
    ColumnPlan plan;
    // A unit of 0 checks only the sign here; the test below holds the number against the input at
    // one byte per type code.
    plan.columns = in.Count(0, "column count");
    if (plan.columns > in.remaining()) {
        throw Engine::IndexError("data table: " + std::to_string(plan.columns) +
                                 " column types announced, " + std::to_string(in.remaining()) +
                                 " bytes remain");
    }
    plan.codes = in.data + in.pos;
    in.pos += plan.columns;
    std::size_t run = 0;
    for (std::size_t c = 0; c < plan.columns; ++c) {
        const std::uint8_t code = plan.codes[c];
        plan.rowWidth += MinimumWidth(code);
        // Codes 3, 1, 5, 2 give the segments {5, 5} and {2, 0}: 4 + 1 fixed bytes before the text,
        // then a trailing run of 2.
        if (IsVariable(code)) {
            plan.segments.push_back({run, code});
            run = 0;
        } else {
            run += FixedWidth(code);
        }
    }
    // The trailing run must be recorded or its bytes would go unchecked. When no column takes
    // bytes, a single {0, 0} segment keeps the plan from being empty.
    if (run > 0 || plan.segments.empty()) plan.segments.push_back({run, 0});
    return plan;
}

// Refuses a row count the input cannot hold, and one that would make more cells without bytes
// than the limit allows.
void CheckRowCount(const ColumnPlan& plan, std::size_t rows, std::size_t remaining,
                   std::size_t inputSize) {
    if (plan.rowWidth > 0) {
        // Dividing avoids an overflow in `rows * rowWidth`. With 100 bytes left and rows of at
        // least 11, up to 9 rows pass. It is only a lower bound on the need; `Measure` checks the
        // real lengths.
        if (rows > remaining / plan.rowWidth) {
            throw Engine::IndexError("data table: " + std::to_string(rows) + " rows of " +
                                     std::to_string(plan.rowWidth) + " or more bytes announced, " +
                                     std::to_string(remaining) + " bytes remain");
        }
        // Cells of codes that hold none take no bytes either: their number is bounded by the
        // input's size (or the limit for rows without bytes, when that is larger).
        std::size_t empty = 0;
        // Adds 1 for each column whose cells take no bytes. Such cells still cost an 8-byte word
        // each in the grid, so the row width alone does not bound the memory.
        for (std::size_t c = 0; c < plan.columns; ++c)
            empty += MinimumWidth(plan.codes[c]) == 0;
        const std::uint64_t limit =
            std::max<std::uint64_t>(DatabaseTable::kMaxCellsWithoutBytes, inputSize);
        if (static_cast<std::uint64_t>(rows) * empty > limit) {
            throw Engine::ArgumentError("data table: " + std::to_string(rows) + " rows of " +
                                        std::to_string(empty) +
                                        " cells that take no bytes exceed the limit of " +
                                        std::to_string(limit) + " cells");
        }
    } else if (static_cast<std::uint64_t>(rows) * std::max<std::uint64_t>(plan.columns, 1) >
               DatabaseTable::kMaxCellsWithoutBytes) {
        // Reached when rows take no bytes, so the input says nothing about their number. Counting
        // at least one cell per row also bounds a table with no columns, whose rows would
        // otherwise multiply to 0.
        throw Engine::ArgumentError(
            "data table: " + std::to_string(rows) + " rows of " + std::to_string(plan.columns) +
            " cells that take no bytes exceed the limit of " +
            std::to_string(DatabaseTable::kMaxCellsWithoutBytes) + " cells");
    }
}

// Fills the grid's cells, arrays and texts from rows whose every count the checking pass
// already held against the input: the bytes are known to be there.
struct CellWriter {
    // The next cell word to fill; it moves forward by one for each cell.
    std::uint64_t* cell;
    std::uint64_t* lists;
    std::int32_t* ints;
    char* text;
    // Both rooms are whole region sizes in bytes, whereas `intsUsed` counts integers and has to be
    // multiplied by 4 before it is subtracted.
    std::size_t intsRoom;
    std::size_t textRoom;
    bool allTextValid;
    const std::uint8_t* p;
    const std::uint8_t* end;
    // How much of each region is filled, which is also the offset given to the next item stored
    // there.
    std::uint64_t listsUsed = 0, intsUsed = 0, textUsed = 0;

    std::uint32_t Count() {
        auto n = static_cast<std::uint32_t>(LoadLittleEndian<std::int32_t>(p));
        p += 4;
        return n;
    }

    template <class T>
    std::uint64_t Integer() {
        // Widening through `int64_t` extends the sign: a 16-bit -2 is stored as
        // 0xFFFFFFFFFFFFFFFE.
        const auto value = static_cast<std::uint64_t>(std::int64_t{LoadLittleEndian<T>(p)});
        p += sizeof(T);
        return value;
    }

    std::uint64_t Text() {
        const std::uint32_t length = Count();
        std::span<const std::uint8_t> source(p, length);
        std::size_t stored = length;
        // If `Measure` found every text valid, no text is validated again. One invalid text
        // anywhere makes this pass test each of them.
        if (allTextValid || Engine::Text::IsValidUtf8(source)) {
            CopyBytes(text + textUsed, p, length, textRoom - textUsed,
                      static_cast<std::size_t>(end - p));
        } else {
            // Repairs the same bytes `Measure` repaired, so the result has the size already
            // reserved for it.
            std::string decoded = Engine::Text::SanitizeUtf8(source);
            stored = decoded.size();
            std::memcpy(text + textUsed, decoded.data(), stored);
        }
        // Shift binds tighter than `|`: offset 10 and length 3 give 0xA00000003. Both halves fit
        // in 32 bits because `FromBinary` refuses larger totals beforehand.
        const std::uint64_t word = textUsed << 32 | stored;
        textUsed += stored;
        p += length;
        return word;
    }

    // Serves both integer-array cells and the inner arrays of `Arrays`; the returned word goes
    // into the cell or the lists region accordingly.
    std::uint64_t Ints() {
        const std::uint32_t n = Count();
        CopyInts(p, n, ints + intsUsed, intsRoom - intsUsed * 4, static_cast<std::size_t>(end - p));
        const std::uint64_t word = intsUsed << 32 | n;
        intsUsed += n;
        p += std::size_t{n} * 4;
        return word;
    }

    std::uint64_t Arrays() {
        const std::uint32_t arrays = Count();
        // Built before the loop, which advances `listsUsed`. With 4 entries used and 3 arrays to
        // read, the word holds offset 4 and length 3, and entries 4 to 6 are filled.
        const std::uint64_t word = listsUsed << 32 | arrays;
        for (std::uint32_t a = 0; a < arrays; ++a)
            lists[listsUsed++] = Ints();
        return word;
    }

    std::uint64_t Cell(std::uint8_t kind) {
        // The mask limits the switch to the values 0 to 7, all of which are handled.
        switch (kind & 7) {
            case 1: {
                const std::uint64_t value = *p;
                p += 1;
                return value;
            }
            case 2:
                return Integer<std::int16_t>();
            case 3:
                return Integer<std::int32_t>();
            case 4: {
                const std::uint64_t value = LoadLittleEndian<std::uint64_t>(p);
                p += 8;
                return value;
            }
            case 5:
                return Text();
            case 6:
                return Ints();
            case 7:
                return Arrays();
            // Kind 0 consumes no input but still yields a word, so every row keeps one word per
            // column.
            default:
                return 0;
        }
    }

    void Rows(const std::vector<std::uint8_t>& kinds, std::size_t rows) {
        // Row by row, column by column: the order in which `Grid::Word` computes its index.
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::uint8_t kind : kinds)
                *cell++ = Cell(kind);
        }
    }
};

}  // namespace

DatabaseTable& DatabaseTable::FromBinary(std::span<const std::uint8_t> bytes) {
    // Returns before anything is decoded, so `values` keeps an earlier table if there was one.
    if (bytes.empty()) return *this;
    Cursor in{bytes.data(), bytes.size()};
    const ColumnPlan plan = ReadColumns(in);
    const std::size_t columns = plan.columns;
    const std::size_t rows = in.Count(0, "row count");
    // Has to precede `Measure`, whose loop runs `rows` times even when the rows take no bytes.
    CheckRowCount(plan, rows, in.remaining(), bytes.size());

    // First pass: check every count against the bytes and measure the regions.
    const std::size_t rowsStart = in.pos;
    Sizes sizes;
    Measure(in, plan.segments, rows, sizes);
    // Offsets and lengths are packed into 32 bits each, so the totals must fit before any word is
    // built.
    if (sizes.lists > kLow || sizes.ints > kLow || sizes.text > kLow)
        throw Engine::OverflowError("data table: its texts or arrays pass 4 Gi elements");

    // One block for the whole grid.
    Grid grid;
    grid._rows = rows;
    grid._columns = columns;
    // The codes sit at offset 0, padded so that the words after them are 8-byte aligned. For 3
    // columns, 2 rows, 1 inner array, 5 integers and 7 text bytes, the cells start at 8, lists at
    // 56, integers at 64 and text at 84; the total of 91 rounds up to 96 bytes, or 12 words.
    grid._cells = Align8(columns);
    grid._lists = grid._cells + rows * columns * 8;
    grid._ints = grid._lists + static_cast<std::size_t>(sizes.lists) * 8;
    grid._text = grid._ints + static_cast<std::size_t>(sizes.ints) * 4;
    const std::size_t total = grid._text + static_cast<std::size_t>(sizes.text);
    // The memory starts uninitialised; the copy of the codes and the second pass fill every
    // region, leaving only padding unset.
    grid._block = std::make_unique_for_overwrite<std::uint64_t[]>(Align8(total) / 8);
    grid._words = Align8(total) / 8;
    auto* base = reinterpret_cast<std::uint8_t*>(grid._block.get());
    if (columns) std::memcpy(base, plan.codes, columns);

    // Second pass: fill the block.
    CellWriter writer{reinterpret_cast<std::uint64_t*>(base + grid._cells),
                      reinterpret_cast<std::uint64_t*>(base + grid._lists),
                      reinterpret_cast<std::int32_t*>(base + grid._ints),
                      reinterpret_cast<char*>(base + grid._text),
                      static_cast<std::size_t>(sizes.ints) * 4,
                      static_cast<std::size_t>(sizes.text),
                      sizes.allTextValid,
                      bytes.data() + rowsStart,
                      bytes.data() + bytes.size()};
    // Each code is translated once per column here rather than once per cell in the writer's loop.
    std::vector<std::uint8_t> kinds(columns);
    for (std::size_t c = 0; c < columns; ++c)
        kinds[c] = KindOf(plan.codes[c]);
    writer.Rows(kinds, rows);
    // Comes last so that a failure in any earlier step leaves `values` untouched. Views taken from
    // a previous grid in `values` must not be used after this.
    values = std::move(grid);
    return *this;
}

Database::Database() : Engine::Object("Database") {}

}  // namespace Corvane::External
