#pragma once
// The renderer components that content templates use most, registered in the component
// registry under their class names. Rendering itself is not part of the headless engine; these
// hold what a renderer draws.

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
};

/// Draws a mesh with a material. Registered as "MeshRenderer" with the fields "mesh" and
/// "material".
class MeshRenderer : public Behaviour {
public:
    Ref<Mesh> mesh;
    Ref<Material> material;
};

}  // namespace Engine
