// Decoding a data table of N MiB (1, 10, 40), next to a plain copy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/external/database.h"
#include "corvane/pack/database_writer.h"
#include "support/pair.h"

namespace {

using Corvane::External::DatabaseTable;
using Corvane::External::DatabaseWriter;

// Rows of every common cell kind: 8-, 16-, 32- and 64-bit integers, a 16-byte text and an array
// of four integers (55 bytes a row).
std::vector<std::uint8_t> Table(std::size_t tableBytes) {
    DatabaseWriter writer({1, 2, 3, 4, 5, 31});
    const std::size_t rows = tableBytes / 55;
    for (std::size_t r = 0; r < rows; ++r) {
        auto i = static_cast<std::int32_t>(r);
        std::string text = "item-" + std::to_string(r);
        text.resize(16, '.');
        writer.AddRow({static_cast<std::uint8_t>(r), static_cast<std::int16_t>(r), i,
                       std::int64_t{i} << 20, text, std::vector<std::int32_t>{i, 1, 2, 3}});
    }
    return writer.ToBytes();
}

void Register() {
    BenchSupport::RegisterPair("DecodeTable", {1, 10, 40}, [](std::int64_t mib) {
        auto bytes =
            std::make_shared<std::vector<std::uint8_t>>(Table(static_cast<std::size_t>(mib) << 20));
        return BenchSupport::Sides{BenchSupport::PerCall([bytes] {
                                       DatabaseTable table;
                                       table.FromBinary(*bytes);
                                       benchmark::DoNotOptimize(table.values->size());
                                   }),
                                   BenchSupport::PerCall([bytes] {
                                       std::vector<std::uint8_t> copy(*bytes);
                                       benchmark::DoNotOptimize(copy.data());
                                   })};
    });
}

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::Main(argc, argv, Register);
}
