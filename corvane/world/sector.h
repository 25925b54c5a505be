#pragma once
// A flat fan-shaped mesh for the object's mesh filter: a circular sector between `clipMin` and
// `clipMax`, spanning −`fov` to +`fov` degrees around the direction at the object's world yaw,
// in `quality` segments. Built once at creation; `Render` builds it again.

#include "platform/engine/assets/assets.h"
#include "platform/engine/component.h"

namespace Corvane::Render {

class Sector : public Engine::Behaviour {
public:
    /// Half the opening angle, in degrees.
    float fov = 45;
    /// Number of segments.
    int quality = 32;
    float clipMin = 0;
    float clipMax = 1;

    /// Rebuilds the mesh: 2 × `quality` + 2 vertices (inner and outer one per step from
    /// +`fov` down to −`fov`, u from 1 down to 0, v 0 inside and 1 outside), 2 × `quality`
    /// triangles, normals up.
    void Render();
    const Engine::Ref<Engine::Mesh>& mesh() const { return _mesh; }

protected:
    void Awake() override;

private:
    Engine::Ref<Engine::Mesh> _mesh;
};

}  // namespace Corvane::Render
