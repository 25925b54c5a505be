/*
 * Turns each bone's local position, rotation and scale into a world transform, and the attachments
 * the slots show into vertices. Changed local values reach `world` only through
 * `UpdateWorldTransforms`, which combines each bone with its parent; `WorldRotation` and
 * `ComputeWorldVertices` read that result, so they are stale until it runs again. The attachments
 * are pointers into the skeleton data, which the pose holds to keep them valid.
 */
#include "platform/skeleton/pose.h"

#include <cmath>
#include <numbers>

namespace Skeleton {

namespace {

constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

// Scale applies first, then rotation, then the offset: with rotation 90 and scaleX 2, the point
// (1, 0) lands at (0, 2) before x and y are added.
Affine Local(const Bone& bone) {
    float r = bone.rotation * kDegToRad;
    float cs = std::cos(r), sn = std::sin(r);
    return {
        cs * bone.scaleX, -sn * bone.scaleY, sn * bone.scaleX, cs * bone.scaleY, bone.x, bone.y};
}

Affine Multiply(const Affine& p, const Affine& l) {
    return {p.a * l.a + p.b * l.c,
            p.a * l.b + p.b * l.d,
            p.c * l.a + p.d * l.c,
            p.c * l.b + p.d * l.d,
            p.a * l.worldX + p.b * l.worldY + p.worldX,
            p.c * l.worldX + p.d * l.worldY + p.worldY};
}

}  // namespace

// (a, c) is where the bone's x axis points, so the result lies between -180 and 180: an unscaled
// root bone turned by 350 reads as -10.
float Bone::WorldRotation() const {
    return std::atan2(world.c, world.a) / kDegToRad;
}

Pose::Pose(std::shared_ptr<const SkeletonData> data) : _data(std::move(data)) {
    _bones.resize(_data->bones.size());
    _attachments.resize(_data->slots.size(), nullptr);
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
    UpdateWorldTransforms();
}

const Bone* Pose::FindBone(std::string_view name) const {
    int i = _data->FindBone(name);
    return i < 0 ? nullptr : &_bones[i];
}

void Pose::SetBonesToSetupPose() {
    for (std::size_t i = 0; i < _bones.size(); ++i) {
        const BoneData& d = _data->bones[i];
        Bone& b = _bones[i];
        b.x = d.x;
        b.y = d.y;
        b.rotation = d.rotation;
        b.scaleX = d.scaleX;
        b.scaleY = d.scaleY;
    }
}

void Pose::SetSlotsToSetupPose() {
    // Replaces the whole list, which must hold one entry per slot; `FromJson` builds it so.
    _attachments = _data->setupAttachments;
}

void Pose::SetAttachment(int slot, std::string_view name) {
    if (slot < 0 || slot >= static_cast<int>(_attachments.size())) return;
    _attachments[slot] = name.empty() ? nullptr : _data->FindAttachment(slot, name);
}

void Pose::UpdateWorldTransforms() {
    // Parents precede their children in the data, so one pass in order suffices.
    for (std::size_t i = 0; i < _bones.size(); ++i) {
        int parent = _data->bones[i].parent;
        const Affine& p = parent < 0 ? _root : _bones[parent].world;
        _bones[i].world = Multiply(p, Local(_bones[i]));
    }
}

int Pose::ComputeWorldVertices(int slot, std::vector<Engine::Vector2>& out) const {
    if (slot < 0 || slot >= static_cast<int>(_attachments.size()) || !_attachments[slot]) return 0;
    const Attachment& att = *_attachments[slot];
    const Affine& bone = _bones[_data->slots[slot].bone].world;
    if (att.kind == Attachment::Kind::Mesh) {
        for (const auto& v : att.vertices)
            out.push_back(bone.Apply(v));
        return static_cast<int>(att.vertices.size());
    }
    for (const auto& c : att.corners)
        out.push_back(bone.Apply(c));
    return 4;
}

}  // namespace Skeleton
