#pragma once
// The pose of one skeleton: each bone's current local values and world transform, and each
// slot's current attachment. Animations write the local values (`AnimationState::Apply`);
// `UpdateWorldTransforms` then computes the world transforms, parents first.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/skeleton/skeleton_data.h"

namespace Skeleton {

/// A 2D affine transform: world = (a·x + b·y + worldX, c·x + d·y + worldY).
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    Engine::Vector2 Apply(Engine::Vector2 p) const {
        return {a * p.x + b * p.y + worldX, c * p.x + d * p.y + worldY};
    }
};

/// A bone of a posed skeleton.
struct Bone {
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    /// Computed by `UpdateWorldTransforms`.
    Affine world;
    /// The bone's rotation in world space, degrees counter-clockwise.
    float WorldRotation() const;
    /// Where the bone's tip (its length along its own x axis) lies in skeleton space.
    Engine::Vector2 Tip(float length) const { return world.Apply({length, 0}); }
};

/// A posed skeleton.
class Pose {
public:
    /// A pose of `data` in its setup pose (world transforms computed).
    explicit Pose(std::shared_ptr<const SkeletonData> data);

    const SkeletonData& data() const { return *_data; }
    const std::shared_ptr<const SkeletonData>& dataPtr() const { return _data; }
    std::vector<Bone>& bones() { return _bones; }
    const std::vector<Bone>& bones() const { return _bones; }
    /// The attachment each slot shows (null for none), in drawing order.
    const std::vector<const Attachment*>& slotAttachments() const { return _attachments; }

    /// The bone named `name`, or null.
    const Bone* FindBone(std::string_view name) const;
    /// Puts every bone back to the setup pose (slots keep their attachments).
    void SetBonesToSetupPose();
    /// Puts every slot back to its setup attachment.
    void SetSlotsToSetupPose();
    /// Shows the attachment `name` in `slot` (empty name or unknown attachment: none).
    void SetAttachment(int slot, std::string_view name);
    /// Computes every bone's world transform from the local values, parents first. The root's
    /// parent is the skeleton's own transform (`SetRootTransform`).
    void UpdateWorldTransforms();
    /// Places the skeleton: its root's parent transform (identity by default).
    void SetRootTransform(const Affine& root) { _root = root; }

    /// Appends the skeleton-space vertices of `slot`'s attachment: four corners for a region
    /// (bottom left, bottom right, top right, top left), the mesh vertices for a mesh. Returns
    /// how many were appended (0 when the slot shows nothing).
    int ComputeWorldVertices(int slot, std::vector<Engine::Vector2>& out) const;

private:
    std::shared_ptr<const SkeletonData> _data;
    std::vector<Bone> _bones;
    std::vector<const Attachment*> _attachments;
    Affine _root;
};

}  // namespace Skeleton
