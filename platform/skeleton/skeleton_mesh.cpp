/*
 * Flattens posed skeletons into one set of vertex, index and batch arrays. For each slot that
 * shows an attachment, the pose writes its vertices, which are then placed and given a colour,
 * texture coordinates and indices. Positions, texture coordinates and colours run in parallel, so
 * each slot has to add equally many of each. Appends accumulate until a clear empties all the
 * arrays together.
 */
#include "platform/skeleton/skeleton_mesh.h"

namespace Skeleton {

namespace {

// The texture and the sprite's rect in texture coordinates (u0, v0 top left; u1, v1 bottom
// right), or the whole unit square without a sprite.
struct Region {
    Engine::Ref<Engine::Texture2D> texture;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// On a texture 256 wide, a sprite at x 64 with width 32 gets u0 = 0.25 and u1 = 0.375.
Region RegionOf(const Attachment& att) {
    Region r;
    if (!att.sprite) return r;
    r.texture = att.sprite->texture();
    // A texture without a size keeps the unit square, which avoids dividing by zero.
    if (!r.texture || r.texture->width() <= 0 || r.texture->height() <= 0) return r;
    const Engine::Rect rect = att.sprite->rect();
    const float tw = static_cast<float>(r.texture->width());
    const float th = static_cast<float>(r.texture->height());
    r.u0 = rect.x / tw;
    r.v0 = rect.y / th;
    r.u1 = (rect.x + rect.width) / tw;
    r.v1 = (rect.y + rect.height) / th;
    return r;
}

}  // namespace

void SkeletonMesh::Clear() {
    positions.clear();
    uvs.clear();
    colors.clear();
    indices.clear();
    batches.clear();
}

void SkeletonMesh::Append(const Pose& pose, const Affine& place) {
    const SkeletonData& data = pose.data();
    const auto& shown = pose.slotAttachments();
    for (std::size_t slot = 0; slot < shown.size(); ++slot) {
        const Attachment* att = shown[slot];
        if (!att) continue;
        const Region region = RegionOf(*att);
        // Taken before the pose adds this slot's vertices: it marks where they start and shifts
        // the attachment's own indices, which count from 0.
        const auto base = static_cast<std::uint32_t>(positions.size());
        pose.ComputeWorldVertices(static_cast<int>(slot), positions);
        const Engine::Color color = data.slots[slot].color;
        for (std::size_t i = base; i < positions.size(); ++i) {
            positions[i] = place.Apply(positions[i]);
            colors.push_back(color);
        }
        const std::uint32_t first = static_cast<std::uint32_t>(indices.size());
        if (att->kind == Attachment::Kind::Region) {
            // Corners: bottom left, bottom right, top right, top left.
            uvs.push_back({region.u0, region.v1});
            uvs.push_back({region.u1, region.v1});
            uvs.push_back({region.u1, region.v0});
            uvs.push_back({region.u0, region.v0});
            // Two triangles share the diagonal: with base 8 they are 8, 9, 10 and 10, 11, 8.
            for (std::uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u})
                indices.push_back(base + i);
        } else {
            for (const auto& uv : att->uvs)
                uvs.push_back({region.u0 + uv.x * (region.u1 - region.u0),
                               region.v0 + uv.y * (region.v1 - region.v0)});
            for (int i : att->triangles)
                indices.push_back(base + static_cast<std::uint32_t>(i));
        }
        const auto count = static_cast<std::uint32_t>(indices.size()) - first;
        // Only the last batch may grow, since merging with an earlier one would break the drawing
        // order: textures A, B, A make three batches. Slots without a texture merge too, as do
        // neighbouring slots of successive appends.
        if (!batches.empty() && batches.back().texture.get() == region.texture.get()) {
            batches.back().indexCount += count;
        } else {
            batches.push_back({region.texture, first, count});
        }
    }
}

}  // namespace Skeleton
