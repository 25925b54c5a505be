// The table writer: cells from texts, and the rows it refuses.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "corvane/external/database.h"
#include "corvane/pack/database_writer.h"
#include "platform/engine/errors.h"

namespace {

using Corvane::External::DatabaseTable;
using Corvane::External::DatabaseWriter;
using Corvane::External::TableCell;
using Ints = std::vector<std::int32_t>;
using Ints2 = std::vector<std::vector<std::int32_t>>;

// Parses each text by its column's code, writes the rows, decodes them again and compares typed
// cells, so a value stored at the wrong width fails even if its number is right.
TEST(DatabaseWriterTest, CellsParsedFromTextRoundTripThroughTheDecoder) {
    const std::vector<std::uint8_t> codes = {1, 2, 3, 4, 5, 31, 32, 7};
    DatabaseWriter writer(codes);
    // The first row holds lower limits and loose spelling: " +12 " is 12, and spaces inside arrays
    // are skipped. In the second, empty text gives an empty string or array, and none for code 7.
    const std::vector<std::vector<std::string>> csv = {
        {"255", "-32768", " +12 ", "-9223372036854775808", "a, \"b\"", "[1, -2,3]",
         "[[1], [], [2, 3]]", ""},
        {"0", "32767", "2147483647", "9223372036854775807", "", "", "", ""},
    };
    for (const auto& line : csv) {
        std::vector<TableCell> row;
        for (std::size_t c = 0; c < codes.size(); ++c)
            row.push_back(DatabaseWriter::ParseCell(codes[c], line[c]));
        writer.AddRow(std::move(row));
    }
    DatabaseTable table;
    // The encoded bytes are a temporary that ends with this statement, so the comparison below
    // relies on the table owning its cells.
    table.FromBinary(writer.ToBytes());
    ASSERT_TRUE(table.values);
    const DatabaseTable::Rows expected = {
        {std::uint8_t{255}, std::int16_t{-32768}, std::int32_t{12},
         std::numeric_limits<std::int64_t>::min(), std::string("a, \"b\""), Ints{1, -2, 3},
         Ints2{{1}, {}, {2, 3}}, std::monostate{}},
        {std::uint8_t{0}, std::int16_t{32767}, std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::int64_t>::max(), std::string(), Ints{}, Ints2{},
         std::monostate{}},
    };
    EXPECT_EQ(table.values->ToRows(), expected);
}

TEST(DatabaseWriterTest, BadTextsAndMismatchedRowsAreRefused) {
    struct Case {
        std::uint8_t code;
        const char* text;
    };
    // Numbers just outside their column's range, such as 256 for a byte, must be refused rather
    // than wrapped. Empty text is no number, arrays need the right nesting and nothing after the
    // bracket, and code 9 does not accept "x".
    for (const Case& c : std::vector<Case>{{1, "256"},
                                           {1, "-1"},
                                           {2, "40000"},
                                           {3, "2147483648"},
                                           {4, "9223372036854775808"},
                                           {3, "12a"},
                                           {3, ""},
                                           {3, "1.5"},
                                           {31, "[1,]"},
                                           {31, "1, 2"},
                                           {31, "[1] x"},
                                           {31, "[[1]]"},
                                           {32, "[1]"},
                                           {32, "[[1]"},
                                           {9, "x"}}) {
        // The code is cast to int because a stream would print a uint8_t as a character.
        EXPECT_THROW(DatabaseWriter::ParseCell(c.code, c.text), Engine::FormatError)
            << int(c.code) << " " << c.text;
    }
    DatabaseWriter writer({3, 5});
    // In turn: a cell too few, a 64-bit value in a 32-bit column, and none in a text column.
    // Values are not converted to fit, and a refused row adds nothing to the count.
    EXPECT_THROW(writer.AddRow({std::int32_t{1}}), Engine::ArgumentError);
    EXPECT_THROW(writer.AddRow({std::int64_t{1}, std::string()}), Engine::ArgumentError);
    EXPECT_THROW(writer.AddRow({std::int32_t{1}, std::monostate{}}), Engine::ArgumentError);
    EXPECT_EQ(writer.rowCount(), 0u);
}

}  // namespace
