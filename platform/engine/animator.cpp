/*
 * Runs one state machine per layer and writes the resulting pose into the transforms below the
 * animator's own. Update passes the frame time to Advance, which, layer by layer, moves clip times
 * and cross-fades on and takes at most one transition; Pose then samples the layers in order,
 * later ones blending over or adding to what earlier ones wrote. All layers share the parameters,
 * which conditions refer to by index. Sampling yields Slots (a target, its values and a mask of
 * channels); poses kept across frames live in Snapshots, as a hierarchy change can invalidate
 * transform pointers.
 */
#include "platform/engine/animator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/engine/log.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace Engine {

namespace {

// Bits of a slot's `channels`, telling which of its values count. kMixed is a mark LayerPose uses
// while it mixes and clears before it returns.
constexpr unsigned kPosition = 1, kRotation = 2, kScale = 4, kMixed = 8;

Vector3 Mix(const Vector3& a, const Vector3& b, float t) {
    return a + (b - a) * t;
}

Quaternion Mix(const Quaternion& a, const Quaternion& b, float t) {
    return glm::slerp(a, b, t);  // the shorter way round
}

}  // namespace

// 32-bit FNV-1a over the name's bytes, read as unsigned char so that those above 127 are not
// sign-extended.
int Animator::StringToHash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

int Animator::AddLayer(std::string name) {
    Layer layer;
    layer.name = std::move(name);
    _layers.push_back(std::move(layer));
    return static_cast<int>(_layers.size()) - 1;
}

// Missing layers are created on the way: index 2 on an animator without layers adds "Layer 0" to
// "Layer 2". The length has a floor because Advanced divides by it.
void Animator::AddState(int layer, std::string name, float lengthSeconds, bool loop) {
    if (layer < 0) return;
    while (static_cast<int>(_layers.size()) <= layer)
        AddLayer("Layer " + std::to_string(_layers.size()));
    Layer& l = _layers[static_cast<std::size_t>(layer)];
    int hash = StringToHash(name);
    l.states.push_back(
        State{std::move(name), hash, std::max(lengthSeconds, 1e-4f), loop, 1, nullptr});
    if (l.current < 0) l.current = 0;
}

void Animator::AddParameter(std::string name, AnimatorControllerParameterType type,
                            float defaultValue) {
    const int hash = StringToHash(name);
    // Overwriting in place keeps the parameter's index, which conditions store.
    if (Parameter* p = FindParameter(hash)) {
        *p = Parameter{std::move(name), hash, type, defaultValue};
        return;
    }
    _parameters.push_back(Parameter{std::move(name), hash, type, defaultValue});
}

// Rebuilds layers and parameters from the definition and drops those added by hand; null leaves
// both empty. Setting the controller already in use changes nothing, so its states and fades play
// on.
void Animator::SetRuntimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> controller) {
    if (controller == _controller) return;
    _controller = std::move(controller);
    _layers.clear();
    _parameters.clear();
    const AnimatorController* def = _controller ? _controller->definition() : nullptr;
    if (!def) return;
    for (const auto& p : def->parameters)
        AddParameter(p.name, p.type, p.defaultValue);
    auto parameterIndex = [&](const std::string& name) {
        const int hash = StringToHash(name);
        for (std::size_t i = 0; i < _parameters.size(); ++i)
            if (_parameters[i].hash == hash) return static_cast<int>(i);
        return -1;
    };
    for (const auto& source : def->layers) {
        Layer layer;
        layer.name = source.name;
        // NaN is caught first because clamp would pass it through.
        layer.weight = std::isnan(source.weight) ? 1.0f : std::clamp(source.weight, 0.0f, 1.0f);
        // The first layer has nothing to add to: it overrides.
        layer.additive =
            !_layers.empty() && source.blendingMode == AnimatorLayerBlendingMode::Additive;
        auto indexOf = [&](const std::string& name) {
            for (std::size_t i = 0; i < source.states.size(); ++i)
                if (source.states[i].name == name) return static_cast<int>(i);
            return -1;
        };
        for (const auto& s : source.states) {
            // Advanced uses this length when the state has no clip to play; 1 second then lets
            // normalized time, and so exit times, still run.
            const float length = s.motion ? s.motion->length : 1.0f;
            layer.states.push_back(State{s.name, StringToHash(s.name), std::max(length, 1e-4f),
                                         s.loop, s.speed, s.motion});
        }
        for (const auto& t : source.transitions) {
            // A `from` of -1 means any state, but indexOf also gives -1 for an unknown name. The
            // check below drops such a transition, which would otherwise leave from everywhere.
            Transition tr{t.from.empty() ? -1 : indexOf(t.from),
                          indexOf(t.to),
                          {},
                          t.hasExitTime,
                          t.exitTime,
                          std::isfinite(t.duration) ? std::max(t.duration, 0.0f) : 0.0f};
            if (tr.to < 0 || (!t.from.empty() && tr.from < 0)) continue;
            for (const auto& c : t.conditions) {
                const int p = parameterIndex(c.parameter);
                if (p >= 0) tr.conditions.push_back(Condition{c.mode, p, c.threshold});
            }
            layer.transitions.push_back(std::move(tr));
        }
        // An unknown default state gives -1, which max turns into the first state.
        if (!layer.states.empty())
            layer.current =
                std::max(0, source.defaultState.empty() ? 0 : indexOf(source.defaultState));
        _layers.push_back(std::move(layer));
    }
}

const Animator::State* Animator::Find(int layer, int hash, int* index) const {
    if (layer < 0 || layer >= layerCount()) return nullptr;
    const auto& states = _layers[static_cast<std::size_t>(layer)].states;
    for (size_t i = 0; i < states.size(); ++i) {
        if (states[i].hash == hash) {
            if (index) *index = static_cast<int>(i);
            return &states[i];
        }
    }
    return nullptr;
}

bool Animator::HasState(int layer, int stateHash) const {
    return Find(layer, stateHash) != nullptr;
}

// Jumps without blending; the transforms follow when Pose next runs. A negative `layer` picks the
// first layer that has the state. If none has, it stays negative, so the Find below fails and the
// call ends with a warning.
void Animator::Play(int stateHash, int layer, float normalizedTime) {
    if (layer < 0) {
        for (int i = 0; i < layerCount() && layer < 0; ++i)
            if (Find(i, stateHash)) layer = i;
    }
    int index = -1;
    if (!Find(layer, stateHash, &index)) {
        Log::Warning("[Animator] no state {0} on layer {1}", stateHash, layer);
        return;
    }
    Layer& l = _layers[static_cast<std::size_t>(layer)];
    l.current = index;
    // Infinity or NaN would persist through the sums in Advanced.
    l.normalizedTime = std::isfinite(normalizedTime) ? normalizedTime : 0;
    l.fading = false;  // a jump ends a cross-fade
    l.frozen.clear();
    l.rest.clear();
}

Animator::Parameter* Animator::FindParameter(int hash) {
    for (auto& p : _parameters)
        if (p.hash == hash) return &p;
    return nullptr;
}

const Animator::Parameter* Animator::FindParameter(int hash) const {
    return const_cast<Animator*>(this)->FindParameter(hash);
}

// The setters' shared lookup: null with a warning when the parameter is missing or of another
// type, so a setter leaves it unchanged.
Animator::Parameter* Animator::Writable(int hash, AnimatorControllerParameterType type,
                                        const char* setter) {
    Parameter* p = FindParameter(hash);
    if (!p) {
        Log::Warning("[Animator] {0}: no parameter {1}", setter, hash);
        return nullptr;
    }
    if (p->type != type) {
        Log::Warning("[Animator] {0}: parameter {1} is of another type", setter, p->name);
        return nullptr;
    }
    return p;
}

// Unlike the other setters, this one creates a missing parameter, named by its hash in decimal. It
// is appended, so indexes held by conditions stay right. The value is stored as a float, exact for
// integers up to 16777216 in magnitude.
void Animator::SetInteger(int hash, int value) {
    if (!FindParameter(hash))
        _parameters.push_back(
            Parameter{std::to_string(hash), hash, AnimatorControllerParameterType::Int, 0});
    if (Parameter* p = Writable(hash, AnimatorControllerParameterType::Int, "SetInteger"))
        p->value = static_cast<float>(value);
}

// Works on a parameter of any type: a float of 2.7 reads as 2, a set trigger as 1.
int Animator::GetInteger(int hash) const {
    const Parameter* p = FindParameter(hash);
    return p ? static_cast<int>(p->value) : 0;
}

void Animator::SetFloat(int hash, float value) {
    if (Parameter* p = Writable(hash, AnimatorControllerParameterType::Float, "SetFloat"))
        p->value = value;
}

float Animator::GetFloat(int hash) const {
    const Parameter* p = FindParameter(hash);
    return p ? p->value : 0;
}

void Animator::SetBool(int hash, bool value) {
    if (Parameter* p = Writable(hash, AnimatorControllerParameterType::Bool, "SetBool"))
        p->value = value ? 1.0f : 0.0f;
}

bool Animator::GetBool(int hash) const {
    const Parameter* p = FindParameter(hash);
    return p && p->value != 0;
}

// The trigger stays set across steps until a transition that tests it is taken or ResetTrigger
// clears it.
void Animator::SetTrigger(int hash) {
    if (Parameter* p = Writable(hash, AnimatorControllerParameterType::Trigger, "SetTrigger"))
        p->value = 1;
}

void Animator::ResetTrigger(int hash) {
    if (Parameter* p = Writable(hash, AnimatorControllerParameterType::Trigger, "ResetTrigger"))
        p->value = 0;
}

// During a cross-fade this is the state being faded to, since TakeTransitions switches `current`
// as the fade begins. 0 means no such layer or no current state.
int Animator::GetCurrentStateHash(int layer) const {
    if (layer < 0 || layer >= layerCount() || _layers[static_cast<std::size_t>(layer)].current < 0)
        return 0;
    const Layer& l = _layers[static_cast<std::size_t>(layer)];
    return l.states[static_cast<std::size_t>(l.current)].hash;
}

std::string Animator::GetCurrentStateName(int layer) const {
    if (layer < 0 || layer >= layerCount() || _layers[static_cast<std::size_t>(layer)].current < 0)
        return {};
    const Layer& l = _layers[static_cast<std::size_t>(layer)];
    return l.states[static_cast<std::size_t>(l.current)].name;
}

// Looping states count whole passes: 2.25 is a quarter into the third.
float Animator::GetNormalizedTime(int layer) const {
    if (layer < 0 || layer >= layerCount()) return 0;
    return _layers[static_cast<std::size_t>(layer)].normalizedTime;
}

bool Animator::IsInTransition(int layer) const {
    return layer >= 0 && layer < layerCount() && _layers[static_cast<std::size_t>(layer)].fading;
}

// NaN is refused because clamp would let it through. Layer 0 stores its weight, but Pose plays it
// at 1.
void Animator::SetLayerWeight(int layer, float weight) {
    if (layer < 0 || layer >= layerCount() || std::isnan(weight)) {
        Log::Warning("[Animator] SetLayerWeight: no layer {0} or no weight", layer);
        return;
    }
    _layers[static_cast<std::size_t>(layer)].weight = std::clamp(weight, 0.0f, 1.0f);
}

float Animator::GetLayerWeight(int layer) const {
    if (layer < 0 || layer >= layerCount()) return 0;
    return _layers[static_cast<std::size_t>(layer)].weight;
}

bool Animator::Holds(const Condition& c) const {
    const float v = _parameters[static_cast<std::size_t>(c.parameter)].value;
    switch (c.mode) {
        case AnimatorConditionMode::If:
            return v != 0;
        case AnimatorConditionMode::IfNot:
            return v == 0;
        case AnimatorConditionMode::Greater:
            return v > c.threshold;
        case AnimatorConditionMode::Less:
            return v < c.threshold;
        case AnimatorConditionMode::Equals:
            return v == c.threshold;
        case AnimatorConditionMode::NotEqual:
            return v != c.threshold;
    }
    return false;
}

// The first transition in list order that applies wins, and at most one is taken per call. One
// without conditions or exit time applies at once. A cross-fade needs a duration and a root;
// otherwise the switch is immediate.
void Animator::TakeTransitions(Layer& l, Transform* root) {
    for (const Transition& t : l.transitions) {
        // An any-state transition is skipped while its target is current; otherwise it would
        // restart that state at every step its conditions hold.
        if (t.from >= 0 ? t.from != l.current : t.to == l.current) continue;
        // Normalized time does not wrap in looping states, so an exit time of 1.75 waits for three
        // quarters of the second pass.
        if (t.hasExitTime && l.normalizedTime < t.exitTime) continue;
        if (!std::all_of(t.conditions.begin(), t.conditions.end(),
                         [&](const Condition& c) { return Holds(c); }))
            continue;
        // The triggers the transition tested are used up by taking it.
        for (const Condition& c : t.conditions) {
            // Layers run in order on shared parameters, so a trigger used up here already reads 0
            // when later layers test it in the same step.
            Parameter& p = _parameters[static_cast<std::size_t>(c.parameter)];
            if (p.type == AnimatorControllerParameterType::Trigger) p.value = 0;
        }
        if (t.duration > 0 && root) {
            std::vector<Slot> from;
            if (l.fading) {
                // Interrupted: the new cross-fade starts from the pose mixed so far.
                LayerPose(l, *root, from);
                l.frozen.Take(from);
                for (std::size_t i = 0; i < from.size(); ++i)
                    from[i].path = l.frozen.slots[i].path;  // the pose's own paths are gone
                // Tells LayerPose to fade from the frozen pose instead of sampling a state.
                l.previous = -1;
            } else {
                l.frozen.clear();
                l.previous = l.current;
                l.previousTime = l.normalizedTime;
                // Sampled for its targets and their order; the loop below overwrites the values.
                SampleState(l, l.previous, l.previousTime, *root, from);
            }
            // What the transforms hold now, for the channels one side leaves alone.
            SampleState(l, t.to, 0, *root, from);
            // (An additive layer's missing change is none.)
            for (Slot& s : from) {
                s.position = l.additive ? Vector3(0) : s.target->localPosition();
                s.rotation = l.additive ? Math::Identity : s.target->localRotation();
                s.scale = l.additive ? Vector3(1) : s.target->localScale();
                s.channels = kPosition | kRotation | kScale;
            }
            // The old side's slots come first, so an index into the mixed pose can serve as the
            // hint for Snapshot::Find. A target both sides name appears twice, with equal values.
            l.rest.Take(std::move(from));
            l.fading = true;
            l.fadeElapsed = 0;
            l.fadeDuration = t.duration;
        } else {
            l.fading = false;
            l.frozen.clear();
            l.rest.clear();
        }
        l.current = t.to;
        l.normalizedTime = 0;
        return;
    }
}

// Looked up at each use, so a slot filled anew in an override controller takes effect at the next
// sample.
std::shared_ptr<AnimationClip> Animator::ClipOf(const State& s) const {
    if (!s.motion) return nullptr;
    return _controller ? _controller->Resolve(s.motion) : s.motion;
}

// Looping keeps the fraction: 2.25 gives 0.25 and -0.25 gives 0.75, so backward play wraps too.
// Otherwise the time stops at either end.
float Animator::ClipTime(const State& s, const AnimationClip& clip, float normalizedTime) {
    const float t = s.loop ? normalizedTime - std::floor(normalizedTime)
                           : std::clamp(normalizedTime, 0.0f, 1.0f);
    return t * clip.length;
}

// Appends to `out` without clearing it; TakeTransitions relies on this to gather both sides of a
// fade. Slot paths point into the clip's bindings, so a pose that is kept must go through
// Snapshot::Take, which copies the names.
void Animator::SampleState(const Layer& l, int state, float normalizedTime, Transform& root,
                           std::vector<Slot>& out) {
    const State& s = l.states[static_cast<std::size_t>(state)];
    auto clip = ClipOf(s);
    if (!clip) return;
    const float time = ClipTime(s, *clip, normalizedTime);
    // Refers into the `_bound` cache and holds until the next Targets call, which may insert,
    // erase or refill entries.
    const std::vector<Transform*>& targets = Targets(clip, root);
    const std::size_t n = std::min(targets.size(), clip->bindings.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!targets[i]) continue;
        const AnimationClip::Binding& b = clip->bindings[i];
        Slot slot{targets[i], &b.path, Vector3(0), Math::Identity, Vector3(1), 0};
        if (!b.position.empty()) {
            slot.position = b.position.Evaluate(time);
            slot.channels |= kPosition;
        }
        if (!b.rotation.empty()) {
            slot.rotation = b.rotation.Evaluate(time);
            slot.channels |= kRotation;
        }
        if (!b.scale.empty()) {
            slot.scale = b.scale.Evaluate(time);
            slot.channels |= kScale;
        }
        // A position of 5 that started at 2 becomes 3; a scale of 3 that started at 2 becomes the
        // factor 1.5. The rotation is the factor to the right of the first frame's, the side on
        // which Pose applies it.
        if (l.additive) {
            // The change from the clip's first frame (a zero scale there changes nothing).
            if (slot.channels & kPosition) slot.position -= b.position.Evaluate(0);
            if (slot.channels & kRotation)
                slot.rotation = glm::inverse(b.rotation.Evaluate(0)) * slot.rotation;
            if (slot.channels & kScale) {
                const Vector3 first = b.scale.Evaluate(0);
                for (int k = 0; k < 3; ++k)
                    slot.scale[k] = first[k] != 0 ? slot.scale[k] / first[k] : 1.0f;
            }
        }
        out.push_back(slot);
    }
}

// Computes the layer's own pose without writing to the transforms. `out` must not be `_scratch`,
// which receives the pose of the state faded to.
void Animator::LayerPose(Layer& l, Transform& root, std::vector<Slot>& out) {
    out.clear();
    if (l.current < 0) return;
    if (!l.fading) {
        SampleState(l, l.current, l.normalizedTime, root, out);
        return;
    }
    // The pose faded from: the state left, or the pose an interrupted cross-fade had reached.
    if (l.previous >= 0) {
        SampleState(l, l.previous, l.previousTime, root, out);
    } else {
        l.frozen.Refresh(root);
        out = l.frozen.slots;
    }
    l.rest.Refresh(root);
    _scratch.clear();
    SampleState(l, l.current, l.normalizedTime, root, _scratch);
    // 0.1 s into a 0.4 s fade gives 0.25: three parts old pose, one part new.
    const float f =
        l.fadeDuration > 0 ? std::clamp(l.fadeElapsed / l.fadeDuration, 0.0f, 1.0f) : 1.0f;
    // A channel only one side sets mixes with the value the transform had as the fade began.
    const Layer& layer = l;
    // If `a` sets position and rotation (3) and `b` rotation (2), rotation mixes both sides while
    // position fades to the value in `rest`. That lookup runs just when some channel is one-sided.
    // Without an entry, the transform's present value stands in, or no change for an additive
    // layer.
    auto mix = [f, &layer](Slot& a, const Slot& b, std::size_t index) {
        const unsigned both = (a.channels | b.channels) & (kPosition | kRotation | kScale);
        const Slot* kept =
            (both & ~(a.channels & b.channels)) != 0 ? layer.rest.Find(a.target, index) : nullptr;
        const Transform& t = *a.target;
        const bool none = layer.additive && !kept;
        const Vector3 p = kept ? kept->position : none ? Vector3(0) : t.localPosition();
        const Quaternion r = kept ? kept->rotation : none ? Math::Identity : t.localRotation();
        const Vector3 sc = kept ? kept->scale : none ? Vector3(1) : t.localScale();
        if (both & kPosition)
            a.position = Mix(a.channels & kPosition ? a.position : p,
                             b.channels & kPosition ? b.position : p, f);
        if (both & kRotation)
            a.rotation = Mix(a.channels & kRotation ? a.rotation : r,
                             b.channels & kRotation ? b.rotation : r, f);
        if (both & kScale)
            a.scale =
                Mix(a.channels & kScale ? a.scale : sc, b.channels & kScale ? b.scale : sc, f);
        a.channels = both | kMixed;
    };
    const std::size_t fromCount = out.size();
    for (std::size_t j = 0; j < _scratch.size(); ++j) {
        const Slot& b = _scratch[j];
        // Trying the same index first spares the search when both clips bind the same bones in the
        // same order.
        std::size_t i = j < fromCount && out[j].target == b.target ? j : fromCount;
        for (std::size_t k = 0; i == fromCount && k < fromCount; ++k)
            if (out[k].target == b.target) i = k;
        if (i == fromCount) {
            out.push_back(Slot{b.target, b.path, Vector3(0), Math::Identity, Vector3(1), 0});
            i = out.size() - 1;
        }
        mix(out[i], b, i);
    }
    const Slot none{nullptr, nullptr, Vector3(0), Math::Identity, Vector3(1), 0};
    // Unmarked slots belong to the old side alone; mixing them with an empty slot fades them
    // towards the kept values.
    for (std::size_t i = 0; i < fromCount; ++i) {
        if (!(out[i].channels & kMixed)) mix(out[i], none, i);
        out[i].channels &= ~kMixed;
    }
    for (std::size_t i = fromCount; i < out.size(); ++i)
        out[i].channels &= ~kMixed;
}

// The names are copied before `paths` is replaced, because the slots may point into the strings
// this snapshot already holds, as when a fade from a frozen pose is interrupted again. Afterwards
// they point to its own copies.
void Animator::Snapshot::Take(std::vector<Slot> pose) {
    std::vector<std::string> names;
    names.reserve(pose.size());
    for (Slot& s : pose)
        names.push_back(s.path ? *s.path : std::string());
    slots = std::move(pose);
    paths = std::move(names);
    for (std::size_t i = 0; i < slots.size(); ++i)
        slots[i].path = &paths[i];
    version = Object::hierarchyVersion();
}

// Drops slots whose path no longer leads to a transform and closes the gaps in place, keeping the
// order.
void Animator::Snapshot::Refresh(Transform& root) {
    if (version == Object::hierarchyVersion()) return;
    // The kept transforms may be gone: find each again by its path.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Transform* target = paths[i].empty() ? &root : root.Find(paths[i]);
        if (!target) continue;
        slots[kept] = slots[i];
        slots[kept].target = target;
        if (kept != i) paths[kept] = std::move(paths[i]);
        ++kept;
    }
    slots.resize(kept);
    paths.resize(kept);
    // Moved slots still carry old pointers: when slot 1 of 3 is dropped, slot 2 becomes slot 1 but
    // points at paths[2], which the resize cut off.
    for (std::size_t i = 0; i < kept; ++i)
        slots[i].path = &paths[i];
    version = Object::hierarchyVersion();
}

// `hint` may be wrong or out of range, for instance after Refresh dropped slots; the whole list is
// then searched.
const Animator::Slot* Animator::Snapshot::Find(const Transform* target, std::size_t hint) const {
    if (hint < slots.size() && slots[hint].target == target) return &slots[hint];
    for (const Slot& s : slots)
        if (s.target == target) return &s;
    return nullptr;
}

// Writing straight into the transforms is what lets a layer read the result of those below as its
// base. Channels a layer's pose does not set keep their value.
void Animator::Pose() {
    Transform* root = transform();
    if (!root) return;
    for (std::size_t i = 0; i < _layers.size(); ++i) {
        Layer& l = _layers[i];
        if (l.current < 0) continue;
        const float weight = i == 0 ? 1.0f : l.weight;
        if (weight <= 0) continue;
        const bool additive = l.additive;
        if (!l.fading && weight >= 1 && !additive) {
            // The common case: one clip posing fully, straight into the transforms.
            const State& s = l.states[static_cast<std::size_t>(l.current)];
            auto clip = ClipOf(s);
            if (clip) clip->Sample(Targets(clip, *root), ClipTime(s, *clip, l.normalizedTime));
            continue;
        }
        LayerPose(l, *root, _pose);
        for (const Slot& s : _pose) {
            Transform& t = *s.target;
            // The weight scales the change: at 0.5 an offset of 3 adds 1.5 and a scale factor of
            // 1.5 multiplies by 1.25.
            if (additive) {
                if (s.channels & kPosition)
                    t.SetLocalPosition(t.localPosition() + s.position * weight);
                if (s.channels & kRotation)
                    t.SetLocalRotation(t.localRotation() * Mix(Math::Identity, s.rotation, weight));
                if (s.channels & kScale)
                    t.SetLocalScale(t.localScale() * Mix(Vector3(1), s.scale, weight));
                continue;
            }
            // At weight 0.25, a position of 2 from below and 6 from this layer gives 3.
            if (s.channels & kPosition)
                t.SetLocalPosition(weight >= 1 ? s.position
                                               : Mix(t.localPosition(), s.position, weight));
            if (s.channels & kRotation)
                t.SetLocalRotation(weight >= 1 ? s.rotation
                                               : Mix(t.localRotation(), s.rotation, weight));
            if (s.channels & kScale)
                t.SetLocalScale(weight >= 1 ? s.scale : Mix(t.localScale(), s.scale, weight));
        }
    }
}

// Paths are resolved again when the hierarchy version or the clip's binding array or count has
// changed; otherwise the cached transforms serve.
const std::vector<Transform*>& Animator::Targets(const std::shared_ptr<AnimationClip>& clip,
                                                 Transform& root) {
    const std::uint64_t version = Object::hierarchyVersion();
    // Compares ownership, not addresses, so an expired entry cannot match a new clip allocated at
    // the same place.
    auto it = std::find_if(_bound.begin(), _bound.end(), [&](const Bound& b) {
        return !b.clip.owner_before(clip) && !clip.owner_before(b.clip);
    });
    if (it == _bound.end()) {
        // A few clips per animator; one that plays once in a long while is found again.
        constexpr std::size_t kKept = 16;
        std::erase_if(_bound, [](const Bound& b) { return b.clip.expired(); });
        if (_bound.size() >= kKept) _bound.erase(_bound.begin());
        Bound bound;
        bound.clip = clip;
        it = _bound.insert(_bound.end(), std::move(bound));
    } else if (it->version == version && it->bindings == clip->bindings.data() &&
               it->count == clip->bindings.size()) {
        return it->targets;
    }
    clip->Resolve(root, it->targets);
    it->version = version;
    it->bindings = clip->bindings.data();
    it->count = clip->bindings.size();
    return it->targets;
}

// A step of 0.5 s at speed 2 in a 4 s clip adds 0.25. Looping states count on past 1, which exit
// times rely on; others stop there.
float Animator::Advanced(const Layer& l, int state, float normalizedTime, float dt) const {
    const State& s = l.states[static_cast<std::size_t>(state)];
    // An override may fill the slot with a clip of another length.
    auto clip = ClipOf(s);
    const float length = clip ? std::max(clip->length, 1e-4f) : s.length;
    normalizedTime += dt * s.speed / length;
    return s.loop ? normalizedTime : std::min(normalizedTime, 1.0f);
}

// Transitions come after the times and before Pose, so a state entered without a fade shows its
// start in the same step. Without a transform the states still advance, but nothing is posed.
void Animator::Advance(float seconds) {
    const float dt = seconds * speed;
    Transform* root = transform();
    for (Layer& l : _layers) {
        if (l.current < 0) continue;
        l.normalizedTime = Advanced(l, l.current, l.normalizedTime, dt);
        if (l.fading) {
            if (l.previous >= 0) l.previousTime = Advanced(l, l.previous, l.previousTime, dt);
            // The absolute value lets a fade progress while a negative speed plays backwards.
            l.fadeElapsed += std::abs(dt);
            // Written as a negation so that a NaN elapsed time ends the fade too. Ending it before
            // transitions are tested makes one taken in this step fade from the state itself, not
            // from a frozen mix.
            if (!(l.fadeElapsed < l.fadeDuration)) {
                l.fading = false;
                l.frozen.clear();
                l.rest.clear();
            }
        }
        TakeTransitions(l, root);
    }
    Pose();
}

void Animator::Update() {
    Advance(Time::deltaTime());
}

}  // namespace Engine
