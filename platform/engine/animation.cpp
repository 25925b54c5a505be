/*
 * Loads animator controllers, override controllers and their clips from JSON, and poses transforms
 * from the clips' curves. Both FromJson functions parse the text and read the clips into a map by
 * name, through which states or overrides then find their clips as shared pointers. The reading
 * helpers stop at the first problem, leave its message in `error` and return false or null, so a
 * half-read controller does not reach the caller. For playback, a clip's Resolve turns binding
 * paths into transforms and Sample sets them from the curves at a given time. An override
 * controller puts its own clips in place of those its base names.
 */
#include "platform/engine/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine/bounded_json.h"
#include "platform/engine/transform.h"

namespace Engine {

namespace {

using nlohmann::json;

Vector3 Mix(const Vector3& a, const Vector3& b, float t) {
    return a + (b - a) * t;
}
// Slerp turns at an even rate and takes the shorter way round, so two keys whose quaternions
// differ in sign do not cause a long spin.
Quaternion Mix(const Quaternion& a, const Quaternion& b, float t) {
    return glm::slerp(a, b, t);
}

// A JSON number as a float, refusing what a float cannot hold: JSON has no NaN, but 1e39 would
// become an infinity that turns poses into NaN.
bool FloatOf(const json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    // The comparison is made in double, before the cast, because converting an out-of-range double
    // to float is undefined. The negated form also refuses a NaN.
    if (!(std::abs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
    out = static_cast<float>(d);
    return true;
}

// An optional number member: absent or not a number leaves `out` alone; a number a float cannot
// hold is an error naming `where` and the member.
bool ReadFloat(const json& node, const char* key, float& out, std::string& error,
               const std::string& where) {
    if (!node.is_object() || !node.contains(key) || !node[key].is_number()) return true;
    if (FloatOf(node[key], out)) return true;
    error = where + ": \"" + key + "\" is not a finite number";
    return false;
}

// Reads a curve of `n`-float values: {"times": [..], "values": [..]} with n values per time.
template <class V>
bool ReadCurve(const json& node, int n, AnimationClip::Curve<V>& out, std::string& error,
               const std::string& where) {
    if (!node.is_object() || !node.contains("times") || !node.contains("values") ||
        !node["times"].is_array() || !node["values"].is_array()) {
        error = where + " needs \"times\" and \"values\" arrays";
        return false;
    }
    const json& times = node["times"];
    const json& values = node["values"];
    // The values are one flat list: a rotation curve with 2 times needs 2 * 4 = 8 numbers, a
    // position curve 2 * 3 = 6. The loop below indexes without further checks and relies on this.
    // Two empty arrays pass as well and give a curve without keys.
    if (values.size() != times.size() * static_cast<std::size_t>(n)) {
        error = where + " has " + std::to_string(values.size()) + " values for " +
                std::to_string(times.size()) + " times";
        return false;
    }
    // Starting at minus infinity lets the first time be any finite number, negative ones included.
    float last = -INFINITY;
    for (std::size_t i = 0; i < times.size(); ++i) {
        float time = 0;
        // Equal neighbouring times are accepted, which allows a jump: with times 0, 1, 1, 2 the
        // value changes at once at time 1. Evaluate's binary search depends on the ascending order
        // enforced here.
        if (!FloatOf(times[i], time) || time < last) {
            error = where + ": times must be ascending finite numbers";
            return false;
        }
        last = time;
        // Rotations are listed as x, y, z, w, while the Quaternion constructor below is given w
        // first. They are normalised on the way in, so the file may hold keys that are not quite
        // unit length, and slerp still gets unit quaternions.
        float v[4] = {0, 0, 0, 1};
        for (int k = 0; k < n; ++k) {
            const json& x = values[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(k)];
            if (!FloatOf(x, v[k])) {
                error = where + ": values must be finite numbers";
                return false;
            }
        }
        out.times.push_back(last);
        if constexpr (std::is_same_v<V, Quaternion>)
            out.values.push_back(glm::normalize(Quaternion(v[3], v[0], v[1], v[2])));
        else
            out.values.push_back(Vector3(v[0], v[1], v[2]));
    }
    return true;
}

std::shared_ptr<AnimationClip> ReadClip(const json& node, std::string& error) {
    if (!node.is_object() || !node.contains("name") || !node["name"].is_string()) {
        error = "a clip needs a \"name\"";
        return nullptr;
    }
    auto clip = std::make_shared<AnimationClip>(node["name"].get<std::string>());
    const std::string where = "clip " + clip->name();
    if (node.contains("length")) {
        // FloatOf runs first and sets `length` only on success, so the sign test looks at the
        // value just read. Unlike a "loop" of the wrong type, which is ignored, a bad length fails
        // the whole clip.
        if (!FloatOf(node["length"], clip->length) || clip->length < 0) {
            error = where + ": \"length\" must be a number of seconds";
            return nullptr;
        }
    }
    if (node.contains("loop") && node["loop"].is_boolean()) clip->loop = node["loop"].get<bool>();
    if (node.contains("curves")) {
        if (!node["curves"].is_array()) {
            error = where + ": \"curves\" must be an array";
            return nullptr;
        }
        for (const json& c : node["curves"]) {
            // A curve without a "path" keeps the empty path, which Resolve takes to mean the root
            // itself.
            AnimationClip::Binding b;
            if (!c.is_object() || (c.contains("path") && !c["path"].is_string())) {
                error = where + ": a curve needs a \"path\" text";
                return nullptr;
            }
            if (c.contains("path")) b.path = c["path"].get<std::string>();
            const std::string at = where + " path \"" + b.path + "\"";
            // Each of the three parts is optional, but one that is present must be valid. The
            // short circuit stops at the first failure, so its message in `error` is not replaced
            // by a later one.
            if ((c.contains("position") &&
                 !ReadCurve(c["position"], 3, b.position, error, at + " position")) ||
                (c.contains("rotation") &&
                 !ReadCurve(c["rotation"], 4, b.rotation, error, at + " rotation")) ||
                (c.contains("scale") && !ReadCurve(c["scale"], 3, b.scale, error, at + " scale")))
                return nullptr;
            clip->bindings.push_back(std::move(b));
        }
    }
    return clip;
}

// The "clips" list of a controller's JSON, by name.
bool ReadClips(const json& root, std::map<std::string, std::shared_ptr<AnimationClip>>& clips,
               std::string& error) {
    // A missing list is no error, since states may have no clip; a state that does name one then
    // fails in ReadLayer.
    if (!root.contains("clips")) return true;
    if (!root["clips"].is_array()) {
        error = "\"clips\" must be an array";
        return false;
    }
    for (const json& c : root["clips"]) {
        auto clip = ReadClip(c, error);
        if (!clip) return false;
        // The map refuses a second clip of the same name. States and overrides refer to clips by
        // name alone, so a duplicate would make them ambiguous.
        if (!clips.emplace(clip->name(), clip).second) {
            error = "two clips are named " + clip->name();
            return false;
        }
    }
    return true;
}

// Failure is reported as a discarded value, which both FromJson functions test before touching the
// root. A valid text whose top level is an array or a number is refused too, as the readers look
// members up by key.
json Parse(std::string_view text, std::string& error) {
    json root = ParseBoundedJson(text.begin(), text.end(), false);
    if (root.is_discarded() || !root.is_object()) {
        error = "not a JSON object";
        return json(json::value_t::discarded);
    }
    return root;
}

// An absent member and one that is not a text both read as empty. `contains` answers false for
// anything but an object, so list entries of the wrong type can be passed in; they end up with an
// empty name, which the callers refuse.
std::string TextOf(const json& node, const char* key) {
    return node.contains(key) && node[key].is_string() ? node[key].get<std::string>()
                                                       : std::string();
}

// Looks the parameter up in the controller's list, so the parameters must be read before any
// layer. The mode has to match one of the table's names exactly, including case; a missing mode
// reads as empty and is refused.
bool ReadCondition(const json& node, const AnimatorController& controller, AnimatorCondition& out,
                   std::string& error) {
    static const std::pair<const char*, AnimatorConditionMode> kModes[] = {
        {"If", AnimatorConditionMode::If},           {"IfNot", AnimatorConditionMode::IfNot},
        {"Greater", AnimatorConditionMode::Greater}, {"Less", AnimatorConditionMode::Less},
        {"Equals", AnimatorConditionMode::Equals},   {"NotEqual", AnimatorConditionMode::NotEqual}};
    out.parameter = TextOf(node, "parameter");
    const bool known = std::any_of(controller.parameters.begin(), controller.parameters.end(),
                                   [&](const auto& p) { return p.name == out.parameter; });
    if (!known) {
        error = "a condition names the unknown parameter \"" + out.parameter + "\"";
        return false;
    }
    const std::string mode = TextOf(node, "mode");
    auto it = std::find_if(std::begin(kModes), std::end(kModes),
                           [&](const auto& m) { return mode == m.first; });
    if (it == std::end(kModes)) {
        error = "unknown condition mode \"" + mode + "\"";
        return false;
    }
    out.mode = it->second;
    // A condition without a threshold keeps the default of its type, which suits modes that carry
    // no number in the file.
    return ReadFloat(node, "threshold", out.threshold, error,
                     "a condition on \"" + out.parameter + "\"");
}

// Fills one layer in a fixed order: the states come before the default state and the transitions,
// because both are checked against the state names gathered so far.
bool ReadLayer(const json& node, const std::map<std::string, std::shared_ptr<AnimationClip>>& clips,
               const AnimatorController& controller, AnimatorControllerLayer& layer,
               std::string& error) {
    if (!node.is_object()) {
        error = "a layer must be an object";
        return false;
    }
    layer.name = TextOf(node, "name");
    layer.defaultState = TextOf(node, "defaultState");
    // Stricter than ReadFloat: a weight that is present but not a number is an error here, not
    // ignored. Both 0 and 1 are allowed.
    if (node.contains("weight") &&
        (!FloatOf(node["weight"], layer.weight) || !(layer.weight >= 0 && layer.weight <= 1))) {
        error = "layer " + layer.name + ": \"weight\" must be a number from 0 to 1";
        return false;
    }
    if (node.contains("blending")) {
        // A "blending" that is not a text reads as empty and so lands in the error branch.
        // "Override" changes nothing and leaves the layer's default mode.
        const std::string mode = TextOf(node, "blending");
        if (mode == "Additive") {
            layer.blendingMode = AnimatorLayerBlendingMode::Additive;
        } else if (mode != "Override") {
            error = "layer " + layer.name + ": \"blending\" must be \"Override\" or \"Additive\"";
            return false;
        }
    }
    if (node.contains("states") && node["states"].is_array()) {
        for (const json& s : node["states"]) {
            AnimatorState state;
            state.name = TextOf(s, "name");
            if (state.name.empty()) {
                error = "layer " + layer.name + ": a state needs a \"name\"";
                return false;
            }
            const std::string clip = TextOf(s, "clip");
            if (!clip.empty()) {
                auto it = clips.find(clip);
                if (it == clips.end()) {
                    error = "state " + state.name + " plays the unknown clip " + clip;
                    return false;
                }
                state.motion = it->second;
                // The clip's own setting comes first and a "loop" on the state replaces it below:
                // a looping clip in a state with "loop": false gives a state that does not loop.
                // Swapping the two steps would lose the state's choice.
                state.loop = it->second->loop;
            }
            if (!ReadFloat(s, "speed", state.speed, error, "state " + state.name)) return false;
            if (s.contains("loop") && s["loop"].is_boolean()) state.loop = s["loop"];
            layer.states.push_back(std::move(state));
        }
    }
    auto hasState = [&](const std::string& name) {
        return std::any_of(layer.states.begin(), layer.states.end(),
                           [&](const auto& s) { return s.name == name; });
    };
    // A layer may leave its default state out; only a name that matches no state is refused.
    if (!layer.defaultState.empty() && !hasState(layer.defaultState)) {
        error = "layer " + layer.name + ": unknown default state " + layer.defaultState;
        return false;
    }
    if (node.contains("transitions") && node["transitions"].is_array()) {
        for (const json& t : node["transitions"]) {
            AnimatorStateTransition tr;
            tr.from = TextOf(t, "from");
            tr.to = TextOf(t, "to");
            // "from" may be left out, "to" may not: states have non-empty names, so an empty "to"
            // matches none of them and fails.
            if ((!tr.from.empty() && !hasState(tr.from)) || !hasState(tr.to)) {
                error = "layer " + layer.name + ": a transition names an unknown state";
                return false;
            }
            if (t.contains("hasExitTime") && t["hasExitTime"].is_boolean())
                tr.hasExitTime = t["hasExitTime"];
            const std::string where = "layer " + layer.name + ": the transition to " + tr.to;
            if (!ReadFloat(t, "exitTime", tr.exitTime, error, where)) return false;
            // "exitTime" goes through ReadFloat, where a text is ignored and the default stays; a
            // "duration" given as a text, or below 0, fails the load.
            if (t.contains("duration") &&
                (!FloatOf(t["duration"], tr.duration) || !(tr.duration >= 0))) {
                error = where + ": \"duration\" must be a number of seconds, 0 or more";
                return false;
            }
            if (t.contains("conditions") && t["conditions"].is_array()) {
                for (const json& c : t["conditions"]) {
                    AnimatorCondition cond;
                    if (!ReadCondition(c, controller, cond, error)) return false;
                    tr.conditions.push_back(std::move(cond));
                }
            }
            layer.transitions.push_back(std::move(tr));
        }
    }
    return true;
}

}  // namespace

// Needs at least one key, as `front` and `back` are read without a check; Sample tests for empty
// curves first. Times outside the keys hold the first or last value instead of extrapolating.
template <class V>
V AnimationClip::Curve<V>::Evaluate(float time) const {
    if (time <= times.front()) return values.front();
    if (time >= times.back()) return values.back();
    // Finds the first key later than `time`. With the ends handled above, a time between them
    // gives an `i` from 1 to the last index, so `i - 1` is valid. For keys at 0, 2 and 3 and time
    // 0.5, `i` is 1, the span 2 and `t` 0.25. On a time shared by two inner keys, the later one
    // wins.
    auto it = std::upper_bound(times.begin(), times.end(), time);
    const std::size_t i = static_cast<std::size_t>(it - times.begin());
    const float span = times[i] - times[i - 1];
    const float t = span > 0 ? (time - times[i - 1]) / span : 1;
    return Mix(values[i - 1], values[i], t);
}

// The body of Evaluate is defined in this source file, so the two value types are instantiated
// here for callers elsewhere to link against.
template struct AnimationClip::Curve<Vector3>;
template struct AnimationClip::Curve<Quaternion>;

// Builds the target list and looks up each path again on every call. A caller that samples the
// same clip repeatedly can keep the list from Resolve and call Sample directly.
void AnimationClip::SampleAnimation(Transform& root, float time) const {
    std::vector<Transform*> targets;
    Resolve(root, targets);
    Sample(targets, time);
}

// Entry `i` of `targets` belongs to binding `i`, so the list fits only the clip that made it. It
// holds plain pointers that keep nothing alive: resolve again once a transform has been destroyed.
void AnimationClip::Resolve(Transform& root, std::vector<Transform*>& targets) const {
    targets.resize(bindings.size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const std::string& path = bindings[i].path;
        targets[i] = path.empty() ? &root : root.Find(path);
    }
}

void AnimationClip::Sample(std::span<Transform* const> targets, float time) const {
    // Taking the smaller size keeps both indexes in range if the list and the bindings differ in
    // length.
    const std::size_t n = std::min(targets.size(), bindings.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The bones lie all over the heap: ask for one a few steps ahead while this one is posed.
        constexpr std::size_t kAhead = 4;
        // The prefetch is a hint that does not change the result. It aims 64 bytes into the
        // transform, and the 1 announces a write, since the setters below are about to change it.
        if (i + kAhead < n && targets[i + kAhead])
            __builtin_prefetch(reinterpret_cast<const char*>(targets[i + kAhead]) + 64, 1);
        Transform* t = targets[i];
        // Skips a binding that has no transform, so the rest of the clip still plays.
        if (!t) continue;
        const Binding& b = bindings[i];
        // A part without keys is left as it stands: a clip that only rotates a bone keeps the
        // position and scale the bone already had.
        if (!b.position.empty()) t->SetLocalPosition(b.position.Evaluate(time));
        if (!b.rotation.empty()) t->SetLocalRotation(b.rotation.Evaluate(time));
        if (!b.scale.empty()) t->SetLocalScale(b.scale.Evaluate(time));
    }
}

std::vector<std::shared_ptr<AnimationClip>> RuntimeAnimatorController::animationClips() const {
    std::vector<std::shared_ptr<AnimationClip>> out;
    const AnimatorController* def = definition();
    if (!def) return out;
    for (const auto& layer : def->layers) {
        for (const auto& state : layer.states) {
            // The clip is listed after overrides, not as the state names it. Clips are compared by
            // pointer, so one that replaces two slots appears once, at its first use; states
            // without a clip add nothing.
            auto clip = Resolve(state.motion);
            if (clip && std::find(out.begin(), out.end(), clip) == out.end())
                out.push_back(std::move(clip));
        }
    }
    return out;
}

std::shared_ptr<AnimatorController> AnimatorController::FromJson(std::string name,
                                                                 std::string_view text,
                                                                 std::string& error) {
    json root = Parse(text, error);
    if (root.is_discarded()) return nullptr;
    auto controller = std::make_shared<AnimatorController>(std::move(name));
    static const std::pair<const char*, AnimatorControllerParameterType> kTypes[] = {
        {"Float", AnimatorControllerParameterType::Float},
        {"Int", AnimatorControllerParameterType::Int},
        {"Bool", AnimatorControllerParameterType::Bool},
        {"Trigger", AnimatorControllerParameterType::Trigger}};
    // Parameters are read before the layers because ReadCondition searches
    // `controller->parameters`; reading them later would make each condition fail as unknown.
    if (root.contains("parameters") && root["parameters"].is_array()) {
        for (const json& p : root["parameters"]) {
            AnimatorControllerParameter param;
            param.name = TextOf(p, "name");
            const std::string type = TextOf(p, "type");
            auto it = std::find_if(std::begin(kTypes), std::end(kTypes),
                                   [&](const auto& t) { return type == t.first; });
            if (param.name.empty() || it == std::end(kTypes)) {
                error = "a parameter needs a \"name\" and a \"type\" (Float, Int, Bool, Trigger)";
                return nullptr;
            }
            param.type = it->second;
            if (!ReadFloat(p, "default", param.defaultValue, error, "parameter " + param.name))
                return nullptr;
            // ReadFloat skips a boolean because it is not a JSON number, so true and false are
            // turned into 1 and 0 here.
            if (p.contains("default") && p["default"].is_boolean())
                param.defaultValue = p["default"].get<bool>() ? 1.0f : 0.0f;
            controller->parameters.push_back(std::move(param));
        }
    }
    // This map lives only during loading. Afterwards the states' shared pointers hold the clips,
    // and a clip that no state plays is freed on return.
    std::map<std::string, std::shared_ptr<AnimationClip>> clips;
    if (!ReadClips(root, clips, error)) return nullptr;
    if (root.contains("layers") && root["layers"].is_array()) {
        for (const json& l : root["layers"]) {
            AnimatorControllerLayer layer;
            if (!ReadLayer(l, clips, *controller, layer, error)) return nullptr;
            controller->layers.push_back(std::move(layer));
        }
    }
    return controller;
}

AnimatorOverrideController::AnimatorOverrideController(
    std::string name, std::shared_ptr<RuntimeAnimatorController> controller)
    : RuntimeAnimatorController(std::move(name)), _controller(std::move(controller)) {}

// The base may itself be an override controller, in which case the call passes down the chain. The
// result is null when the chain ends without a base, and callers check for that.
const AnimatorController* AnimatorOverrideController::definition() const {
    return _controller ? _controller->definition() : nullptr;
}

// Overrides are keyed by the name of the original clip. A match here wins over the base and is not
// looked up again; without one, the base gets its turn. If the base maps "run" to A and this
// controller maps it to B, the answer is B, and A again once the override is removed.
std::shared_ptr<AnimationClip> AnimatorOverrideController::Resolve(
    const std::shared_ptr<AnimationClip>& clip) const {
    if (!clip) return clip;
    auto it = _overrides.find(clip->name());
    if (it != _overrides.end()) return it->second;
    return _controller ? _controller->Resolve(clip) : clip;
}

// A slot is the name of a clip that some state in the definition plays, so names introduced by a
// base's overrides do not count. A null `clip` removes the override, and that returns true even if
// none was set; false means no definition or no such slot.
bool AnimatorOverrideController::SetOverride(std::string_view slot,
                                             std::shared_ptr<AnimationClip> clip) {
    const AnimatorController* def = definition();
    if (!def) return false;
    bool isSlot = false;
    for (const auto& layer : def->layers)
        for (const auto& state : layer.states)
            isSlot = isSlot || (state.motion && state.motion->name() == slot);
    if (!isSlot) return false;
    if (clip)
        _overrides.insert_or_assign(std::string(slot), std::move(clip));
    else if (auto it = _overrides.find(slot); it != _overrides.end())
        _overrides.erase(it);
    return true;
}

// Looks at this controller's own overrides only: null says nothing about what a base controller
// may replace.
std::shared_ptr<AnimationClip> AnimatorOverrideController::GetOverride(
    std::string_view slot) const {
    auto it = _overrides.find(slot);
    return it == _overrides.end() ? nullptr : it->second;
}

std::shared_ptr<AnimatorOverrideController> AnimatorOverrideController::Copy(
    std::string name) const {
    auto copy = std::make_shared<AnimatorOverrideController>(std::move(name), _controller);
    // The map is copied but the clips and the base controller are shared, so a later SetOverride
    // on one controller leaves the other as it was.
    copy->_overrides = _overrides;
    return copy;
}

std::shared_ptr<AnimatorOverrideController> AnimatorOverrideController::FromJson(
    std::string name, std::string_view text,
    std::shared_ptr<RuntimeAnimatorController> baseController, std::string& error) {
    json root = Parse(text, error);
    if (root.is_discarded()) return nullptr;
    std::map<std::string, std::shared_ptr<AnimationClip>> clips;
    if (!ReadClips(root, clips, error)) return nullptr;
    std::vector<std::pair<std::string, std::shared_ptr<AnimationClip>>> overrides;
    if (root.contains("overrides") && root["overrides"].is_object()) {
        for (const auto& [slot, clipName] : root["overrides"].items()) {
            // A value that is not a text is treated like an unknown name, so both end in the same
            // error.
            auto it = clipName.is_string() ? clips.find(clipName.get<std::string>()) : clips.end();
            if (it == clips.end()) {
                error = "the override of slot " + slot + " names no clip of \"clips\"";
                return nullptr;
            }
            overrides.emplace_back(slot, it->second);
        }
    }
    // Tested after the text has been read, so a mistake in the JSON is reported ahead of a missing
    // base.
    if (!baseController) {
        error = kNoBaseController;
        return nullptr;
    }
    auto result = std::make_shared<AnimatorOverrideController>(std::move(name), baseController);
    for (auto& [slot, clip] : overrides) {
        // The clip is not null here, as it came out of `clips`, so this call sets an override and
        // does not remove one. One unknown slot discards the whole result.
        if (!result->SetOverride(slot, clip)) {
            error = slot + " is no slot of the base controller";
            return nullptr;
        }
    }
    return result;
}

}  // namespace Engine
