#pragma once
// The renderer components that content templates use most, registered in the component
// registry under their class names. Rendering itself is not part of the headless engine; these
// hold what a renderer draws.

#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/component.h"

namespace Engine {

/// Draws a sprite. Registered as "SpriteRenderer" with the fields "sprite", "color",
/// "sortingOrder", "flipX" and "flipY".
class SpriteRenderer : public Behaviour {
public:
    Ref<Sprite> sprite;
    Color color = Color::White();
    int sortingOrder = 0;
    bool flipX = false;
    bool flipY = false;
    /// The enabled sprite renderers on active objects, in order of enabling.
    static const std::vector<SpriteRenderer*>& all();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

/// Draws a mesh with a material. Registered as "MeshRenderer" with the fields "mesh" and
/// "material". The mesh is the object's `MeshFilter` mesh when it has one, else `mesh`.
class MeshRenderer : public Behaviour {
public:
    Ref<Mesh> mesh;
    Ref<Material> material;
    /// Further materials (one per sub-mesh); the first is `material` when that is empty.
    std::vector<Ref<Material>> materials;
    /// The lightmap this renderer uses (−1: none) and its scale (xy) and offset (zw).
    int lightmapIndex = -1;
    Vector4 lightmapScaleOffset{1, 1, 0, 0};
    /// The enabled mesh renderers on active objects, in order of enabling.
    static const std::vector<MeshRenderer*>& all();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace Engine
