#pragma once
// Character assembly: a skinned character put together from separately loaded parts (body,
// head, clothes, weapon ...), one part per numbered layer, on one shared skeleton, with one
// animator. The first skinned part brings the skeleton (its bone `rootBone`, a direct child of
// the part's top object); later parts are bound to that skeleton by bone name, and bones the
// skeleton lacks are grafted onto it with their children. A part's animation clips fill the
// matching slots of this character's copy (`aoc`) of the override template `source`: a clip
// named run of a part in layer 2 fills the slot whose base clip is named 2_run (layer 0: the
// plain name). Loading a new part into a layer removes the previous part of that layer, and
// `onLoaded` runs when a completed load leaves no load pending.
//
// A skinned part without a direct child named `rootBone` cannot be bound: it is refused with a
// logged error and its layer keeps what it had. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/foundation/map.h"
#include "corvane/loader/loader_context.h"
#include "platform/engine/animator.h"
#include "platform/engine/component.h"
#include "platform/engine/transform.h"

namespace Corvane::Support {

class Anims : public Engine::Behaviour {
public:
    using TransformRef = Engine::Ref<Engine::Transform>;

    /// Name of the skeleton's root bone.
    std::string rootBone = "Bip001";
    /// The override template whose slots the parts fill; may be empty.
    Engine::Ref<Engine::AnimatorOverrideController> source;
    /// Called (through `Chief::Invoke`) when a completed load leaves no load pending.
    std::function<void()> onLoaded;
    /// The character's animator; may be empty.
    Engine::Ref<Engine::Animator> animator;
    /// This character's copy of `source`, made on first use.
    Engine::Ref<Engine::AnimatorOverrideController> aoc;
    /// Integer animator parameters by name hash, kept to re-apply (made on first `SetInteger`).
    std::shared_ptr<Collections::IngeterMap<int>> intValues;
    /// The latest load per layer (made on first `LoadAsync`).
    std::shared_ptr<Collections::IngeterMap<LoaderContextPtr>> loaders;
    /// Per layer, the objects placed for it (made on first combination).
    std::shared_ptr<Collections::IngeterMap<std::vector<TransformRef>>> parts;
    /// The skeleton's root bone, taken from the first skinned part.
    TransformRef bone;
    /// Every bone of the skeleton by name (made with the skeleton).
    std::shared_ptr<Collections::StringMap<TransformRef>> boneMap;

    /// Loads the object template `uri` (in the loader facade's templates folder) into `layer`;
    /// `anims` says whether its clips are applied. A pending load of the layer is released
    /// first; an empty `uri` empties the layer (layer < 0 on a character without animator:
    /// adopts the animator of its hierarchy).
    void LoadAsync(const std::string& uri, int layer, bool anims);
    /// `CombineObject(sourceObject, layer, true)`.
    void Combine(const Engine::Ref<Engine::GameObject>& sourceObject, int layer);
    /// Places an instantiated part into `layer` (see the file comment).
    void CombineObject(const Engine::Ref<Engine::GameObject>& sourceObject, int layer, bool anims);
    /// Whether any load in `loaders` is still pending.
    bool IsLoading() const;
    /// Remembers `value` under the name's hash and, when the animator is set, this component is
    /// active and enabled and layer 0 has a state of that hash, sets the animator's parameter.
    void SetInteger(const std::string& name, int value);
    /// Plays the state `stateName` when the animator is set and this component is active and
    /// enabled.
    void Play(const std::string& stateName);
    /// The child named `rootBone` of the animator's object; none without an animator.
    TransformRef GetBoneTransform() const;
    /// Fills `aoc`'s slots with the clips of `sourceAnimator`'s controller (keys "layer_clip",
    /// or the clip name for layer 0) and gives `aoc` to the animator.
    void ApplyOverrides(const Engine::Ref<Engine::Animator>& sourceAnimator, int layer);
    /// Enters `newBone` and its subtree (active objects only) into `boneMap` by name.
    void MapBones(Engine::Transform* newBone);
    /// Grafts the bones under `parent` that the skeleton lacks onto the skeleton.
    void CombineChildren(Engine::Transform* parent);

    /// Registers the component as "Anims" for templates and scenes, with the fields
    /// "rootBone", "source" and "animator".
    static void RegisterComponent();

protected:
    /// Re-applies the remembered integers.
    void OnEnable() override;
    /// Releases every load in `loaders`, so late completions do nothing.
    void OnDestroy() override;

private:
    void OnPartLoaded(const LoaderContextPtr& context, int layer, bool anims);
    void ApplyIntegers();
    bool CanApply(int hash) const;
};

}  // namespace Corvane::Support
