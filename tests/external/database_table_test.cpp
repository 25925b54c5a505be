// Decoding of data tables: the cell encodings, the format's own oddities and the checks that
// keep damaged tables from reading or reserving past their bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "corvane/external/byte_array.h"
#include "corvane/external/database.h"
#include "corvane/pack/database_writer.h"
#include "platform/engine/errors.h"

namespace {

using Corvane::External::ByteArray;
using Corvane::External::DatabaseTable;
using Corvane::External::DatabaseWriter;
using Bytes = std::vector<std::uint8_t>;
using Cell = DatabaseTable::Cell;
using Ints = std::vector<std::int32_t>;
using Ints2 = std::vector<std::vector<std::int32_t>>;

// Little-endian writers for hand-made tables.
void Int(Bytes& out, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
Bytes Header(std::vector<std::uint8_t> codes, std::int32_t rows) {
    Bytes out;
    out.reserve(codes.size() + 8);
    Int(out, static_cast<std::int32_t>(codes.size()));
    for (std::uint8_t code : codes)
        out.push_back(code);
    Int(out, rows);
    return out;
}

TEST(DatabaseTableTest, EveryCodeDecodesAtItsOwnWidth) {
    // The two-column example: an integer and a text, byte for byte.
    Bytes bytes = {0x02, 0, 0, 0, 0x03, 0x05, 0x01, 0, 0,   0,
                   0x2A, 0, 0, 0, 0x02, 0,    0,    0, 'h', 'i'};
    DatabaseTable table;
    EXPECT_EQ(&table.FromBinary(bytes), &table);
    ASSERT_TRUE(table.values);
    EXPECT_EQ(table.values->ToRows(), (DatabaseTable::Rows{{std::int32_t{42}, std::string("hi")}}));

    DatabaseWriter writer({1, 2, 3, 4, 5, 31, 32});
    writer.AddRow({std::uint8_t{255}, std::int16_t{-2}, std::int32_t{-3},
                   std::numeric_limits<std::int64_t>::min(), std::string("€ text"), Ints{1, -1},
                   Ints2{{}, {7}}});
    writer.AddRow({std::uint8_t{0}, std::int16_t{32767}, std::numeric_limits<std::int32_t>::max(),
                   std::int64_t{1} << 40, std::string(), Ints{}, Ints2{}});
    const Bytes encoded = writer.ToBytes();
    table.FromBinary(encoded);
    ASSERT_EQ(table.values->size(), 2u);
    const auto row = (*table.values)[0].ToRow();
    // Each cell holds the alternative of its width.
    EXPECT_EQ(std::get<std::uint8_t>(row[0]), 255);
    EXPECT_EQ(std::get<std::int16_t>(row[1]), -2);
    EXPECT_EQ(std::get<std::int32_t>(row[2]), -3);
    EXPECT_EQ(std::get<std::int64_t>(row[3]), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(std::get<std::string>(row[4]), "€ text");
    EXPECT_EQ(std::get<Ints>(row[5]), (Ints{1, -1}));
    EXPECT_EQ(std::get<Ints2>(row[6]), (Ints2{{}, {7}}));
    // Length 0 is the empty text, never none; count 0 an empty array.
    EXPECT_EQ((*table.values)[1][4].ToCell(), Cell(std::string()));
    EXPECT_EQ((*table.values)[1][5].ToCell(), Cell(Ints{}));
    EXPECT_EQ((*table.values)[1][6].ToCell(), Cell(Ints2{}));

    // Trailing bytes are ignored.
    Bytes longer = encoded;
    longer.insert(longer.end(), {1, 2, 3});
    DatabaseTable other;
    other.FromBinary(longer);
    EXPECT_EQ(other.values, table.values);
}

TEST(DatabaseTableTest, ColumnlessRowsUnknownCodesAndEmptyInput) {
    DatabaseTable table;
    table.FromBinary({});
    EXPECT_FALSE(table.values);  // empty input: still none

    table.FromBinary(Header({}, 3));  // 8 bytes: three empty rows
    EXPECT_EQ(table.values->ToRows(), DatabaseTable::Rows(3));
    table.FromBinary({});
    EXPECT_EQ(table.values->size(), 3u);  // empty input leaves earlier values

    // An unknown code holds none and consumes nothing, so the next cell reads its bytes.
    Bytes bytes = Header({9, 3}, 2);
    Int(bytes, 5);
    Int(bytes, 6);
    table.FromBinary(bytes);
    EXPECT_EQ(table.values->ToRows(), (DatabaseTable::Rows{{std::monostate{}, std::int32_t{5}},
                                                           {std::monostate{}, std::int32_t{6}}}));

    // Invalid UTF-8 becomes U+FFFD per maximal ill-formed subsequence.
    auto replaced = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += "\xEF\xBF\xBD";
        return out;
    };
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"ok", "ok"},
             {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
             {"a\xFF"
              "b",
              "a" + replaced(1) + "b"},
             {"\xE2\x82", replaced(1)},  // a truncated 3-byte sequence
             {"\xE2\x82"
              "x",
              replaced(1) + "x"},
             {"\xC0\xAF", replaced(2)},          // overlong
             {"\xED\xA0\x80", replaced(3)},      // surrogate
             {"\xF4\x90\x80\x80", replaced(4)},  // above U+10FFFF
         }) {
        Bytes cell = Header({5}, 1);
        Int(cell, static_cast<std::int32_t>(c.in.size()));
        cell.insert(cell.end(), c.in.begin(), c.in.end());
        table.FromBinary(cell);
        EXPECT_EQ((*table.values)[0][0].ToCell(), Cell(c.out)) << c.in;
    }
}

TEST(DatabaseTableTest, DamagedTablesFailAndKeepTheEarlierValues) {
    auto text = [](std::int32_t length, std::string body) {
        Bytes b = Header({5}, 1);
        Int(b, length);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    auto array = [](std::uint8_t code, std::vector<std::int32_t> ints) {
        Bytes b = Header({code}, 1);
        for (auto v : ints)
            Int(b, v);
        return b;
    };
    Bytes columnsOnly;
    Int(columnsOnly, 2);
    struct Case {
        const char* name;
        Bytes bytes;
        bool negative;  // ArgumentError rather than IndexError
    };
    const std::vector<Case> cases = {
        {"short column count", {1, 0}, false},
        {"column types missing", columnsOnly, false},
        {"huge column count", Bytes{0xFF, 0xFF, 0xFF, 0x7F, 3}, false},
        {"negative column count", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, true},
        {"row count missing", Bytes{1, 0, 0, 0, 3, 1}, false},
        {"negative row count", Header({3}, -1), true},
        {"rows announced past the end", Header({3}, std::numeric_limits<std::int32_t>::max()),
         false},
        {"last cell cut",
         [] {
             Bytes b = Header({3, 4}, 1);
             Int(b, 1);
             b.push_back(0);
             return b;
         }(),
         false},
        {"text past the end", text(10, "short"), false},
        {"negative text length", text(-1, ""), true},
        {"array past the end", array(31, {3, 1, 2}), false},
        {"negative array count", array(31, {-5}), true},
        {"huge outer count", array(32, {std::numeric_limits<std::int32_t>::max()}), false},
        {"inner array past the end", array(32, {2, 1, 9, 1000}), false},
        {"negative inner count", array(32, {1, -1}), true},
        {"too many rows without bytes", Header({}, std::numeric_limits<std::int32_t>::max()), true},
        {"too many none cells", Header({9, 9, 9, 9}, 1 << 19), true},
        {"too many none cells beside a byte",
         [] {
             // 4 Ki none columns beside a one-byte column: 4 Gi cells from a table of 1 MiB.
             std::vector<std::uint8_t> codes(4096, 9);
             codes[0] = 1;
             Bytes b = Header(codes, 1 << 20);
             b.resize(b.size() + (1 << 20), 7);
             return b;
         }(),
         true},
    };
    for (const Case& c : cases) {
        DatabaseTable table;
        table.FromBinary(Header({}, 1));
        const auto before = table.values;
        if (c.negative)
            EXPECT_THROW(table.FromBinary(c.bytes), Engine::ArgumentError) << c.name;
        else
            EXPECT_THROW(table.FromBinary(c.bytes), Engine::IndexError) << c.name;
        EXPECT_EQ(table.values, before) << c.name;
    }
    // Rows without bytes below the limit decode.
    DatabaseTable table;
    table.FromBinary(Header({9, 9}, 1000));
    EXPECT_EQ(table.values->size(), 1000u);
    EXPECT_EQ(table.values->back().ToRow(), DatabaseTable::Row(2));
}

TEST(DatabaseTableTest, AFailedReadLeavesTheReaderWhereItWas) {
    Bytes bytes;
    Int(bytes, 2);  // an outer count of two arrays, of which only the first is whole
    Int(bytes, 1);
    Int(bytes, 7);
    Int(bytes, 5);
    ByteArray reader(bytes);
    EXPECT_THROW(reader.ReadIntArray2(), Engine::IndexError);
    EXPECT_EQ(reader.position(), 0u);
    EXPECT_EQ(reader.ReadInt(), 2);
    EXPECT_EQ(reader.ReadIntArray(), (Ints{7}));
    EXPECT_THROW(reader.ReadString(), Engine::IndexError);  // length 5, nothing follows
    EXPECT_EQ(reader.position(), 12u);
    EXPECT_THROW(reader.ReadLong(), Engine::IndexError);
    EXPECT_EQ(reader.ReadShort(), 5);
    EXPECT_EQ(reader.ReadByte(), 0);
    EXPECT_EQ(reader.remaining(), 1u);
}

TEST(DatabaseTableTest, TheGridOwnsItsCellsApartFromTheInput) {
    // Texts and arrays of every length around the short-copy width, a text that needs
    // replacement between valid ones (so later cells sit at shifted places), arrays of arrays.
    DatabaseWriter writer({5, 31, 32, 2});
    DatabaseTable::Rows expected;
    for (int r = 0; r < 40; ++r) {
        std::string text(static_cast<std::size_t>(r), static_cast<char>('a' + r % 26));
        if (r == 7) text = "x\xFFy";
        Ints ints(static_cast<std::size_t>(r % 9), r);
        Ints2 arrays{ints, {}, {r}};
        writer.AddRow({text, ints, arrays, static_cast<std::int16_t>(-r)});
        expected.push_back({r == 7 ? std::string("x\xEF\xBF\xBDy") : text, ints, arrays,
                            static_cast<std::int16_t>(-r)});
    }
    auto input = std::make_unique<Bytes>(writer.ToBytes());
    DatabaseTable table;
    table.FromBinary(*input);
    std::fill(input->begin(), input->end(), 0xEE);  // the views must not read the input
    input.reset();
    EXPECT_EQ(table.values->ToRows(), expected);
    EXPECT_EQ((*table.values)[39][0].Text(), std::string(39, 'a' + 39 % 26));
    EXPECT_EQ((*table.values)[8][2].Array(0).size(), 8u);

    // A copy stays whole after the original goes.
    auto copy = *table.values;
    table.values.reset();
    EXPECT_EQ(copy.ToRows(), expected);
}

}  // namespace
