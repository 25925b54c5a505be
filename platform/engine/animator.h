#pragma once
// A state-machine animator reduced to what the host needs: layers of named states, a stable hash
// of a state name, a has-state test, and playing a state from a normalised time. Each frame the
// current state of every layer advances by its length; a state that does not loop stays at its
// end.

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"

namespace Engine {

class Animator : public Behaviour {
public:
    /// Stable 32-bit hash of a state name (FNV-1a), the key of `HasState` and `Play`.
    static int StringToHash(std::string_view name);

    /// Adds a layer and returns its index.
    int AddLayer(std::string name);
    int layerCount() const { return static_cast<int>(_layers.size()); }
    /// Adds a state to a layer (creating layers up to `layer` as needed). The first state of a
    /// layer is its default state.
    void AddState(int layer, std::string name, float lengthSeconds = 1, bool loop = false);

    bool HasState(int layer, int stateHash) const;
    /// Plays the state on the layer from `normalizedTime` (0 = its beginning). Unknown states
    /// and layers are ignored with a warning.
    void Play(int stateHash, int layer = 0, float normalizedTime = 0);
    void Play(std::string_view name, int layer = 0, float normalizedTime = 0) {
        Play(StringToHash(name), layer, normalizedTime);
    }

    /// Hash of the state the layer is in (0 when the layer has no state).
    int GetCurrentStateHash(int layer) const;
    /// Name of the state the layer is in (empty when none).
    std::string GetCurrentStateName(int layer) const;
    /// Progress through the current state: 0 at its start, 1 at its end (beyond for loops).
    float GetNormalizedTime(int layer) const;
    /// Speed factor of every layer (1 by default).
    float speed = 1;

protected:
    void Update() override;

private:
    struct State {
        std::string name;
        int hash;
        float length;
        bool loop;
    };
    struct Layer {
        std::string name;
        std::vector<State> states;
        int current = -1;
        float normalizedTime = 0;
    };
    const State* Find(int layer, int hash, int* index = nullptr) const;
    std::vector<Layer> _layers;
};

}  // namespace Engine
