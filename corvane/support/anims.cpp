/*
 * Assembles one animated object from parts kept by layer number. LoadAsync releases the layer's
 * earlier load and starts a new one; its completion goes to OnPartLoaded, which instantiates the
 * template and hands it to CombineObject, the step that Combine reaches directly. The first
 * skinned part supplies the skeleton, and later ones are rebound to it by bone name through
 * boneMap. The parts' clips go into a single controller copy shared by the layers, and integers
 * are stored so that they can be applied again after loading or enabling.
 */
#include "corvane/support/anims.h"

#include "corvane/foundation/chief.h"
#include "corvane/loader/loader.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/engine/assets/skinned_mesh_renderer.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"

namespace Corvane::Support {

using Engine::Animator;
using Engine::GameObject;
using Engine::Ref;
using Engine::SkinnedMeshRenderer;
using Engine::Transform;

namespace {

void CollectRenderers(Transform* t, std::vector<Ref<SkinnedMeshRenderer>>& out) {
    if (auto r = t->gameObject()->GetComponent<SkinnedMeshRenderer>()) out.push_back(r);
    for (int i = 0; i < t->childCount(); ++i)
        CollectRenderers(t->GetChild(i), out);
}

// Looks one level down only and skips destroyed children, so a part on its way out is not found by
// name.
Transform* DirectChild(Transform* parent, const std::string& name) {
    for (int i = 0; i < parent->childCount(); ++i) {
        Transform* child = parent->GetChild(i);
        if (!child->IsDestroyed() && child->name() == name) return child;
    }
    return nullptr;
}

}  // namespace

void Anims::LoadAsync(const std::string& uri, int layer, bool anims) {
    if (!loaders) loaders = std::make_shared<Collections::IngeterMap<LoaderContextPtr>>();
    if (auto previous = loaders->Get(layer)) Loader::Release(previous);
    // An empty uri clears the layer: a null source makes CombineObject destroy what the layer held
    // and add nothing.
    if (uri.empty()) {
        CombineObject(nullptr, layer, true);
        return;
    }
    auto context = Loader::LoadAssetAsync<Engine::ObjectTemplate>(Loader::PathOfTemplate + uri +
                                                                  Loader::kTemplateExtension);
    // The load can outlive this component, so the callback holds a weak reference and does nothing
    // once the component is gone or destroyed.
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    context->completed = [weak, layer, anims](LoaderContextPtr done) {
        auto self = std::static_pointer_cast<Anims>(weak.lock());
        if (self && !self->IsDestroyed()) self->OnPartLoaded(done, layer, anims);
    };
    loaders->Put(layer, context);
    // A load refused inside the call is complete already.
    if (context->status != LoaderContext::kPending) context->DoCompleted();
}

void Anims::OnPartLoaded(const LoaderContextPtr& context, int layer, bool anims) {
    auto tmpl = context ? Engine::RefCast<Engine::ObjectTemplate>(context->result)
                        : Ref<Engine::ObjectTemplate>();
    if (!tmpl) return;
    CombineObject(tmpl->Instantiate(transform()), layer, anims);
    // With several layers loading, only a completion that leaves none pending goes on to raise
    // onLoaded.
    if (IsLoading()) return;
    Chief::Invoke(onLoaded);
    // The onLoaded handler may have destroyed or deactivated this object, hence the fresh checks.
    // The replay delivers integers that were stored while they could not be applied.
    if (!IsDestroyed() && gameObject() && gameObject()->activeInHierarchy()) ApplyIntegers();
}

void Anims::Combine(const Ref<GameObject>& sourceObject, int layer) {
    CombineObject(sourceObject, layer, true);
}

void Anims::CombineObject(const Ref<GameObject>& sourceObject, int layer, bool anims) {
    // A negative layer without an animator adopts one already present below this object. The
    // source object is not used, and the clips register as layer 0, without a prefix.
    if (layer < 0 && !animator) {
        animator = gameObject()->GetComponentInChildren<Animator>(true);
        ApplyOverrides(animator, 0);
        return;
    }
    std::vector<Ref<SkinnedMeshRenderer>> renderers;
    Transform* newBone = nullptr;
    if (sourceObject) {
        CollectRenderers(sourceObject->transform(), renderers);
        newBone = DirectChild(sourceObject->transform(), rootBone);
        // This test stands before the old parts are destroyed, so a refused part leaves the layer
        // unchanged.
        if (!renderers.empty() && !newBone) {
            // Its meshes cannot be bound to the skeleton: the layer keeps what it had.
            Engine::Log::Error("[Anims] {0} has skinned meshes but no root bone {1}; not combined",
                               sourceObject->name(), rootBone);
            Engine::Object::Destroy(sourceObject.shared());
            return;
        }
    }
    if (!parts) parts = std::make_shared<Collections::IngeterMap<std::vector<TransformRef>>>();
    if (!parts->ContainsKey(layer)) parts->Put(layer, {});
    auto& list = *parts->Data().Find(layer);
    // The list holds rigid parts and renderer objects, not bones: bones that a part added to the
    // skeleton stay there when its layer changes.
    for (auto& placed : list)
        if (placed) Engine::Object::Destroy(placed->gameObject()->shared_from_this());
    list.clear();
    if (!sourceObject) return;
    if (renderers.empty()) {
        // A rigid part stays whole, as a child object, until its layer changes.
        list.push_back(Engine::RefTo(sourceObject->transform()));
        return;
    }
    Transform* self = transform();
    // The first skinned part gives its root bone as the skeleton. It must move under this object
    // before the source is destroyed at the end.
    if (!bone) {
        bone = Engine::RefTo(newBone);
        boneMap = std::make_shared<Collections::StringMap<TransformRef>>();
        MapBones(newBone);
        newBone->SetParent(self, true);
    } else {
        CombineChildren(newBone);
    }
    auto skeletonBone = [&](const TransformRef& b) -> TransformRef {
        return b ? boneMap->Get(b->name()) : b;
    };
    for (auto& r : renderers) {
        // Bones are matched by name alone, so the meshes follow the shared skeleton instead of the
        // part's own bones, which go away with the source.
        for (auto& b : r->bones)
            b = skeletonBone(b);
        if (r->rootBone) r->rootBone = skeletonBone(r->rootBone);
        r->transform()->SetParent(self, false);
        list.push_back(Engine::RefTo(r->transform()));
    }
    if (!animator) {
        animator = gameObject()->GetComponent<Animator>();
        if (!animator) animator = gameObject()->AddComponent<Animator>();
    }
    // Reads the animator on the source, so it has to run before the source is destroyed.
    if (anims) ApplyOverrides(sourceObject->GetComponent<Animator>(), layer);
    Engine::Object::Destroy(sourceObject.shared());
}

void Anims::MapBones(Transform* newBone) {
    // An inactive bone is left out together with everything below it.
    if (!newBone || !newBone->gameObject()->activeSelf()) return;
    boneMap->Put(newBone->name(), Engine::RefTo(newBone));
    for (int i = 0; i < newBone->childCount(); ++i)
        MapBones(newBone->GetChild(i));
}

void Anims::CombineChildren(Transform* parent) {
    // Runs backwards because SetParent takes children out of this parent while the loop is
    // running.
    for (int i = parent->childCount() - 1; i >= 0; --i) {
        Transform* child = parent->GetChild(i);
        // A known bone is only descended into; an unknown one moves with its whole subtree. If the
        // skeleton has Root/Spine and the part Root/Spine/Cape/Tip, Cape goes under the skeleton's
        // Spine, and Cape and Tip enter the map.
        if (boneMap->ContainsKey(child->name())) {
            CombineChildren(child);
        } else if (auto target = boneMap->Get(parent->name())) {
            child->SetParent(target.get(), false);
            MapBones(child);
        }
    }
}

void Anims::ApplyOverrides(const Ref<Animator>& sourceAnimator, int layer) {
    if (!animator || !source || !sourceAnimator) return;
    if (!aoc) aoc = source->Copy(gameObject()->name());
    if (auto controller = sourceAnimator->runtimeAnimatorController()) {
        for (const auto& clip : controller->animationClips()) {
            // The prefix keeps equal clip names of different layers apart: "Run" stays "Run" on
            // layer 0 and becomes "2_Run" on layer 2.
            const std::string key =
                layer != 0 ? std::to_string(layer) + "_" + clip->name() : clip->name();
            aoc->SetOverride(key, clip);
        }
    }
    animator->SetRuntimeAnimatorController(aoc.shared());
}

bool Anims::IsLoading() const {
    if (!loaders) return false;
    for (const auto& context : loaders->Values())
        if (context && context->status == LoaderContext::kPending) return true;
    return false;
}

bool Anims::CanApply(int hash) const {
    // One hash serves as state and as integer id, so a value is passed on only when animator layer
    // 0 has a state of that name.
    return animator && isActiveAndEnabled() && animator->HasState(0, hash);
}

void Anims::SetInteger(const std::string& name, int value) {
    const int hash = Animator::StringToHash(name);
    if (!intValues) intValues = std::make_shared<Collections::IngeterMap<int>>();
    // Stored before the test, so a value that cannot be applied now is kept for ApplyIntegers; a
    // later value for the same name replaces it.
    intValues->Put(hash, value);
    if (CanApply(hash)) animator->SetInteger(hash, value);
}

void Anims::ApplyIntegers() {
    if (!animator || !intValues) return;
    for (const auto& [hash, value] : intValues->Data())
        if (CanApply(hash)) animator->SetInteger(hash, value);
}

void Anims::Play(const std::string& stateName) {
    // Unlike integers, a state requested while disabled is not remembered.
    if (animator && isActiveAndEnabled()) animator->Play(stateName);
}

Anims::TransformRef Anims::GetBoneTransform() const {
    if (!animator) return {};
    // Searches below the animator's transform, which can be a child of this object when the
    // animator was adopted.
    return Engine::RefTo(DirectChild(animator->transform(), rootBone));
}

void Anims::OnEnable() {
    ApplyIntegers();
}

void Anims::OnDestroy() {
    if (!loaders) return;
    for (const auto& context : loaders->Values())
        Loader::Release(context);
}

void Anims::RegisterComponent() {
    Engine::ComponentRegistry::Register<Anims>("Anims")
        .Field("rootBone", &Anims::rootBone)
        .Field("source", &Anims::source)
        .Field("animator", &Anims::animator);
}

}  // namespace Corvane::Support
