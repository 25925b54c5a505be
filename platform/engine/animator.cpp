#include "platform/engine/animator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/engine/log.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace Engine {

int Animator::StringToHash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

int Animator::AddLayer(std::string name) {
    _layers.push_back(Layer{std::move(name), {}, {}, -1, 0});
    return static_cast<int>(_layers.size()) - 1;
}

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
    if (Parameter* p = FindParameter(hash)) {
        *p = Parameter{std::move(name), hash, type, defaultValue};
        return;
    }
    _parameters.push_back(Parameter{std::move(name), hash, type, defaultValue});
}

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
        Layer layer{source.name, {}, {}, -1, 0};
        auto indexOf = [&](const std::string& name) {
            for (std::size_t i = 0; i < source.states.size(); ++i)
                if (source.states[i].name == name) return static_cast<int>(i);
            return -1;
        };
        for (const auto& s : source.states) {
            const float length = s.motion ? s.motion->length : 1.0f;
            layer.states.push_back(State{s.name, StringToHash(s.name), std::max(length, 1e-4f),
                                         s.loop, s.speed, s.motion});
        }
        for (const auto& t : source.transitions) {
            Transition tr{t.from.empty() ? -1 : indexOf(t.from),
                          indexOf(t.to),
                          {},
                          t.hasExitTime,
                          t.exitTime};
            if (tr.to < 0 || (!t.from.empty() && tr.from < 0)) continue;
            for (const auto& c : t.conditions) {
                const int p = parameterIndex(c.parameter);
                if (p >= 0) tr.conditions.push_back(Condition{c.mode, p, c.threshold});
            }
            layer.transitions.push_back(std::move(tr));
        }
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
    _layers[static_cast<std::size_t>(layer)].current = index;
    _layers[static_cast<std::size_t>(layer)].normalizedTime = normalizedTime;
}

Animator::Parameter* Animator::FindParameter(int hash) {
    for (auto& p : _parameters)
        if (p.hash == hash) return &p;
    return nullptr;
}

const Animator::Parameter* Animator::FindParameter(int hash) const {
    return const_cast<Animator*>(this)->FindParameter(hash);
}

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

void Animator::SetInteger(int hash, int value) {
    if (!FindParameter(hash))
        _parameters.push_back(
            Parameter{std::to_string(hash), hash, AnimatorControllerParameterType::Int, 0});
    if (Parameter* p = Writable(hash, AnimatorControllerParameterType::Int, "SetInteger"))
        p->value = static_cast<float>(value);
}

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

void Animator::SetTrigger(int hash) {
    if (Parameter* p = Writable(hash, AnimatorControllerParameterType::Trigger, "SetTrigger"))
        p->value = 1;
}

void Animator::ResetTrigger(int hash) {
    if (Parameter* p = Writable(hash, AnimatorControllerParameterType::Trigger, "ResetTrigger"))
        p->value = 0;
}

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

float Animator::GetNormalizedTime(int layer) const {
    if (layer < 0 || layer >= layerCount()) return 0;
    return _layers[static_cast<std::size_t>(layer)].normalizedTime;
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

void Animator::TakeTransitions(Layer& l) {
    for (const Transition& t : l.transitions) {
        if (t.from >= 0 ? t.from != l.current : t.to == l.current) continue;
        if (t.hasExitTime && l.normalizedTime < t.exitTime) continue;
        if (!std::all_of(t.conditions.begin(), t.conditions.end(),
                         [&](const Condition& c) { return Holds(c); }))
            continue;
        // The triggers the transition tested are used up by taking it.
        for (const Condition& c : t.conditions) {
            Parameter& p = _parameters[static_cast<std::size_t>(c.parameter)];
            if (p.type == AnimatorControllerParameterType::Trigger) p.value = 0;
        }
        l.current = t.to;
        l.normalizedTime = 0;
        return;
    }
}

void Animator::Pose() {
    Transform* root = transform();
    if (!root) return;
    for (const Layer& l : _layers) {
        if (l.current < 0) continue;
        const State& s = l.states[static_cast<std::size_t>(l.current)];
        if (!s.motion) continue;
        auto clip = _controller ? _controller->Resolve(s.motion) : s.motion;
        if (!clip) continue;
        float t = l.normalizedTime;
        t = s.loop ? t - std::floor(t) : std::clamp(t, 0.0f, 1.0f);
        clip->Sample(Targets(clip, *root), t * clip->length);
    }
}

const std::vector<Transform*>& Animator::Targets(const std::shared_ptr<AnimationClip>& clip,
                                                 Transform& root) {
    const std::uint64_t version = Object::hierarchyVersion();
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

void Animator::Advance(float seconds) {
    const float dt = seconds * speed;
    for (Layer& l : _layers) {
        if (l.current < 0) continue;
        const State& s = l.states[static_cast<std::size_t>(l.current)];
        // An override may fill the slot with a clip of another length.
        auto clip = s.motion && _controller ? _controller->Resolve(s.motion) : s.motion;
        const float length = clip ? std::max(clip->length, 1e-4f) : s.length;
        l.normalizedTime += dt * s.speed / length;
        if (!s.loop) l.normalizedTime = std::min(l.normalizedTime, 1.0f);
        TakeTransitions(l);
    }
    Pose();
}

void Animator::Update() {
    Advance(Time::deltaTime());
}

}  // namespace Engine
