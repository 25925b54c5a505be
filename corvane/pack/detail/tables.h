#pragma once
// Internal: the project's data-table sources and their binary form.
//
// A data table of the project becomes the binary table of the same name with ".bytes"
// ("Configs/items.table.json" or "Configs/items.table.csv" → "Configs/items.bytes"). Both forms
// give the column type codes of the table format first, then rows of cells:
//   JSON: {"columns": [3, 5, 31], "rows": [[1, "Sword", [2, 3]], ...]}
//   CSV:  a first record of type codes ("3,5,31"), then one record per row ("1,Sword,\"[2, 3]\"")

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Corvane::Pack::detail {

/// Whether the content path names a table source (".table.json" or ".table.csv").
bool IsTableSource(const std::string& path);

/// The binary table made from the source `text` at the content path `path`, or none when the
/// path names no table source. Fails with `PackError` naming the file and the row, column or
/// line of a malformed table.
std::optional<std::vector<std::uint8_t>> EncodeTable(const std::string& path,
                                                     const std::vector<std::uint8_t>& text);

}  // namespace Corvane::Pack::detail
