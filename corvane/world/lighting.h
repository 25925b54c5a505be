#pragma once
// Installs pre-computed lighting for a part of the world when enabled: its lightmap textures go
// into the engine's lightmap table at the slot that the renderers of a loaded scene (or one
// renderer) refer to, and the light probes and optionally the ambient colour become the
// scene-wide ones.

#include <string>

#include "platform/engine/assets/lighting.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/component.h"

namespace Corvane::Render {

class Lighting : public Engine::Behaviour {
public:
    /// The loaded scene whose renderers give the slot (when `oneRenderer` is not set).
    std::string sceneName;
    /// A renderer whose lightmap index gives the slot.
    Engine::Ref<Engine::MeshRenderer> oneRenderer;
    /// Whether to install the three textures.
    bool lightmap = false;
    Engine::Ref<Engine::Texture2D> lightmapDir;
    Engine::Ref<Engine::Texture2D> lightmapColor;
    Engine::Ref<Engine::Texture2D> shadowMask;
    Engine::Ref<Engine::LightProbes> lightProbes;
    /// Whether to install `ambientLight`.
    bool ambient = false;
    Engine::Color ambientLight{0, 0, 0, 1};

    /// The lightmap slot: `oneRenderer`'s index, else the first index of 0 or more among the
    /// first renderers of the scene's root objects in order; −1 when there is none.
    int FindIndex() const;

protected:
    void OnEnable() override;
};

}  // namespace Corvane::Render
