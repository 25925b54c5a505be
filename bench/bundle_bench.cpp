// Bundle storage benchmarks, each reported next to its floor:
//  - opening N packed bundles out of one data file, next to positioned reads of the same byte
//    ranges (header and asset table of every bundle) on an open file;
//  - describe-file start-up for 10,000 items, next to simdjson parsing the same item-table text.
// The "ratio" counter is the first divided by the second; the aim is below 1.5.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "corvane/bundles/asset_collection.h"
#include "corvane/bundles/content_settings.h"
#include "corvane/foundation/file_util.h"
#include "corvane/pack/data_file.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/log.h"

namespace fs = std::filesystem;
using namespace Corvane;

namespace {

using Clock = std::chrono::steady_clock;

// The process id in the name keeps two runs at the same time from overwriting each other's files.
fs::path BenchDir() {
    fs::path dir =
        fs::temp_directory_path() / ("corvane-bundle-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

struct PackedData {
    std::string path;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bundles;  // offset, header + table size
};

// N bundles of 8 small text assets each in one data file.
const PackedData& Packed(int n) {
    // Each size is built once, although the library may call a benchmark function several times.
    // Map nodes do not move, so a returned reference stays valid when another size is added.
    static std::map<int, PackedData> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::vector<Pack::PackedBundle> bundles;
    for (int i = 0; i < n; ++i) {
        std::string name = "app/bench/folder" + std::to_string(i);
        Engine::BundleWriter w(name);
        for (int a = 0; a < 8; ++a) {
            std::string text(200, static_cast<char>('a' + a));
            w.Add("Assets/App/Bench/Folder" + std::to_string(i) + "/asset" + std::to_string(a) +
                      ".txt",
                  Engine::AssetType::Text, {text.begin(), text.end()});
        }
        bundles.push_back({name, w.ToBytes()});
    }
    auto key = Pack::FileKeyFor(bundles);
    auto out = Pack::WriteDataFile(bundles, key, Core::ContentSettings::kDefaultFirstKey);
    PackedData d;
    d.path = (BenchDir() / ("data" + std::to_string(n) + ".bin")).string();
    Utils::FileSystem::WriteAllBytes(d.path, out.data);
    // The first bundle starts right after the key, and the others follow without gaps, so each
    // offset is the key size plus the sizes of the bundles before it.
    std::uint64_t pos = key.size();
    for (const auto& b : bundles) {
        // Header + name + table: the bytes the reader needs before any payload.
        std::uint32_t nameLength, tableLength;
        std::memcpy(&nameLength, &b.bytes[16], 4);
        std::memcpy(&tableLength, &b.bytes[24], 4);
        // The fixed header takes 32 bytes. A name length of 17, as for "app/bench/folder0", and a
        // table of 400 bytes give a range of 449.
        d.bundles.emplace_back(pos, 32 + nameLength + tableLength);
        pos += b.bytes.size();
    }
    return cache.emplace(n, std::move(d)).first->second;
}

double LoadBundles(const PackedData& d) {
    auto start = Clock::now();
    for (const auto& [offset, size] : d.bundles) {
        auto bundle = Engine::AssetBundle::LoadFromFile(d.path, offset);
        benchmark::DoNotOptimize(bundle.get());
        // Unloading is part of the timed work, so each bundle is released before the next one is
        // opened.
        bundle->Unload(false);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each range is read in two steps, the 32-byte header and then the rest. The buffer is allocated
// before the clock starts and must hold the largest name and table together, because the second
// read is not split.
double ReadRanges(const PackedData& d, int fd) {
    std::vector<char> buffer(64 * 1024);
    auto start = Clock::now();
    for (const auto& [offset, size] : d.bundles) {
        ssize_t got = ::pread(fd, buffer.data(), 32, static_cast<off_t>(offset));
        got += ::pread(fd, buffer.data(), size - 32, static_cast<off_t>(offset + 32));
        benchmark::DoNotOptimize(got);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PackedBundlesVsPositionedReads(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    const PackedData& d = Packed(static_cast<int>(state.range(0)));
    // The file is opened once, outside the loop, so the floor holds no cost for opening it.
    int fd = ::open(d.path.c_str(), O_RDONLY);
    double load = 0, read = 0;
    // Both sides run in every iteration, so they meet similar machine conditions. The time the
    // library reports covers the two together; only the counters separate them.
    for (auto _ : state) {
        load += LoadBundles(d);
        read += ReadRanges(d, fd);
    }
    ::close(fd);
    // Seconds become microseconds per bundle: 0.02 s over 10 iterations of 100 bundles gives 20.
    state.counters["bundle_us"] = load / state.iterations() / d.bundles.size() * 1e6;
    state.counters["pread_us"] = read / state.iterations() / d.bundles.size() * 1e6;
    state.counters["ratio"] = load / read;
}
BENCHMARK(BM_PackedBundlesVsPositionedReads)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

struct DescribeData {
    std::string dataPath;
    std::string table;
};

const DescribeData& Describe10k() {
    // The lambda runs on the first call only, so building and writing the 10,000 items stays out
    // of later calls.
    static DescribeData d = [] {
        DescribeData out;
        std::string table = "{\"items\":[";
        std::int64_t off = 0;
        for (int i = 0; i < 10000; ++i) {
            if (i) table += ",";
            // Integer division puts 100 bundles in each folder: item 250 becomes
            // "app/content/folder2/bundle250".
            std::string name =
                "app/content/folder" + std::to_string(i / 100) + "/bundle" + std::to_string(i);
            table += "{\"key\":\"" + name + "\",\"off\":" + std::to_string(off) +
                     ",\"len\":" + std::to_string(1000 + i) + "}";
            // The ranges lie end to end: item 0 has offset 0 and length 1000, item 1 offset 1000
            // and length 1001, item 2 offset 2001.
            off += 1000 + i;
        }
        table += "]}";
        out.table = table;
        out.dataPath = (BenchDir() / "describe.bin").string();
        std::vector<std::uint8_t> key = {'k', 'e', 'y', '0', '1', '2', '3', '4'};
        Utils::FileSystem::WriteAllBytes(
            out.dataPath + ".des",
            Pack::ScrambleDescribe(table, key, Core::ContentSettings::kDefaultFirstKey));
        return out;
    }();
    return d;
}

void BM_DescribeStartupVsSimdjson(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    const DescribeData& d = Describe10k();
    // simdjson reads a little past the end of its input, so the text is copied once into a padded
    // buffer. The parser is kept across iterations to reuse its memory.
    simdjson::padded_string padded(d.table);
    simdjson::ondemand::parser parser;
    double startup = 0, parse = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // A new collection in each iteration makes every start-up begin from empty. It is
        // destroyed at the end of the loop body, after t2, so its teardown counts for neither
        // side.
        Core::AssetCollection collection;
        collection.Startup({d.dataPath}, nullptr);
        benchmark::DoNotOptimize(collection.Count());
        auto t1 = Clock::now();
        std::int64_t sum = 0;
        auto doc = parser.iterate(padded);
        // On-demand parsing converts a value only when it is asked for. All three fields are
        // therefore read, in the order they were written, and summed so that the work cannot be
        // dropped.
        for (auto item : doc["items"].get_array()) {
            auto obj = item.get_object();
            std::string_view key = obj["key"].get_string();
            sum += static_cast<std::int64_t>(key.size()) + obj["off"].get_int64().value() +
                   obj["len"].get_int64().value();
        }
        benchmark::DoNotOptimize(sum);
        auto t2 = Clock::now();
        startup += std::chrono::duration<double>(t1 - t0).count();
        parse += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["startup_ms"] = startup / state.iterations() * 1e3;
    state.counters["simdjson_ms"] = parse / state.iterations() * 1e3;
    state.counters["ratio"] = startup / parse;
}
BENCHMARK(BM_DescribeStartupVsSimdjson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
