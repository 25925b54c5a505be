// Decoding a 10 MiB data table, in MB/s next to a plain copy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/external/database.h"
#include "corvane/pack/database_writer.h"

namespace {

using Corvane::External::DatabaseTable;
using Corvane::External::DatabaseWriter;

constexpr std::size_t kTableBytes = 10u << 20;

// Rows of every common cell kind: 8-, 16-, 32- and 64-bit integers, a 16-byte text and an array
// of four integers (55 bytes a row).
const std::vector<std::uint8_t>& Table() {
    static const std::vector<std::uint8_t> bytes = [] {
        DatabaseWriter writer({1, 2, 3, 4, 5, 31});
        const std::size_t rows = kTableBytes / 55;
        for (std::size_t r = 0; r < rows; ++r) {
            auto i = static_cast<std::int32_t>(r);
            std::string text = "item-" + std::to_string(r);
            text.resize(16, '.');
            writer.AddRow({static_cast<std::uint8_t>(r), static_cast<std::int16_t>(r), i,
                           std::int64_t{i} << 20, text, std::vector<std::int32_t>{i, 1, 2, 3}});
        }
        return writer.ToBytes();
    }();
    return bytes;
}

void BM_DecodeTable(benchmark::State& state) {
    const auto& bytes = Table();
    for (auto _ : state) {
        DatabaseTable table;
        table.FromBinary(bytes);
        benchmark::DoNotOptimize(table.values->size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_CopyTableBytes(benchmark::State& state) {
    const auto& bytes = Table();
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_DecodeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTableBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
