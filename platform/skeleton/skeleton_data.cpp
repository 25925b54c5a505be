/*
 * Turns the JSON text of a skeleton into one shared, immutable data object, checking it while
 * reading and throwing at the first fault, so a caller does not receive half-read data. Sections
 * are read in dependency order: bones, slots, attachments, then animations. Each one resolves the
 * names it uses against what has been read before it, so the order of the sections in the code
 * matters, though their order in the text does not. Small helpers fetch typed members and carry a
 * place such as "bones[2]" along for the error message.
 */
#include "platform/skeleton/skeleton_data.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/engine/errors.h"

namespace Skeleton {

namespace {

using Json = nlohmann::ordered_json;

// Does not return, so code after a failed check may rely on the condition it tested.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw Engine::FormatError("skeleton data: " + where + ": " + what);
}

// The fallback covers only an absent key; a null or a text under that key is a fault. Presence is
// tested first because indexing a const JSON object with a missing key is undefined.
float Number(const Json& j, const char* key, float fallback, const std::string& where) {
    if (!j.contains(key)) return fallback;
    const Json& v = j[key];
    if (!v.is_number()) Fail(where, std::string("\"") + key + "\" must be a number");
    double d = v.get<double>();
    if (!std::isfinite(d)) Fail(where, std::string("\"") + key + "\" must be finite");
    return static_cast<float>(d);
}

// Unlike Number, this treats null as absent. An optional text that is absent, null or "" comes
// back as the same empty string, so callers test only for emptiness.
std::string Text(const Json& j, const char* key, const std::string& where, bool required) {
    if (!j.contains(key) || j[key].is_null()) {
        if (required) Fail(where, std::string("\"") + key + "\" is missing");
        return {};
    }
    if (!j[key].is_string()) Fail(where, std::string("\"") + key + "\" must be a text");
    return j[key].get<std::string>();
}

// An absent key gives a reference to a shared null value, which is static so that the reference
// outlives the call. A null has size 0 and iterates as empty, so callers can loop over an optional
// section without a separate check. A key that is present with another type, null included, is a
// fault.
const Json& Member(const Json& j, const char* key, Json::value_t type, const std::string& where) {
    static const Json empty;
    if (!j.contains(key)) return empty;
    if (j[key].type() != type)
        Fail(where, std::string("\"") + key + "\" must be an " +
                        (type == Json::value_t::array ? "array" : "object"));
    return j[key];
}

// Reads a flat list of numbers two at a time: [0, 0, 4, 0, 4, 2] becomes the points (0, 0), (4, 0)
// and (4, 2). The even count checked first is what makes reading element i + 1 valid.
std::vector<Engine::Vector2> Pairs(const Json& j, const char* key, const std::string& where) {
    std::vector<Engine::Vector2> out;
    const Json& a = Member(j, key, Json::value_t::array, where);
    if (a.is_null()) return out;
    if (a.size() % 2) Fail(where, std::string("\"") + key + "\" needs pairs of numbers");
    for (std::size_t i = 0; i < a.size(); i += 2) {
        if (!a[i].is_number() || !a[i + 1].is_number())
            Fail(where, std::string("\"") + key + "\" must hold numbers");
        out.push_back({a[i].get<float>(), a[i + 1].get<float>()});
    }
    return out;
}

// Fills an attachment whose name the caller has already set, since that name is the fallback for
// the region. Placement, size and corners are worked out for both kinds; a mesh adds its vertices,
// texture coordinates and triangles.
void ReadAttachment(Attachment& att, const Json& j, const std::string& where,
                    const SkeletonData::RegionResolver& resolve) {
    if (!j.is_object()) Fail(where, "an attachment must be an object");
    std::string type = Text(j, "type", where, false);
    if (type.empty() || type == "region") {
        att.kind = Attachment::Kind::Region;
    } else if (type == "mesh") {
        att.kind = Attachment::Kind::Mesh;
    } else {
        Fail(where, "unknown attachment type \"" + type + "\"");
    }
    std::string page;
    // A region is either an object naming both page and sprite, or a plain text naming the sprite
    // alone. In the second case the page stays empty and the resolver receives it that way.
    if (j.contains("region") && j["region"].is_object()) {
        page = Text(j["region"], "asset", where + ".region", true);
        att.region = Text(j["region"], "sprite", where + ".region", true);
    } else {
        att.region = Text(j, "region", where, false);
    }
    if (att.region.empty()) att.region = att.name;
    att.x = Number(j, "x", 0, where);
    att.y = Number(j, "y", 0, where);
    att.rotation = Number(j, "rotation", 0, where);
    att.width = Number(j, "width", 0, where);
    att.height = Number(j, "height", 0, where);
    if (att.width < 0 || att.height < 0) Fail(where, "a size cannot be negative");
    if (att.kind == Attachment::Kind::Mesh) {
        att.vertices = Pairs(j, "vertices", where);
        att.uvs = Pairs(j, "uvs", where);
        if (att.vertices.size() < 3) Fail(where, "a mesh needs at least three vertices");
        if (att.uvs.size() != att.vertices.size())
            Fail(where, "a mesh needs one uv pair per vertex");
        const Json& tri = Member(j, "triangles", Json::value_t::array, where);
        // Null stands for an absent key here, and the remainder test rejects a list that does not
        // divide into whole triangles.
        if (tri.is_null() || tri.empty() || tri.size() % 3)
            Fail(where, "a mesh needs triangles (three indices each)");
        for (const Json& t : tri) {
            if (!t.is_number_integer()) Fail(where, "triangle indices must be integers");
            int index = t.get<int>();
            // Checked against the vertex count, which equals the uv count by now, so a stored
            // index fits both lists.
            if (index < 0 || index >= static_cast<int>(att.vertices.size()))
                Fail(where, "triangle index " + std::to_string(index) + " is out of range");
            att.triangles.push_back(index);
        }
    }
    float r = att.rotation * std::numbers::pi_v<float> / 180;
    float cs = std::cos(r), sn = std::sin(r);
    float hw = att.width / 2, hh = att.height / 2;
    // Corners are laid out around the centre, turned, then moved to the attachment's position.
    // With width 4, height 2 and rotation 90, the first corner (-2, -1) turns to (1, -2) and ends
    // at (x + 1, y - 2).
    const Engine::Vector2 corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (int i = 0; i < 4; ++i) {
        const auto& c = corners[i];
        att.corners[i] = {att.x + c.x * cs - c.y * sn, att.y + c.x * sn + c.y * cs};
    }
    // Without a resolver the sprite is left unset, and the region name is still kept.
    if (resolve) att.sprite = resolve(att.region, page);
}

// Walks the keys of one timeline, storing each time and then handing the key to the callback,
// which appends the matching value. Callbacks must append exactly one entry per call, because
// times and values are paired by index.
template <class Key>
void ReadKeys(const Json& keys, const std::string& where, std::vector<float>& times, Key key) {
    if (!keys.is_array()) Fail(where, "keys must be an array");
    // Starts below any accepted time so a first key at 0 passes. Equal times are allowed: 0.5
    // after 0.5 is accepted, 0.4 after 0.5 is not.
    float last = -1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string at = where + "[" + std::to_string(i) + "]";
        if (!keys[i].is_object()) Fail(at, "a key must be an object");
        float time = Number(keys[i], "time", 0, at);
        if (time < 0) Fail(at, "\"time\" cannot be negative");
        if (time < last) Fail(at, "keys must be in time order");
        last = time;
        times.push_back(time);
        key(keys[i], at);
    }
}

}  // namespace

std::shared_ptr<const SkeletonData> SkeletonData::FromJson(std::string_view json,
                                                           const RegionResolver& resolve,
                                                           std::string name) {
    // Parsing with exceptions turned off gives a discarded value on bad syntax, so malformed text
    // is reported as the same kind of error as other faults.
    Json root = Json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) Fail("top", "not a JSON object");
    auto data = std::make_shared<SkeletonData>();
    // A name passed by the caller wins over the one in the JSON.
    data->name = name.empty() ? Text(root, "name", "top", false) : std::move(name);

    const Json& bones = Member(root, "bones", Json::value_t::array, "top");
    if (bones.is_null() || bones.empty()) Fail("top", "\"bones\" needs at least one bone");
    for (std::size_t i = 0; i < bones.size(); ++i) {
        std::string where = "bones[" + std::to_string(i) + "]";
        const Json& b = bones[i];
        if (!b.is_object()) Fail(where, "a bone must be an object");
        BoneData bone;
        bone.name = Text(b, "name", where, true);
        // Names must be unique because FindBone returns the first match, which would leave a
        // second bone out of reach by name.
        if (data->FindBone(bone.name) >= 0) Fail(where, "a second bone \"" + bone.name + "\"");
        std::string parent = Text(b, "parent", where, false);
        if (!parent.empty()) {
            // The bone itself is not in the list yet, so only earlier bones can be found. Parents
            // therefore have a smaller index than their children, cycles cannot occur, and bone 0
            // is the single root.
            bone.parent = data->FindBone(parent);
            if (bone.parent < 0)
                Fail(where, "parent \"" + parent + "\" is not a bone listed before it");
        } else if (i > 0) {
            Fail(where, "only the first bone may be without a parent");
        }
        bone.length = Number(b, "length", 0, where);
        bone.x = Number(b, "x", 0, where);
        bone.y = Number(b, "y", 0, where);
        bone.rotation = Number(b, "rotation", 0, where);
        bone.scaleX = Number(b, "scaleX", 1, where);
        bone.scaleY = Number(b, "scaleY", 1, where);
        data->bones.push_back(std::move(bone));
    }

    const Json& slots = Member(root, "slots", Json::value_t::array, "top");
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::string where = "slots[" + std::to_string(i) + "]";
        const Json& s = slots[i];
        if (!s.is_object()) Fail(where, "a slot must be an object");
        SlotData slot;
        slot.name = Text(s, "name", where, true);
        if (data->FindSlot(slot.name) >= 0) Fail(where, "a second slot \"" + slot.name + "\"");
        std::string bone = Text(s, "bone", where, true);
        slot.bone = data->FindBone(bone);
        if (slot.bone < 0) Fail(where, "no bone \"" + bone + "\"");
        slot.attachment = Text(s, "attachment", where, false);
        if (s.contains("color")) {
            const Json& c = s["color"];
            if (!c.is_array() || c.size() != 4 ||
                !std::all_of(c.begin(), c.end(), [](const Json& v) { return v.is_number(); }))
                Fail(where, "\"color\" must be four numbers");
            slot.color = {c[0].get<float>(), c[1].get<float>(), c[2].get<float>(),
                          c[3].get<float>()};
        }
        data->slots.push_back(std::move(slot));
    }
    // Gives each slot a list, even one without attachments, so the slot index can be used directly
    // below. It must follow the slot loop, when the count is final.
    data->attachments.resize(data->slots.size());

    const Json& atts = Member(root, "attachments", Json::value_t::object, "top");
    for (const auto& [slotName, list] : atts.items()) {
        std::string where = "attachments." + slotName;
        int slot = data->FindSlot(slotName);
        if (slot < 0) Fail(where, "no slot \"" + slotName + "\"");
        if (!list.is_object()) Fail(where, "must be an object of attachments");
        for (const auto& [attName, a] : list.items()) {
            Attachment att;
            att.name = attName;
            ReadAttachment(att, a, where + "." + attName, resolve);
            data->attachments[slot].push_back(std::move(att));
        }
    }
    // The setup names can be checked only now, since slots are read before the attachments they
    // refer to.
    for (std::size_t i = 0; i < data->slots.size(); ++i) {
        const std::string& setup = data->slots[i].attachment;
        if (!setup.empty() && !data->FindAttachment(static_cast<int>(i), setup))
            Fail("slots[" + std::to_string(i) + "]", "no attachment \"" + setup + "\"");
    }

    // These pointers point into the attachment lists, so they are taken after the last push_back;
    // growing a list later could move its elements and leave them dangling.
    for (std::size_t i = 0; i < data->slots.size(); ++i)
        data->setupAttachments.push_back(
            data->FindAttachment(static_cast<int>(i), data->slots[i].attachment));

    const Json& anims = Member(root, "animations", Json::value_t::object, "top");
    for (const auto& [animName, a] : anims.items()) {
        std::string where = "animations." + animName;
        if (!a.is_object()) Fail(where, "an animation must be an object");
        Animation anim;
        anim.name = animName;
        // Collects the latest key time over the timelines kept, to serve as the default duration.
        float last = 0;
        const Json& boneTimelines = Member(a, "bones", Json::value_t::object, where);
        for (const auto& [boneName, props] : boneTimelines.items()) {
            std::string at = where + ".bones." + boneName;
            int bone = data->FindBone(boneName);
            if (bone < 0) Fail(at, "no bone \"" + boneName + "\"");
            if (!props.is_object()) Fail(at, "must be an object of timelines");
            for (const auto& [prop, keys] : props.items()) {
                BoneTimeline t;
                t.bone = bone;
                std::string kat = at + "." + prop;
                if (prop == "rotate") {
                    t.property = BoneTimeline::Property::Rotate;
                    ReadKeys(keys, kat, t.times, [&](const Json& k, const std::string& w) {
                        t.values.push_back({Number(k, "angle", 0, w), 0});
                    });
                } else if (prop == "translate" || prop == "scale") {
                    t.property = prop == "translate" ? BoneTimeline::Property::Translate
                                                     : BoneTimeline::Property::Scale;
                    // A missing component takes the value that changes nothing: {"x": 2} reads as
                    // (2, 1) for scale and (2, 0) for translate.
                    float none = prop == "scale" ? 1.0f : 0.0f;
                    ReadKeys(keys, kat, t.times, [&](const Json& k, const std::string& w) {
                        t.values.push_back({Number(k, "x", none, w), Number(k, "y", none, w)});
                    });
                } else {
                    Fail(kat, "unknown bone timeline (rotate, translate, scale)");
                }
                // Timelines without keys are dropped, so a stored one has at least one key and
                // times.back() below is valid.
                if (t.times.empty()) continue;
                if (t.property == BoneTimeline::Property::Rotate) {
                    // Each key turns the short way from the one before it (at most 180°), so
                    // posing interpolates plainly.
                    for (std::size_t k = 1; k < t.values.size(); ++k) {
                        // The difference is reduced to the range -180 to 180 and added to the
                        // previous key, which has already been adjusted. Keys 350, 10, 30 become
                        // 350, 370, 390, so stored angles may lie outside 0 to 360.
                        float d = std::remainder(t.values[k].x - t.values[k - 1].x, 360.0f);
                        t.values[k].x = t.values[k - 1].x + d;
                    }
                }
                last = std::max(last, t.times.back());
                anim.bones.push_back(std::move(t));
            }
        }
        const Json& slotTimelines = Member(a, "slots", Json::value_t::object, where);
        for (const auto& [slotName, props] : slotTimelines.items()) {
            std::string at = where + ".slots." + slotName;
            int slot = data->FindSlot(slotName);
            if (slot < 0) Fail(at, "no slot \"" + slotName + "\"");
            if (!props.is_object()) Fail(at, "must be an object of timelines");
            for (const auto& [prop, keys] : props.items()) {
                if (prop != "attachment") Fail(at + "." + prop, "unknown slot timeline");
                AttachmentTimeline t;
                t.slot = slot;
                // Named again: clang 14 cannot capture a structured binding in a lambda.
                const std::string& inSlot = slotName;
                ReadKeys(keys, at + "." + prop, t.times, [&](const Json& k, const std::string& w) {
                    std::string n = Text(k, "name", w, false);
                    // An empty name skips the lookup because it stands for showing nothing. Other
                    // names must exist in this very slot, not just somewhere in the skeleton.
                    if (!n.empty() && !data->FindAttachment(slot, n))
                        Fail(w, "no attachment \"" + n + "\" in slot \"" + inSlot + "\"");
                    t.names.push_back(std::move(n));
                });
                if (t.times.empty()) continue;
                last = std::max(last, t.times.back());
                anim.attachments.push_back(std::move(t));
            }
        }
        // An explicit duration replaces the last key time, whether longer or shorter. With keys up
        // to 1.5 and no "duration", the animation lasts 1.5 seconds.
        anim.duration = Number(a, "duration", last, where);
        if (anim.duration < 0) Fail(where, "\"duration\" cannot be negative");
        data->animations.push_back(std::move(anim));
    }
    return data;
}

// A linear search, also used during reading, when it sees only the bones added so far.
int SkeletonData::FindBone(std::string_view n) const {
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == n) return static_cast<int>(i);
    return -1;
}

int SkeletonData::FindSlot(std::string_view n) const {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == n) return static_cast<int>(i);
    return -1;
}

// The pointer refers to an element owned by this object, so a caller must keep the data alive
// while using it.
const Animation* SkeletonData::FindAnimation(std::string_view n) const {
    for (const auto& a : animations)
        if (a.name == n) return &a;
    return nullptr;
}

// An out-of-range slot gives null, as an unknown name does, so the index from a failed FindSlot
// can be passed on. The pointer is into this object's own list.
const Attachment* SkeletonData::FindAttachment(int slot, std::string_view n) const {
    if (slot < 0 || slot >= static_cast<int>(attachments.size())) return nullptr;
    for (const auto& a : attachments[slot])
        if (a.name == n) return &a;
    return nullptr;
}

}  // namespace Skeleton
