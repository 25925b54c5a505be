/*
 * Keeps the lightmap table and the light probes in one static object, created on first use, and
 * finds a probe colour by a linear nearest-point search.
 */
#include "platform/engine/assets/lighting.h"

#include <limits>

namespace Engine {

namespace {

struct Tables {
    std::vector<LightmapData> lightmaps;
    Ref<LightProbes> probes;
};

Tables& State() {
    static Tables tables;
    return tables;
}

}  // namespace

// Compares squared distances, which order the same as real ones and need no root. On a tie the
// earlier probe wins, and a position without a matching colour is skipped.
Color LightProbes::Sample(Vector3 position) const {
    Color best = Color::Black();
    float bestDistance = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < positions.size() && i < colors.size(); ++i) {
        Vector3 d = positions[i] - position;
        float distance = glm::dot(d, d);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = colors[i];
        }
    }
    return best;
}

std::vector<LightmapData> LightmapSettings::lightmaps() {
    return State().lightmaps;
}

void LightmapSettings::SetLightmaps(std::vector<LightmapData> table) {
    State().lightmaps = std::move(table);
}

// The pointer refers into the live table, so it must not be kept across SetLightmaps or Reset.
const LightmapData* LightmapSettings::Get(int index) {
    auto& table = State().lightmaps;
    if (index < 0 || index >= static_cast<int>(table.size())) return nullptr;
    return &table[static_cast<std::size_t>(index)];
}

Ref<LightProbes> LightmapSettings::lightProbes() {
    return State().probes;
}

void LightmapSettings::SetLightProbes(const Ref<LightProbes>& probes) {
    State().probes = probes;
}

void LightmapSettings::Reset() {
    State() = Tables{};
}

}  // namespace Engine
