// The loader facade: a synchronous `LoadAsset` answered from the cache, the path every repeated
// request of the same asset takes, with 10,000 other entries in the cache.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "corvane/loader/loader.h"
#include "platform/engine/assets/assets.h"

namespace {

void CachedLoadAssetHit(benchmark::State& state) {
    auto& cache = Corvane::Loader::cacheManager;
    cache.Clear();
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "Arts/icons/item_" + std::to_string(i) + ".png";
        auto texture = std::make_shared<Engine::Texture2D>(1, 1, name);
        cache.Write(name, Engine::Ref<Engine::Object>(texture),
                    Corvane::LoaderCacheType::autoRelease);
    }
    const std::string uri = "Arts/icons/item_5000.png";
    for (auto _ : state) {
        auto texture = Corvane::Loader::LoadAsset<Engine::Texture2D>(uri);
        benchmark::DoNotOptimize(texture);
    }
    if (!Corvane::Loader::LoadAsset<Engine::Texture2D>(uri)) state.SkipWithError("cache missed");
    cache.Clear();
}
BENCHMARK(CachedLoadAssetHit);

}  // namespace

BENCHMARK_MAIN();
