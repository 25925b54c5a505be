// Arbitrary bytes as a project's data-table source, CSV and JSON: the build either refuses them
// with a build error or writes a binary table that the game's decoder reads back whole.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvane/external/database.h"
#include "corvane/pack/detail/tables.h"
#include "corvane/pack/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> text(data, data + size);
    for (const char* path : {"Configs/t.table.csv", "Configs/t.table.json"}) {
        std::optional<std::vector<std::uint8_t>> table;
        try {
            table = Corvane::Pack::detail::EncodeTable(path, text);
        } catch (const Corvane::Pack::PackError&) {
            continue;
        }
        // Not caught: a table the build wrote must decode.
        Corvane::External::DatabaseTable decoded;
        decoded.FromBinary(*table);
    }
    return 0;
}
