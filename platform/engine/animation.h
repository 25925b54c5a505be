#pragma once
// Animation data: clips (position, rotation and scale curves per bone path), controllers (layers
// of states that play clips, parameters, transitions on parameter conditions) and override
// controllers (a controller whose clips are replaced per slot). The `Animator` plays them.
// docs/content.md gives the JSON form of controllers.

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/object.h"

namespace Engine {

class Transform;

/// Poses of bones over time. Each binding names a transform by its path below the animated
/// object ("" is the object itself, "Bip001/Spine" a descendant) and holds key frames for its
/// local position, rotation and scale; values between keys are interpolated (linear, rotations
/// spherical), and before the first or after the last key the end key holds.
class AnimationClip : public Object {
public:
    template <class V>
    struct Curve {
        std::vector<float> times;  ///< seconds, ascending
        std::vector<V> values;     ///< one per time
        bool empty() const { return times.empty(); }
        /// The value at `time`; needs at least one key.
        V Evaluate(float time) const;
    };
    struct Binding {
        std::string path;
        Curve<Vector3> position;
        Curve<Quaternion> rotation;
        Curve<Vector3> scale;
    };

    explicit AnimationClip(std::string name) : Object(std::move(name)) {}
    /// Duration in seconds.
    float length = 1;
    /// Whether states that play the clip start over at its end by default.
    bool loop = true;
    std::vector<Binding> bindings;

    /// Poses the transforms below `root` as the clip has them at `time` seconds. Paths that
    /// name no transform are skipped.
    void SampleAnimation(Transform& root, float time) const;
    /// The transforms below `root` the bindings name, one per binding (null where the path
    /// names none), for `Sample`. Valid while `Object::hierarchyVersion` stays the same.
    void Resolve(Transform& root, std::vector<Transform*>& targets) const;
    /// Poses `targets` (from `Resolve`, one per binding) as the clip has them at `time`.
    void Sample(std::span<Transform* const> targets, float time) const;
};

/// How a transition's condition compares its parameter.
enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };
enum class AnimatorControllerParameterType { Float, Int, Bool, Trigger };

struct AnimatorControllerParameter {
    std::string name;
    AnimatorControllerParameterType type = AnimatorControllerParameterType::Int;
    /// Initial value (0/1 for bools and triggers).
    float defaultValue = 0;
};

struct AnimatorCondition {
    AnimatorConditionMode mode = AnimatorConditionMode::Equals;
    std::string parameter;
    float threshold = 0;
};

/// A change of state: taken when every condition holds (and, with `hasExitTime`, once the state
/// has played `exitTime` of its length). An empty `from` leaves any state but `to` itself.
struct AnimatorStateTransition {
    std::string from;
    std::string to;
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 1;
    /// Seconds over which the pose cross-fades from the state left to `to`; 0 switches at once.
    float duration = 0;
};

struct AnimatorState {
    std::string name;
    /// The clip the state plays (a slot of override controllers); may be empty.
    std::shared_ptr<AnimationClip> motion;
    float speed = 1;
    bool loop = true;
};

/// How a layer's pose combines with the layers' below it.
enum class AnimatorLayerBlendingMode {
    Override,  ///< replaces it
    Additive,  ///< adds its change from the clip's first frame to it
};

struct AnimatorControllerLayer {
    std::string name;
    std::vector<AnimatorState> states;
    /// The state the layer starts in (the first state when empty).
    std::string defaultState;
    std::vector<AnimatorStateTransition> transitions;
    /// How much the layer's pose replaces the one of the layers below it, from 0 to 1 (the first
    /// layer always poses fully).
    float weight = 1;
    AnimatorLayerBlendingMode blendingMode = AnimatorLayerBlendingMode::Override;
};

class AnimatorController;

/// What an animator plays: a controller, or an override of one.
class RuntimeAnimatorController : public Object {
public:
    explicit RuntimeAnimatorController(std::string name) : Object(std::move(name)) {}
    /// The controller whose layers, states and parameters are played.
    virtual const AnimatorController* definition() const = 0;
    /// The clip that plays where the definition names `clip`.
    virtual std::shared_ptr<AnimationClip> Resolve(
        const std::shared_ptr<AnimationClip>& clip) const {
        return clip;
    }
    /// Every clip the controller plays, once each, in the order the states first name them.
    std::vector<std::shared_ptr<AnimationClip>> animationClips() const;
};

class AnimatorController : public RuntimeAnimatorController {
public:
    explicit AnimatorController(std::string name) : RuntimeAnimatorController(std::move(name)) {}
    std::vector<AnimatorControllerParameter> parameters;
    std::vector<AnimatorControllerLayer> layers;
    const AnimatorController* definition() const override { return this; }

    /// Parses the JSON form. None with `error` set when it is malformed (unknown clip, state,
    /// parameter or mode names included).
    static std::shared_ptr<AnimatorController> FromJson(std::string name, std::string_view json,
                                                        std::string& error);
};

/// A controller whose clips are replaced per slot: a slot is named by the clip the base
/// controller plays there.
class AnimatorOverrideController : public RuntimeAnimatorController {
public:
    static constexpr const char* kNoBaseController = "the base controller was not found";
    AnimatorOverrideController(std::string name,
                               std::shared_ptr<RuntimeAnimatorController> controller);
    /// The controller whose slots this one fills (may itself be an override).
    std::shared_ptr<RuntimeAnimatorController> runtimeAnimatorController() const {
        return _controller;
    }
    const AnimatorController* definition() const override;
    std::shared_ptr<AnimationClip> Resolve(
        const std::shared_ptr<AnimationClip>& clip) const override;

    /// Fills the slot named `slot` with `clip`; none gives the slot its base clip back. A name
    /// that is no slot of the base controller is ignored (false).
    bool SetOverride(std::string_view slot, std::shared_ptr<AnimationClip> clip);
    /// The clip filling `slot`, or none when it plays its base clip.
    std::shared_ptr<AnimationClip> GetOverride(std::string_view slot) const;
    int overridesCount() const { return static_cast<int>(_overrides.size()); }
    /// A new override controller of the same base with the same slots filled.
    std::shared_ptr<AnimatorOverrideController> Copy(std::string name) const;

    /// Parses the JSON form of an override: the base comes from `baseController`; slots name
    /// clips of its own "clips" list. None with `error` set when malformed; without a base,
    /// none with `error` = `kNoBaseController` when the rest is well formed.
    static std::shared_ptr<AnimatorOverrideController> FromJson(
        std::string name, std::string_view json,
        std::shared_ptr<RuntimeAnimatorController> baseController, std::string& error);

private:
    std::shared_ptr<RuntimeAnimatorController> _controller;
    std::map<std::string, std::shared_ptr<AnimationClip>, std::less<>> _overrides;
};

}  // namespace Engine
