#pragma once
// The runner every paired benchmark uses: the host's way of doing something (A) next to a
// reference doing the same work the plainest way (B), at several sizes.
//
// For each size: warm-up runs of A and B (not counted), then N repetitions alternated
// A, B, A, B, ... so that both sides see the same state of a shared, noisy machine. One
// repetition of a side returns what it measured (seconds, unless the figure says otherwise).
// The result, per size, is each side's median with its spread and the median of the
// per-repetition ratios A[i] / B[i] with theirs; they are published as benchmark counters
// ("host", "ref", "ratio", "ratio_min", ...), which bench_report reads.
//
// A side that is too quick to time once is wrapped in `PerCall`: it is calibrated during the
// warm-up to a number of calls that lasts about `target` seconds, and each repetition returns the
// time per call.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/stats.h"

namespace BenchSupport {

/// One repetition of one side: returns its measure (seconds unless the figure says otherwise;
/// a value that is not finite marks a failed repetition).
using Side = std::function<double()>;

struct PairOptions {
    int warmups = 1;
    int repetitions = 7;  ///< at least 5
};

/// The repetitions (`BENCH_REPETITIONS` in the environment overrides `options`).
inline int Repetitions(const PairOptions& options) {
    if (const char* text = std::getenv("BENCH_REPETITIONS")) {
        const int n = std::atoi(text);
        if (n >= 1) return n;
    }
    return options.repetitions;
}

/// Runs `host` and `reference` alternated; see the top of this file.
inline PairSamples RunPair(const Side& host, const Side& reference, const PairOptions& options) {
    for (int i = 0; i < options.warmups; ++i) {
        host();
        reference();
    }
    PairSamples samples;
    const int n = Repetitions(options);
    for (int i = 0; i < n; ++i) {
        samples.host.push_back(host());
        samples.reference.push_back(reference());
    }
    return samples;
}

/// Seconds `fn` takes.
template <class Fn>
double Seconds(Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A side made of repeated calls of `call`: the first repetition (a warm-up) finds how many calls
/// take about `target` seconds; every repetition makes that many and returns the time per call.
inline Side PerCall(std::function<void()> call, double target = 0.05) {
    struct State {
        std::function<void()> call;
        double target;
        std::int64_t count = 0;
    };
    auto state = std::make_shared<State>(State{std::move(call), target});
    return [state] {
        auto run = [&](std::int64_t n) {
            return Seconds([&] {
                for (std::int64_t i = 0; i < n; ++i)
                    state->call();
            });
        };
        if (state->count == 0) {
            std::int64_t n = 1;
            double t = run(n);
            while (t < state->target && n < (std::int64_t{1} << 40)) {
                // Grow towards the target in one step once a time is measurable.
                const double grow = t > 1e-4 ? std::clamp(state->target / t, 2.0, 100.0) : 10.0;
                n = static_cast<std::int64_t>(std::ceil(static_cast<double>(n) * grow));
                t = run(n);
            }
            state->count = n;
            return t / static_cast<double>(n);
        }
        return run(state->count) / static_cast<double>(state->count);
    };
}

/// Publishes a pair's summary as the benchmark's counters.
inline void Publish(benchmark::State& state, const PairSamples& samples) {
    const PairSummary s = Summarize(samples);
    auto put = [&](const char* name, double v) { state.counters[name] = v; };
    put("host", s.host.median);
    put("host_min", s.host.min);
    put("host_max", s.host.max);
    put("ref", s.reference.median);
    put("ref_min", s.reference.min);
    put("ref_max", s.reference.max);
    put("ratio", s.ratio.median);
    put("ratio_min", s.ratio.min);
    put("ratio_max", s.ratio.max);
    put("ratio_q1", s.ratio.q1);
    put("ratio_q3", s.ratio.q3);
    put("reps", static_cast<double>(s.ratio.count));
}

/// What a pair at one size makes: its two sides (and whatever they share, captured by them).
struct Sides {
    Side host, reference;
};

/// Registers the benchmark "`name`/<size>" for every size: it builds the sides with
/// `make(size)`, runs them with `RunPair` and publishes the result. Sizes run smallest first.
inline void RegisterPair(const std::string& name, const std::vector<std::int64_t>& sizes,
                         std::function<Sides(std::int64_t)> make, PairOptions options = {}) {
    auto* b = benchmark::RegisterBenchmark(
        name.c_str(), [make = std::move(make), options](benchmark::State& state) {
            PairSamples samples;
            for (auto _ : state) {
                Sides sides = make(state.range(0));
                if (!sides.host || !sides.reference) {
                    state.SkipWithError("the pair could not be set up");
                    break;
                }
                samples = RunPair(sides.host, sides.reference, options);
                state.SetIterationTime(Summarize(samples).host.median);
            }
            Publish(state, samples);
        });
    for (std::int64_t size : sizes)
        b->Arg(size);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

/// The main of a benchmark program that registers its pairs first.
inline int Main(int argc, char** argv, const std::function<void()>& registerPairs) {
    registerPairs();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace BenchSupport
