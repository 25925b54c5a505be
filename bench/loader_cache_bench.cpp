// The loader cache: a cached read (the path every repeated asset request takes) and one release
// pass over 100,000 entries, once when every entry goes and once when every entry stays.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "corvane/loader/loader_cache.h"
#include "platform/engine/object.h"

namespace {

class Asset : public Engine::Object {
public:
    explicit Asset(std::string name) : Object(std::move(name)) {}
};

constexpr int kEntries = 100000;

std::vector<std::string> Names() {
    std::vector<std::string> names;
    names.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        names.push_back("Arts/icons/item_" + std::to_string(i) + ".png");
    return names;
}

void ReadHit(benchmark::State& state) {
    Corvane::LoaderCacheManager cache;
    const auto names = Names();
    for (const auto& name : names)
        cache.Write(name, std::make_shared<Asset>(name), Corvane::LoaderCacheType::autoRelease);
    const std::string& key = names[kEntries / 2];
    for (auto _ : state) {
        auto asset = cache.Read<Asset>(key);
        benchmark::DoNotOptimize(asset);
    }
}
BENCHMARK(ReadHit);

void AutoReleasePass(benchmark::State& state, Corvane::LoaderCacheType type, int expected) {
    const auto names = Names();
    std::vector<std::shared_ptr<Asset>> assets;
    for (const auto& name : names)
        assets.push_back(std::make_shared<Asset>(name));
    std::unique_ptr<Corvane::LoaderCacheManager> cache;
    for (auto _ : state) {
        // Filling and freeing the cache are not part of the pass.
        state.PauseTiming();
        cache.reset();
        cache = std::make_unique<Corvane::LoaderCacheManager>();
        for (int i = 0; i < kEntries; ++i)
            cache->Write(names[i], assets[i], type);
        state.ResumeTiming();
        // The game clock stands still outside a player, so every entry is 0 seconds old.
        const int released = cache->AutoRelease(0);
        if (released != expected) state.SkipWithError("unexpected release count");
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK_CAPTURE(AutoReleasePass, all_released, Corvane::LoaderCacheType::autoRelease, kEntries)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AutoReleasePass, none_released, Corvane::LoaderCacheType::forever, 0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
