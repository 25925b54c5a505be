/*
 * Loads one asset by uri and applies the result to its own game object. Load may be called at any
 * time, but a request is made only after Start; until then the uri is just remembered. Completion
 * goes through LoadAsset_Completed to Apply, which instantiates templates or assigns a sprite or
 * audio clip, depending on the chosen action. The disposed flag ends all of this, so later loads
 * and completions have no effect.
 */
#include "corvane/support/asset_loader.h"

#include <memory>

#include "corvane/loader/loader.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace Corvane::Support {

using Engine::Ref;

namespace {

// The type can come from a plain integer in stored data, so a value outside the enumeration is
// loaded as a template.
AssetKind KindOf(AssetType type) {
    switch (type) {
        case AssetType::Audio:
            return AssetKind::Of<Engine::AudioClip>();
        case AssetType::Sprite:
            return AssetKind::Of<Engine::Sprite>();
        case AssetType::Template:
        default:
            return AssetKind::Of<Engine::ObjectTemplate>();
    }
}

}  // namespace

void AssetLoader::Start() {
    _isStarted = true;
    Load(uri);
}

void AssetLoader::OnDestroy() {
    _isDisposed = true;
    if (_context) _context->Release();
}

void AssetLoader::Load(const std::string& newUri) {
    if (_isDisposed) return;
    // Asking again for a uri that is loading or loaded does nothing, while one whose load ended
    // otherwise is requested afresh.
    if (_context && _context->uri == newUri &&
        (_context->status == LoaderContext::kPending || _context->status == LoaderContext::kDone))
        return;
    uri = newUri;
    // Only one request is held at a time, so the old one is released first; an empty uri thus just
    // unloads.
    if (_context) {
        _context->Release();
        _context.reset();
    }
    if (!_isStarted || uri.empty()) return;
    _context = Loader::LoadAssetAsync(uri, KindOf(assetType));
    std::weak_ptr<Engine::Object> weak = shared_from_this();
    _context->completed = [weak](LoaderContextPtr c) {
        if (auto self = std::static_pointer_cast<AssetLoader>(weak.lock()))
            self->LoadAsset_Completed(c);
    };
}

void AssetLoader::InstantiateAsync(const std::string& name) {
    // Makes the loader serve a single load: after a successful completion it removes itself.
    _autoDestroy = true;
    Load(Loader::PathOfTemplate + name + Loader::kTemplateExtension);
}

void AssetLoader::LoadAsset_Completed(const LoaderContextPtr& c) {
    if (_isDisposed || c->status != LoaderContext::kDone) return;
    Apply(c->result);
    if (_autoDestroy) {
        // Set before the destruction so that a Load made from onLoaded is ignored. Only this
        // component is destroyed, not its game object, so an instance placed under it remains.
        _isDisposed = true;
        Engine::Object::Destroy(shared_from_this());
    }
    if (onLoaded) onLoaded();
}

void AssetLoader::Apply(const Ref<Engine::Object>& result) {
    Engine::GameObject* self = gameObject();
    if (!self || !result) return;
    Engine::Transform* here = self->transform();

    if (auto tmpl = Engine::RefCast<Engine::ObjectTemplate>(result)) {
        switch (completedAction) {
            case AssetLoaderAction::Instantiate:
                tmpl->Instantiate(here);
                break;
            case AssetLoaderAction::Replace: {
                // The new object becomes a sibling under the same parent, so copying the local
                // values puts it exactly where this one stood. If nothing was instantiated, this
                // object is kept.
                Ref<Engine::GameObject> instance = tmpl->Instantiate(here->parent());
                if (!instance) break;
                Engine::Transform* t = instance->transform();
                t->SetLocalPosition(here->localPosition());
                t->SetLocalRotation(here->localRotation());
                t->SetLocalScale(here->localScale());
                Engine::Object::Destroy(self->shared_from_this());
                break;
            }
            case AssetLoaderAction::Union: {
                Ref<Engine::GameObject> instance = tmpl->Instantiate(here);
                // A childless instance is left whole under this object.
                if (!instance || instance->transform()->childCount() == 0) break;
                // Only the first child is kept, and it must be moved out before its wrapper is
                // destroyed, as further children go with the wrapper.
                instance->transform()->GetChild(0)->SetParent(here, false);
                Engine::Object::Destroy(instance.shared());
                break;
            }
            case AssetLoaderAction::Assign:
                break;
        }
        return;
    }
    // Sprites and clips have nothing to instantiate, so the other actions ignore them. An
    // assignment also needs the matching renderer or audio source on this object.
    if (completedAction != AssetLoaderAction::Assign) return;
    if (auto sprite = Engine::RefCast<Engine::Sprite>(result)) {
        if (auto renderer = self->GetComponent<Engine::SpriteRenderer>()) renderer->sprite = sprite;
    }
    if (auto clip = Engine::RefCast<Engine::AudioClip>(result)) {
        if (auto source = self->GetComponent<Engine::AudioSource>()) source->SetClip(clip);
    }
}

void AssetLoader::RegisterComponent() {
    // Both enumerations are stored as integers and cast without a range check.
    Engine::ComponentRegistry::Register<AssetLoader>("AssetLoader")
        .Field("uri", &AssetLoader::uri)
        .Setter<int>("assetType",
                     [](AssetLoader& c, const int& v) { c.assetType = static_cast<AssetType>(v); })
        .Setter<int>("completedAction", [](AssetLoader& c, const int& v) {
            c.completedAction = static_cast<AssetLoaderAction>(v);
        });
}

}  // namespace Corvane::Support
