#pragma once
// The engine's shared pseudo-random generator. Every part of the host that needs a random draw
// (localisation variants, request scrambling rows) takes it from here, so one seed makes a whole
// run reproducible. It is seeded from the system's entropy on first use; the host never seeds it,
// tools and tests may.

#include <cstdint>

namespace Engine {

class Random {
public:
    /// An integer drawn uniformly from [`min`, `maxExclusive`); `min` when the range is empty.
    static int Range(int min, int maxExclusive);
    /// A float drawn uniformly from [`min`, `max`]; `min` when `max` < `min`.
    static float Range(float min, float max);
    /// A float drawn uniformly from [0, 1].
    static float value();
    /// Restarts the generator from `seed`: the same seed gives the same draws.
    static void InitState(std::uint32_t seed);
};

}  // namespace Engine
