/*
 * Turns table sources into the bytes a DatabaseWriter produces. EncodeTable picks the JSON or the
 * CSV reader by the path's suffix. Both gather the column type codes first, create the writer from
 * them, then parse each cell by its column's code and add the table row by row. Faults reach the
 * caller as PackErrors whose message starts with the path.
 */
#include "corvane/pack/detail/tables.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include "corvane/pack/database_writer.h"
#include "corvane/pack/detail/csv.h"
#include "corvane/pack/detail/json_text.h"
#include "corvane/pack/pack.h"

namespace Corvane::Pack::detail {

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kJsonTableSuffix = ".table.json";
constexpr std::string_view kCsvTableSuffix = ".table.csv";

std::vector<std::uint8_t> EncodeJsonTable(const std::vector<std::uint8_t>& text,
                                          const std::string& shown) {
    auto doc = detail::ParseJsonBytes(text, shown);
    std::vector<std::uint8_t> codes;
    // A missing "columns" or "rows" makes at() throw a JSON exception, which EncodeTable turns
    // into a "not a data table" error.
    for (const auto& c : doc.at("columns"))
        codes.push_back(c.get<std::uint8_t>());
    External::DatabaseWriter writer(codes);
    for (const auto& row : doc.at("rows")) {
        // This has to come before the cell loop, which walks the row and the codes with one index.
        if (!row.is_array() || row.size() != codes.size())
            throw PackError(shown + ": every row needs one cell per column");
        std::vector<External::TableCell> cells;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const auto& cell = row[i];
            // ParseCell takes text, so a string goes in without its quotes, null becomes an empty
            // text and other values use their JSON form: 12 gives "12", true gives "true".
            std::string cellText = cell.is_string() ? cell.get<std::string>()
                                   : cell.is_null() ? std::string()
                                                    : cell.dump();
            cells.push_back(External::DatabaseWriter::ParseCell(codes[i], cellText));
        }
        writer.AddRow(std::move(cells));
    }
    return writer.ToBytes();
}

std::vector<std::uint8_t> EncodeCsvTable(const std::vector<std::uint8_t>& text,
                                         const std::string& shown) {
    auto records = detail::ReadCsv({reinterpret_cast<const char*>(text.data()), text.size()});
    if (records.empty()) throw PackError(shown + ": the first record must give the column types");
    std::vector<std::uint8_t> codes;
    for (const auto& field : records[0]) {
        try {
            // A type code is written like a cell of a byte column.
            constexpr auto kCode = static_cast<std::uint8_t>(External::TableType::Byte);
            codes.push_back(
                std::get<std::uint8_t>(External::DatabaseWriter::ParseCell(kCode, field)));
        } catch (const std::exception&) {
            throw PackError(shown + ": \"" + field +
                            "\" in the first record is not a column type code");
        }
    }
    External::DatabaseWriter writer(codes);
    // Record 0 held the types, so r numbers the data rows from 1, and the column is shown as i +
    // 1: a bad second cell in the first data row reads "row 1, column 2". A file with only the
    // type record gives a table without rows.
    for (std::size_t r = 1; r < records.size(); ++r) {
        const auto& record = records[r];
        if (record.size() != codes.size())
            throw PackError(shown + ": row " + std::to_string(r) + " has " +
                            std::to_string(record.size()) + " cells, the table has " +
                            std::to_string(codes.size()) + " columns");
        std::vector<External::TableCell> cells;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            try {
                cells.push_back(External::DatabaseWriter::ParseCell(codes[i], record[i]));
            } catch (const std::exception& e) {
                throw PackError(shown + ": row " + std::to_string(r) + ", column " +
                                std::to_string(i + 1) + ": " + e.what());
            }
        }
        writer.AddRow(std::move(cells));
    }
    return writer.ToBytes();
}

}  // namespace

bool IsTableSource(const std::string& path) {
    return (path.ends_with(kJsonTableSuffix) && path.size() > kJsonTableSuffix.size()) ||
           (path.ends_with(kCsvTableSuffix) && path.size() > kCsvTableSuffix.size());
}

std::optional<std::vector<std::uint8_t>> EncodeTable(const std::string& path,
                                                     const std::vector<std::uint8_t>& text) {
    // No value means that the path is not a table source; a table that fails to encode throws
    // instead.
    if (!IsTableSource(path)) return std::nullopt;
    const bool json = path.ends_with(kJsonTableSuffix);
    try {
        return json ? EncodeJsonTable(text, path) : EncodeCsvTable(text, path);
    } catch (const PackError& e) {
        // The readers' own messages already begin with the path, while a PackError from deeper
        // down may not; the test keeps the path from appearing twice.
        if (std::string_view(e.what()).starts_with(path)) throw;
        throw PackError(path + ": " + e.what());
    } catch (const std::exception& e) {
        throw PackError(path + ": not a data table: " + e.what());
    }
}

}  // namespace Corvane::Pack::detail
