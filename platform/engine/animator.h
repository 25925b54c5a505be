#pragma once
// The animation state machine. Each layer is in one state at a time; a state plays a clip
// (poses of the transforms below the animator's object) at its speed, looping or holding its
// end. States come from a controller (`SetRuntimeAnimatorController`) or are added one by one;
// parameters (float, int, bool, trigger) drive the controller's transitions, which are taken in
// the frame their conditions hold: at once, or with a duration as a cross-fade from the pose of
// the state left to the new state's. Each frame, every layer advances, takes at most one
// transition and then poses the hierarchy; later layers pose over earlier ones by their weight.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/animation.h"
#include "platform/engine/component.h"

namespace Engine {

class Animator : public Behaviour {
public:
    /// Stable 32-bit hash of a state or parameter name (FNV-1a), the key of `HasState`, `Play`
    /// and the parameter setters.
    static int StringToHash(std::string_view name);

    /// Adds a layer and returns its index.
    int AddLayer(std::string name);
    int layerCount() const { return static_cast<int>(_layers.size()); }
    /// Adds a state without a clip to a layer (creating layers up to `layer` as needed). The
    /// first state of a layer is its default state.
    void AddState(int layer, std::string name, float lengthSeconds = 1, bool loop = false);
    /// Adds a parameter (replacing one of the same name).
    void AddParameter(std::string name, AnimatorControllerParameterType type,
                      float defaultValue = 0);

    /// What the animator plays. Setting a controller replaces the layers, states and parameters
    /// with the controller's (each layer in its default state, parameters at their defaults);
    /// setting the one already set changes nothing. None clears them.
    const std::shared_ptr<RuntimeAnimatorController>& runtimeAnimatorController() const {
        return _controller;
    }
    void SetRuntimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> controller);

    bool HasState(int layer, int stateHash) const;
    /// Plays the state on the layer from `normalizedTime` (0 = its beginning); layer −1 is the
    /// first layer that has the state. Unknown states and layers are ignored with a warning.
    void Play(int stateHash, int layer = -1, float normalizedTime = 0);
    void Play(std::string_view name, int layer = -1, float normalizedTime = 0) {
        Play(StringToHash(name), layer, normalizedTime);
    }

    /// Parameters by name hash. Setting a parameter of another type is ignored with a warning;
    /// `SetInteger` on an unknown name adds an integer parameter, the other setters warn.
    void SetInteger(int hash, int value);
    void SetInteger(std::string_view name, int value) { SetInteger(StringToHash(name), value); }
    int GetInteger(int hash) const;
    void SetFloat(int hash, float value);
    float GetFloat(int hash) const;
    void SetBool(int hash, bool value);
    bool GetBool(int hash) const;
    /// A trigger stays set until a transition that tests it is taken, or `ResetTrigger`.
    void SetTrigger(int hash);
    void ResetTrigger(int hash);
    int parameterCount() const { return static_cast<int>(_parameters.size()); }

    /// Hash of the state the layer is in (0 when the layer has no state).
    int GetCurrentStateHash(int layer) const;
    /// Name of the state the layer is in (empty when none).
    std::string GetCurrentStateName(int layer) const;
    /// Progress through the current state: 0 at its start, 1 at its end (beyond for loops).
    float GetNormalizedTime(int layer) const;
    /// Whether the layer is cross-fading into its current state.
    bool IsInTransition(int layer) const;
    /// How much the layer's pose replaces the layers' below it (0 to 1; the controller's value,
    /// 1 by default). The first layer always poses fully. Values are clamped to [0, 1]; NaN and
    /// unknown layers are ignored with a warning.
    void SetLayerWeight(int layer, float weight);
    /// The layer's weight (0 for an unknown layer).
    float GetLayerWeight(int layer) const;
    /// Speed factor of every layer (1 by default).
    float speed = 1;

    /// Advances every layer by `seconds`, takes due transitions and poses the hierarchy (what
    /// each frame does with the frame's delta time).
    void Advance(float seconds);

protected:
    void Update() override;

private:
    struct State {
        std::string name;
        int hash;
        float length;
        bool loop;
        float speed = 1;
        std::shared_ptr<AnimationClip> motion;
    };
    struct Condition {
        AnimatorConditionMode mode;
        int parameter;  // index into _parameters
        float threshold;
    };
    struct Transition {
        int from;  // −1: any state
        int to;
        std::vector<Condition> conditions;
        bool hasExitTime;
        float exitTime;
        float duration;  // seconds of cross-fade, 0: none
    };
    // The local pose a layer gives one transform; `channels` tells which of position (1),
    // rotation (2) and scale (4) it sets.
    struct Slot {
        Transform* target;
        const std::string* path;  // below the animator's object, to find `target` again
        Vector3 position;
        Quaternion rotation;
        Vector3 scale;
        unsigned channels;
    };
    // A pose kept over frames, its targets found again by path when the hierarchy changed.
    struct Snapshot {
        std::vector<Slot> slots;
        std::vector<std::string> paths;
        std::uint64_t version = 0;
        void Take(std::vector<Slot> pose);
        void Refresh(Transform& root);
        const Slot* Find(const Transform* target, std::size_t hint) const;
        void clear() {
            slots.clear();
            paths.clear();
        }
    };
    struct Layer {
        std::string name;
        std::vector<State> states;
        std::vector<Transition> transitions;
        int current = -1;
        float normalizedTime = 0;
        float weight = 1;
        bool additive = false;  // poses are changes from each clip's first frame
        // The cross-fade into `current`: from state `previous` at `previousTime`, or from the
        // pose `frozen` when it began by interrupting another cross-fade. `rest` holds the
        // transforms' values as it began, for channels only one side of the fade sets.
        bool fading = false;
        int previous = -1;
        float previousTime = 0;
        Snapshot frozen;
        Snapshot rest;
        float fadeElapsed = 0;
        float fadeDuration = 0;
    };
    struct Parameter {
        std::string name;
        int hash;
        AnimatorControllerParameterType type;
        float value;
    };
    const State* Find(int layer, int hash, int* index = nullptr) const;
    Parameter* FindParameter(int hash);
    const Parameter* FindParameter(int hash) const;
    Parameter* Writable(int hash, AnimatorControllerParameterType type, const char* setter);
    bool Holds(const Condition& c) const;
    void TakeTransitions(Layer& layer, Transform* root);
    float Advanced(const Layer& l, int state, float normalizedTime, float dt) const;
    void Pose();
    // The clip a state plays (after overrides) and its time in seconds at `normalizedTime`.
    std::shared_ptr<AnimationClip> ClipOf(const State& s) const;
    static float ClipTime(const State& s, const AnimationClip& clip, float normalizedTime);
    // Appends the pose of `state` at `normalizedTime` to `out`.
    void SampleState(const Layer& l, int state, float normalizedTime, Transform& root,
                     std::vector<Slot>& out);
    // The layer's pose (its cross-fade mixed) into `out`.
    void LayerPose(Layer& l, Transform& root, std::vector<Slot>& out);
    std::vector<Slot> _pose, _scratch;
    // The targets of a clip's bindings below this object, found by path once per clip and
    // again when the hierarchy changes (or the clip's bindings do).
    struct Bound {
        std::weak_ptr<AnimationClip> clip;  // compared by owner: never confused with a later one
        const void* bindings = nullptr;
        std::size_t count = 0;
        std::uint64_t version = 0;
        std::vector<Transform*> targets;
    };
    const std::vector<Transform*>& Targets(const std::shared_ptr<AnimationClip>& clip,
                                           Transform& root);
    std::vector<Bound> _bound;
    std::vector<Layer> _layers;
    std::vector<Parameter> _parameters;
    std::shared_ptr<RuntimeAnimatorController> _controller;
};

}  // namespace Engine
