#pragma once
// Skeleton data: the setup pose of a 2D skeleton (bones, slots, attachments) and its animations,
// read from the JSON form described in docs/content.md. Data is immutable once read and shared
// by every skeleton posed from it.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/math.h"

namespace Skeleton {

/// One bone of the setup pose. Angles are degrees, counter-clockwise; y grows upwards.
struct BoneData {
    std::string name;
    /// Index of the parent bone in `SkeletonData::bones`, or -1 for the root.
    int parent = -1;
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

/// What a slot can show: a rectangle of an atlas page, or a mesh textured by one.
struct Attachment {
    enum class Kind { Region, Mesh };
    Kind kind = Kind::Region;
    std::string name;
    /// The atlas region as the data names it (a sprite name).
    std::string region;
    /// The sprite that supplies the texture; empty when the region was not resolved.
    Engine::Ref<Engine::Sprite> sprite;
    /// Region: centre, rotation and size in the bone's coordinates.
    float x = 0, y = 0, rotation = 0, width = 0, height = 0;
    /// Mesh: vertex positions in the bone's coordinates, their texture coordinates in the region
    /// (0..1, v from the top) and triangles (three vertex indices each).
    std::vector<Engine::Vector2> vertices;
    /// Region: its corners in the bone's coordinates (bottom left, bottom right, top right, top
    /// left), computed when the data is read.
    Engine::Vector2 corners[4];
    std::vector<Engine::Vector2> uvs;
    std::vector<int> triangles;
};

/// A slot: a drawing place attached to a bone, in drawing order.
struct SlotData {
    std::string name;
    int bone = 0;
    /// The attachment shown in the setup pose (empty for none).
    std::string attachment;
    Engine::Color color = Engine::Color::White();
};

/// Keys of one bone property; values are interpolated linearly between keys.
struct BoneTimeline {
    enum class Property { Rotate, Translate, Scale };
    int bone = 0;
    Property property = Property::Rotate;
    /// Key times in seconds, ascending.
    std::vector<float> times;
    /// One (angle, 0) or (x, y) per key. Rotation and translation are added to the setup pose,
    /// scale multiplies it. Angles are stored so that each key is within 180° of the one
    /// before it (the short way round).
    std::vector<Engine::Vector2> values;
};

/// Keys that switch a slot's attachment (held until the next key; empty name: none).
struct AttachmentTimeline {
    int slot = 0;
    std::vector<float> times;
    std::vector<std::string> names;
};

/// A named animation: bone and attachment timelines and a duration in seconds.
struct Animation {
    std::string name;
    float duration = 0;
    std::vector<BoneTimeline> bones;
    std::vector<AttachmentTimeline> attachments;
};

/// Everything about one skeleton that does not change while it plays.
class SkeletonData {
public:
    /// Finds the sprite of an atlas region reference (the JSON value of "region"); none when
    /// the region cannot be had. Given by the loader of the data.
    using RegionResolver = std::function<Engine::Ref<Engine::Sprite>(const std::string& region,
                                                                     const std::string& page)>;

    std::string name;
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    /// Attachments per slot (same order as `slots`).
    std::vector<std::vector<Attachment>> attachments;
    /// The setup attachment of each slot (null for none).
    std::vector<const Attachment*> setupAttachments;
    std::vector<Animation> animations;

    /// Reads the JSON form. Fails with `Engine::FormatError` naming the place of the first
    /// fault. `resolve` (may be empty) finds the sprites of the attachments.
    static std::shared_ptr<const SkeletonData> FromJson(std::string_view json,
                                                        const RegionResolver& resolve = {},
                                                        std::string name = {});

    /// Index of the bone named `name`, or -1.
    int FindBone(std::string_view name) const;
    /// Index of the slot named `name`, or -1.
    int FindSlot(std::string_view name) const;
    /// The animation named `name`, or null.
    const Animation* FindAnimation(std::string_view name) const;
    /// The attachment `name` of slot `slot`, or null.
    const Attachment* FindAttachment(int slot, std::string_view name) const;
};

}  // namespace Skeleton
