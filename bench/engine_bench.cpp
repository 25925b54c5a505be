// One frame over many behaviours, next to a plain virtual-call loop over the same number of
// objects. The figure to watch is the ratio of the two per-object times.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/engine/engine.h"

namespace {

class Spinner : public Engine::Behaviour {
public:
    int ticks = 0;

protected:
    void Update() override { benchmark::DoNotOptimize(++ticks); }
};

void FrameOverBehaviours(benchmark::State& state) {
    Engine::Player player;
    const int count = static_cast<int>(state.range(0));
    std::vector<Engine::Ref<Engine::GameObject>> objects;
    for (int i = 0; i < count; ++i) {
        auto go = Engine::GameObject::Create("spinner");
        go->AddComponent<Spinner>();
        objects.push_back(go);
    }
    player.Step(1.0f / 60);  // start pass
    for (auto _ : state)
        player.Step(1.0f / 60);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_behaviour"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FrameOverBehaviours)->Arg(1000)->Arg(10000);

}  // namespace

// The reference: objects called through a base pointer. There are three kinds, so the compiler
// cannot turn the call into a direct one (the frame loop cannot either: it calls through
// `Behaviour*` from another translation unit).
struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void Update() = 0;
};
template <int Kind>
struct PlainSpinner : PlainBase {
    int ticks = Kind;
    void Update() override { benchmark::DoNotOptimize(++ticks); }
};

namespace {

void VirtualCallLoop(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // All objects are of one kind, like the behaviours above, so the branch predictor sees one
    // target; the other kinds exist only to keep the call indirect.
    std::vector<std::unique_ptr<PlainBase>> objects;
    for (int i = 0; i < count; ++i)
        objects.push_back(std::make_unique<PlainSpinner<0>>());
    std::unique_ptr<PlainBase> others[] = {std::make_unique<PlainSpinner<1>>(),
                                           std::make_unique<PlainSpinner<2>>()};
    benchmark::DoNotOptimize(others);
    for (auto _ : state) {
        for (auto& o : objects)
            o->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_behaviour"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(VirtualCallLoop)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
