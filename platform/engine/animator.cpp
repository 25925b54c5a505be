#include "platform/engine/animator.h"

#include <algorithm>
#include <cstdint>

#include "platform/engine/log.h"
#include "platform/engine/time.h"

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
    _layers.push_back(Layer{std::move(name), {}, -1, 0});
    return static_cast<int>(_layers.size()) - 1;
}

void Animator::AddState(int layer, std::string name, float lengthSeconds, bool loop) {
    if (layer < 0) return;
    while (static_cast<int>(_layers.size()) <= layer)
        AddLayer("Layer " + std::to_string(_layers.size()));
    Layer& l = _layers[layer];
    int hash = StringToHash(name);
    l.states.push_back(State{std::move(name), hash, std::max(lengthSeconds, 1e-4f), loop});
    if (l.current < 0) l.current = 0;
}

const Animator::State* Animator::Find(int layer, int hash, int* index) const {
    if (layer < 0 || layer >= layerCount()) return nullptr;
    const auto& states = _layers[layer].states;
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
    int index = -1;
    if (!Find(layer, stateHash, &index)) {
        Log::Warning("[Animator] no state {0} on layer {1}", stateHash, layer);
        return;
    }
    _layers[layer].current = index;
    _layers[layer].normalizedTime = normalizedTime;
}

int Animator::GetCurrentStateHash(int layer) const {
    if (layer < 0 || layer >= layerCount() || _layers[layer].current < 0) return 0;
    return _layers[layer].states[_layers[layer].current].hash;
}

std::string Animator::GetCurrentStateName(int layer) const {
    if (layer < 0 || layer >= layerCount() || _layers[layer].current < 0) return {};
    return _layers[layer].states[_layers[layer].current].name;
}

float Animator::GetNormalizedTime(int layer) const {
    if (layer < 0 || layer >= layerCount()) return 0;
    return _layers[layer].normalizedTime;
}

void Animator::Update() {
    float dt = Time::deltaTime() * speed;
    for (Layer& l : _layers) {
        if (l.current < 0) continue;
        const State& s = l.states[l.current];
        l.normalizedTime += dt / s.length;
        if (!s.loop) l.normalizedTime = std::min(l.normalizedTime, 1.0f);
    }
}

}  // namespace Engine
