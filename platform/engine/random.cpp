#include "platform/engine/random.h"

#include <algorithm>
#include <random>

namespace Engine {

namespace {

std::mt19937& Generator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

}  // namespace

int Random::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    return std::uniform_int_distribution<int>(min, maxExclusive - 1)(Generator());
}

float Random::Range(float min, float max) {
    if (!(max > min)) return min;
    // Draw on the closed interval: the top of a half-open float range is only reached by
    // rounding, and callers of a closed range expect both ends.
    const float t = static_cast<float>(Generator()()) / static_cast<float>(std::mt19937::max());
    return std::min(max, min + (max - min) * t);
}

float Random::value() {
    return Range(0.0f, 1.0f);
}

void Random::InitState(std::uint32_t seed) {
    Generator().seed(seed);
}

}  // namespace Engine
