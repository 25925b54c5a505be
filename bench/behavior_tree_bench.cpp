// Ticking a behaviour tree of 1,000 nodes, reported as time per node per tick: once where every
// leaf executes and a repeater resets the tree on each tick, and once where the leaves have
// finished and answer from memory (the walk alone).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "corvane/support/behavior_tree.h"
#include "platform/engine/engine.h"

namespace {

using Corvane::Support::BehaviorTree;

constexpr int kNodes = 1000;

// A repeater over a sequence of ten selectors holding 988 push leaves between them. A push
// without a held entry fails, so every selector walks all its leaves, succeeds, and the
// repeater resets everything below it.
std::string ExecutingTree() {
    std::string xml = "<BehaviourTree><Repeater><Sequences>";
    int leaves = kNodes - 12;
    for (int s = 0; s < 10; ++s) {
        int here = s < 9 ? leaves / 10 + 1 : leaves - 9 * (leaves / 10 + 1);
        xml += "<Selector>";
        for (int i = 0; i < here; ++i)
            xml += "<Push id='done'/>";
        xml += "</Selector>";
    }
    return xml + "</Sequences></Repeater></BehaviourTree>";
}

// A selector over 999 push leaves: after the first tick every leaf answers from memory.
std::string FinishedTree() {
    std::string xml = "<BehaviourTree><Selector>";
    for (int i = 0; i < kNodes - 1; ++i)
        xml += "<Push id='done'/>";
    return xml + "</Selector></BehaviourTree>";
}

void Run(benchmark::State& state, const std::string& xml) {
    Engine::LogCapture quiet;
    Engine::Player player;
    auto tree = Engine::GameObject::Create("Tree")->AddComponent<BehaviorTree>();
    tree->interval = 0;
    tree->Init(xml);
    tree->Tick();
    for (auto _ : state)
        tree->Tick();
    state.counters["time_per_node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TickEveryLeafExecutes(benchmark::State& state) {
    Run(state, ExecutingTree());
}
void BM_TickLeavesAnswerFromMemory(benchmark::State& state) {
    Run(state, FinishedTree());
}

BENCHMARK(BM_TickEveryLeafExecutes);
BENCHMARK(BM_TickLeavesAnswerFromMemory);

}  // namespace

BENCHMARK_MAIN();
