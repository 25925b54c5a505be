#pragma once
// What a renderer draws of posed skeletons: triangles with texture coordinates and colours,
// grouped into batches of one texture each, in slot order. Several skeletons can be appended to
// one mesh, each placed by a transform, so a renderer uploads and draws them together.

#include <cstdint>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/skeleton/pose.h"

namespace Skeleton {

/// A run of indices drawn with one texture (none: untextured, in the slot's colour).
struct DrawBatch {
    Engine::Ref<Engine::Texture2D> texture;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
};

/// Vertices (position, texture coordinate with v from the top of the texture, colour) and
/// triangle indices.
struct SkeletonMesh {
    std::vector<Engine::Vector2> positions;
    std::vector<Engine::Vector2> uvs;
    std::vector<Engine::Color> colors;
    std::vector<std::uint32_t> indices;
    std::vector<DrawBatch> batches;

    /// Empties the mesh (keeping its memory).
    void Clear();
    /// Appends every shown attachment of `pose`, in slot order, with positions passed through
    /// `place` (skeleton space to the target space). A region is two triangles; a mesh its own.
    void Append(const Pose& pose, const Affine& place = {});
};

}  // namespace Skeleton
