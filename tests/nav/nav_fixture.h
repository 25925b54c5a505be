#pragma once
// Ground planes, obstacle boxes and frame stepping for navigation tests.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/engine/engine.h"
#include "platform/nav/nav_builder.h"

namespace NavTest {

using namespace Engine;

/// A flat square of side `size` on y = 0, centred on its object.
inline std::shared_ptr<Mesh> Plane(float size) {
    auto mesh = std::make_shared<Mesh>("ground");
    const float h = size / 2;
    mesh->vertices = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
    mesh->triangles = {0, 1, 2, 0, 2, 3};
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

inline NavMeshBuildSource GroundSource(std::shared_ptr<Mesh> mesh, Vector3 at = {0, 0, 0}) {
    NavMeshBuildSource source;
    source.sourceObject = mesh;
    source.transform = glm::translate(Matrix4x4(1.0f), at);
    return source;
}

inline NavMeshBuildSource BoxSource(Vector3 centre, Vector3 size) {
    NavMeshBuildSource source;
    source.shape = NavMeshBuildSourceShape::Box;
    source.transform = glm::translate(Matrix4x4(1.0f), centre);
    source.size = size;
    source.area = 1;
    return source;
}

/// Steps frames until `done` holds; false when it still does not after `maxFrames` frames.
/// (A stepped frame waits for the builds started before it, so few frames are ever needed.)
inline bool StepUntil(Player& player, const std::function<bool()>& done, int maxFrames = 600) {
    for (int i = 0; i < maxFrames && !done(); ++i)
        player.Step(1.0f / 60);
    return done();
}

/// Whether `point` lies inside the box of `centre` and `size` grown by `margin` on x and z.
inline bool InsideBox(Vector3 point, Vector3 centre, Vector3 size, float margin = 0) {
    return std::abs(point.x - centre.x) < size.x / 2 + margin &&
           std::abs(point.z - centre.z) < size.z / 2 + margin;
}

}  // namespace NavTest
