// Bytes an update moves: a project of N bundles of ten assets each is packed, one asset of ten
// is edited in every bundle, and the update build (`--since`) is made. Its data file is set
// next to its zstd frame and its patch from the installed data file, for assets of
// pseudo-random bytes (already compressed media) and for text. Also the time of both builds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/pack/pack.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAssetsPerBundle = 10;
constexpr std::size_t kAssetSize = 128u << 10;

enum class Kind { Media, Text };

// One asset's bytes: pseudo-random, or words of a small vocabulary.
std::string AssetBytes(Kind kind, std::uint32_t seed) {
    std::string out(kAssetSize, '\0');
    std::uint32_t s = seed * 2654435761u + 1;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    if (kind == Kind::Media) {
        for (auto& c : out)
            c = static_cast<char>(next() >> 24);
        return out;
    }
    static const char* words[] = {"lantern", "harbour", "copper", "meadow", "signal", "ember",
                                  "quartz",  "willow",  "tide",   "north",  "ridge",  "cinder"};
    out.clear();
    while (out.size() < kAssetSize) {
        out.append(words[(next() >> 16) % 12]);
        out.append((next() >> 16) % 11 == 0 ? ".\n" : " ");
    }
    out.resize(kAssetSize);
    return out;
}

void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "<stem><n><ext>"
std::string Numbered(const char* stem, std::size_t n, const char* ext) {
    std::string name = stem;
    name += std::to_string(n);
    name += ext;
    return name;
}

double MiB(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

void UpdateBytes(benchmark::State& state, Kind kind) {
    const auto bundles = static_cast<std::size_t>(state.range(0));
    const fs::path root =
        fs::temp_directory_path() /
        Numbered(Numbered("corvane-pack-bytes-", static_cast<std::size_t>(::getpid()), "-").c_str(),
                 bundles, kind == Kind::Text ? "t" : "m");
    const fs::path game = root / "game";
    auto project = [&](const char* version) {
        Put(game / "project.json",
            std::string(R"({"identifier": "bench", "version": ")") + version + R"("})");
    };
    auto asset = [&](std::size_t b, std::size_t a) {
        return game / "content" / Numbered("Set", b, "") / Numbered("a", a, ".bytes");
    };
    project("1.0.0");
    for (std::size_t b = 0; b < bundles; ++b)
        for (std::size_t a = 0; a < kAssetsPerBundle; ++a)
            Put(asset(b, a), AssetBytes(kind, static_cast<std::uint32_t>(b * 100 + a)));
    Corvane::Pack::PackSummary update;
    double fullSeconds = 0, updateSeconds = 0;
    for (auto _ : state) {
        fs::remove_all(root / "v1");
        fs::remove_all(root / "v2");
        project("1.0.0");
        for (std::size_t b = 0; b < bundles; ++b)
            Put(asset(b, 3), AssetBytes(kind, static_cast<std::uint32_t>(b * 100 + 3)));
        Corvane::Pack::PackOptions options;
        options.project = game;
        options.out = root / "v1";
        auto start = std::chrono::steady_clock::now();
        Corvane::Pack::RunPack(options);
        fullSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        project("1.0.1");
        for (std::size_t b = 0; b < bundles; ++b)
            Put(asset(b, 3), AssetBytes(kind, static_cast<std::uint32_t>(900000 + b)));
        options.out = root / "v2";
        options.since = root / "v1";
        start = std::chrono::steady_clock::now();
        update = Corvane::Pack::RunPack(options);
        updateSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (update.files.size() != 1) {
        state.SkipWithError("the update has no single data file");
    } else {
        const auto& f = update.files[0];
        state.counters["full_mib"] = MiB(f.size);
        // What a host fetches without a patch: the frame where one is published, else the file.
        state.counters["zst_mib"] = MiB(f.zsize > 0 ? f.zsize : f.size);
        state.counters["patch_mib"] = MiB(f.patchSize > 0 ? f.patchSize : f.size);
        state.counters["pack_s"] = fullSeconds;
        state.counters["update_s"] = updateSeconds;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

void BM_UpdateBytesMedia(benchmark::State& state) {
    UpdateBytes(state, Kind::Media);
}
void BM_UpdateBytesText(benchmark::State& state) {
    UpdateBytes(state, Kind::Text);
}
// 12, 48 and 96 bundles: 15, 60 and 120 MiB of content.
BENCHMARK(BM_UpdateBytesMedia)->Arg(12)->Arg(48)->Arg(96)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_UpdateBytesText)->Arg(12)->Arg(48)->Arg(96)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
