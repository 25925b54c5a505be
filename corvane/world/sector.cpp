/*
 * Generates a flat ring segment or fan as a mesh and gives it to the object's mesh filter. `Awake`
 * creates one mesh object and `Render` refills it in place, so the filter keeps showing the
 * current shape without being assigned again. Changes to the public fields take effect at the next
 * `Render`.
 */
#include "corvane/world/sector.h"

#include <cmath>

#include "platform/engine/assets/graphics.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/transform.h"

namespace Corvane::Render {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

void Sector::Awake() {
    Engine::GameObject* go = gameObject();
    auto created = std::make_shared<Engine::Mesh>(go ? go->name() : "Sector");
    _mesh = created;
    if (go)
        if (auto filter = go->GetComponent<Engine::MeshFilter>()) filter->mesh = created;
    Render();
}

void Sector::Render() {
    // Before `Awake` there is no mesh, and the call does nothing.
    if (!_mesh) return;
    Engine::GameObject* go = gameObject();
    // Fewer than one segment has no fan to build.
    const int q = quality < 1 ? 0 : quality;
    const float yaw = transform() ? Engine::Math::EulerAngles(transform()->rotation()).y : 0.0f;
    std::vector<Engine::Vector3> vertices, normals;
    std::vector<Engine::Vector2> uv;
    std::vector<int> triangles;
    if (q > 0) {
        // Each of the q + 1 steps has an inner and an outer vertex: 32 segments give 66 vertices
        // and 192 triangle indices.
        const std::size_t count = 2 * static_cast<std::size_t>(q) + 2;
        vertices.resize(count);
        normals.assign(count, Engine::Vector3(0, 1, 0));
        uv.resize(count);
        triangles.resize(6 * static_cast<std::size_t>(q));
        for (int i = 0; i <= q; ++i) {
            // With yaw 0, `fov` 45 and 2 segments the steps lie at 45, 0 and −45 degrees. Sine
            // goes to x and cosine to z, so 0 degrees points along +z and positive angles lean
            // towards +x.
            const float theta =
                (yaw + fov - static_cast<float>(i) * (2 * fov / static_cast<float>(q))) *
                kDegreesToRadians;
            const float s = std::sin(theta), c = std::cos(theta);
            const float u = static_cast<float>(q - i) / static_cast<float>(q);
            const auto at = static_cast<std::size_t>(2 * i);
            vertices[at] = {s * clipMin, 0, c * clipMin};
            vertices[at + 1] = {s * clipMax, 0, c * clipMax};
            uv[at] = {u, 0};
            uv[at + 1] = {u, 1};
        }
        // Splits the strip between two steps into two triangles wound the same way; the first
        // segment gives 0, 2, 1 and 2, 3, 1. With `clipMin` 0 the inner vertices coincide and the
        // first triangle of each pair has no area.
        for (int i = 0; i < q; ++i) {
            const auto at = static_cast<std::size_t>(6 * i);
            const int v = 2 * i;
            triangles[at] = v;
            triangles[at + 1] = v + 2;
            triangles[at + 2] = v + 1;
            triangles[at + 3] = v + 2;
            triangles[at + 4] = v + 3;
            triangles[at + 5] = v + 1;
        }
    }
    // Runs for a `quality` below 1 as well, when the empty arrays clear the former shape.
    Engine::Mesh& mesh = *_mesh;
    const std::string name = go ? go->name() : std::string("Sector");
    mesh.SetName(name);
    mesh.vertices = std::move(vertices);
    mesh.triangles = std::move(triangles);
    mesh.normals = std::move(normals);
    mesh.uv = std::move(uv);
    // Has to follow the assignment of the vertices, from which the bounds are computed.
    mesh.RecalculateBounds();
    mesh.MarkModified();
    Engine::Log::Info("Sector.Render:{0}", name);
}

}  // namespace Corvane::Render
