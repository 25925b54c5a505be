/*
 * Applies prepared lighting when the component is enabled. `FindIndex` settles which lightmap slot
 * is meant, and `OnEnable` then writes the textures, light probes and ambient colour into
 * engine-wide settings. Nothing here restores the earlier values on disable.
 */
#include "corvane/world/lighting.h"

#include "platform/engine/assets/graphics.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace Corvane::Render {

int Lighting::FindIndex() const {
    // Returned unchecked, so a renderer with a negative index ends the search without trying the
    // scene.
    if (oneRenderer) return oneRenderer->lightmapIndex;
    if (sceneName.empty()) return -1;
    Engine::Scene* scene = Engine::SceneManager::GetSceneByName(sceneName);
    if (!scene) return -1;
    for (const auto& root : scene->GetRootGameObjects()) {
        auto renderer = root->GetComponentInChildren<Engine::MeshRenderer>();
        if (renderer && renderer->lightmapIndex >= 0) return renderer->lightmapIndex;
    }
    return -1;
}

void Lighting::OnEnable() {
    const int index = FindIndex();
    // Without a slot the probes and the ambient colour are skipped too, not only the textures.
    if (index < 0) return;
    if (lightmap) {
        Engine::LightmapData entry{lightmapDir, lightmapColor, shadowMask};
        // The table is edited as a copy and set back whole, which keeps the entries of other
        // slots.
        std::vector<Engine::LightmapData> table = Engine::LightmapSettings::lightmaps();
        if (index < static_cast<int>(table.size()))
            table[static_cast<std::size_t>(index)] = entry;
        else
            table.push_back(entry);
        Engine::LightmapSettings::SetLightmaps(std::move(table));
    }
    Engine::LightmapSettings::SetLightProbes(lightProbes);
    if (ambient) Engine::Light::ambientLight = ambientLight;
}

}  // namespace Corvane::Render
