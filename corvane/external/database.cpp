#include "corvane/external/database.h"

#include <algorithm>
#include <string>
#include <utility>

#include "corvane/external/byte_array.h"
#include "platform/engine/errors.h"

namespace Corvane::External {

namespace {

DatabaseTable::Cell ReadCell(ByteArray& reader, TableType type) {
    switch (type) {
        case TableType::Byte:
            return reader.ReadByte();
        case TableType::Short:
            return reader.ReadShort();
        case TableType::Int:
            return reader.ReadInt();
        case TableType::Long:
            return reader.ReadLong();
        case TableType::Text:
            return reader.ReadString();
        case TableType::IntArray:
            return reader.ReadIntArray();
        case TableType::IntArrays:
            return reader.ReadIntArray2();
    }
    return std::monostate{};
}

std::int32_t ReadCount(ByteArray& reader, const char* what) {
    const std::size_t at = reader.position();
    std::int32_t count = reader.ReadInt();
    if (count < 0) {
        throw Engine::ArgumentError(std::string("data table: negative ") + what + " " +
                                    std::to_string(count) + " at position " + std::to_string(at));
    }
    return count;
}

}  // namespace

DatabaseTable::DatabaseTable() : Engine::Object("DatabaseTable") {}

DatabaseTable& DatabaseTable::FromBinary(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return *this;
    ByteArray reader(bytes);

    const std::int32_t columnCount = ReadCount(reader, "column count");
    if (static_cast<std::size_t>(columnCount) > reader.remaining()) {
        throw Engine::IndexError("data table: " + std::to_string(columnCount) +
                                 " column types announced, " + std::to_string(reader.remaining()) +
                                 " bytes remain");
    }
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(columnCount));
    std::size_t rowWidth = 0;
    for (auto& code : codes) {
        code = reader.ReadByte();
        rowWidth += MinimumWidthOf(TableTypeOf(code));
    }

    const std::int32_t rowCount = ReadCount(reader, "row count");
    const auto rows = static_cast<std::size_t>(rowCount);
    if (rowWidth > 0) {
        if (rows > reader.remaining() / rowWidth) {
            throw Engine::IndexError("data table: " + std::to_string(rowCount) + " rows of " +
                                     std::to_string(rowWidth) + " or more bytes announced, " +
                                     std::to_string(reader.remaining()) + " bytes remain");
        }
    } else if (static_cast<std::uint64_t>(rows) * std::max<std::uint64_t>(codes.size(), 1) >
               kMaxCellsWithoutBytes) {
        throw Engine::ArgumentError("data table: " + std::to_string(rowCount) + " rows of " +
                                    std::to_string(codes.size()) +
                                    " cells that take no bytes exceed the limit of " +
                                    std::to_string(kMaxCellsWithoutBytes) + " cells");
    }

    Grid grid;
    grid.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        Row& row = grid.emplace_back();
        row.reserve(codes.size());
        for (std::uint8_t code : codes)
            row.push_back(ReadCell(reader, TableTypeOf(code)));
    }
    values = std::move(grid);
    return *this;
}

Database::Database() : Engine::Object("Database") {}

}  // namespace Corvane::External
