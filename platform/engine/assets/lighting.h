#pragma once
// Pre-computed lighting: the global lightmap table, the global light probes, and the asset types
// behind them. Mesh renderers pick their entry of the table with `MeshRenderer::lightmapIndex`
// and map their texture coordinates into it with `lightmapScaleOffset`; the renderer draws a
// lightmapped mesh with the entry's colour texture in place of real-time lighting.

#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/math.h"

namespace Engine {

/// One entry of the lightmap table.
struct LightmapData {
    /// The directional texture (dominant light direction per texel).
    Ref<Texture2D> lightmapDir;
    /// The colour texture: the baked light that reaches each texel.
    Ref<Texture2D> lightmapColor;
    /// The shadow-mask texture.
    Ref<Texture2D> shadowMask;
};

/// A set of light probes: sample points with the ambient colour baked at each.
class LightProbes : public Object {
public:
    explicit LightProbes(std::string name = "LightProbes") : Object(std::move(name)) {}
    std::vector<Vector3> positions;
    std::vector<Color> colors;
    /// The colour of the probe nearest to `position` (none: black).
    Color Sample(Vector3 position) const;
};

/// The scene-wide lighting tables.
class LightmapSettings {
public:
    /// The lightmap table (a copy; install a changed one with `SetLightmaps`).
    static std::vector<LightmapData> lightmaps();
    static void SetLightmaps(std::vector<LightmapData> table);
    /// The entry at `index`, or null outside the table.
    static const LightmapData* Get(int index);
    static Ref<LightProbes> lightProbes();
    static void SetLightProbes(const Ref<LightProbes>& probes);
    /// Empties the table and removes the probes (tests, a new game).
    static void Reset();
};

}  // namespace Engine
