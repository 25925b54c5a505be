#pragma once
// A component that loads one asset through the loader facade when its object starts and puts it
// to use on that object: instantiates an object template under it, replaces the object with an
// instance, merges an instance's first child into it, or assigns a sprite to its sprite
// renderer. Scenes use it to defer heavy content; the scripts use `InstantiateAsync` to place
// a template asynchronously.
//
// A failed load (404, 500) is silent: nothing is applied, `onLoaded` does not run and the
// component stays, so a later `Load` of the same address tries again. Destroying the component
// releases a pending load, whose completion then never runs. Main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "corvane/loader/loader_context.h"
#include "platform/engine/component.h"

namespace Corvane::Support {

/// Which asset class an `AssetLoader` requests.
enum class AssetType : std::int32_t {
    /// An object template.
    Template = 0,
    /// An audio clip.
    Audio = 1,
    /// A sprite.
    Sprite = 2,
};

/// What an `AssetLoader` does with the loaded asset.
enum class AssetLoaderAction : std::int32_t {
    /// Instantiates the template under this object.
    Instantiate = 0,
    /// Instantiates the template under this object's parent with this object's local placement,
    /// then destroys this object.
    Replace = 1,
    /// Instantiates the template under this object, moves the instance's first child to this
    /// object (keeping its local placement) and destroys the rest of the instance.
    Union = 2,
    /// Gives a sprite to this object's sprite renderer (or a clip to its audio source).
    Assign = 3,
};

/// Loads one asset into the scene (see the top of this file).
class AssetLoader : public Engine::Behaviour {
public:
    /// The asset path as the facade takes it; for a template `Loader::PathOfTemplate`, the
    /// template's name and `Loader::kTemplateExtension`.
    std::string uri;
    /// Which asset class to request.
    AssetType assetType = AssetType::Template;
    /// What to do with the loaded asset.
    AssetLoaderAction completedAction = AssetLoaderAction::Instantiate;
    /// Runs after a successful load; may be empty.
    std::function<void()> onLoaded;

    /// (Re)loads `uri`. Does nothing while the same address is pending or loaded; a new address
    /// releases the previous load. Before the start it only stores `uri`.
    void Load(const std::string& uri);
    /// Loads the template `uri` (relative to the templates folder, without extension),
    /// instantiates it with the default action, and then removes this component.
    void InstantiateAsync(const std::string& uri);

    /// The pending or last load, or null.
    const LoaderContextPtr& context() const { return _context; }

    /// Registers the component as "AssetLoader" for templates and scenes, with the fields
    /// "uri", "assetType" and "completedAction" (numbers of the enumerations).
    static void RegisterComponent();

protected:
    /// Sets the started flag and loads `uri`.
    void Start() override;
    /// Releases a pending load.
    void OnDestroy() override;

private:
    void LoadAsset_Completed(const LoaderContextPtr& context);
    void Apply(const Engine::Ref<Engine::Object>& result);

    LoaderContextPtr _context;
    bool _autoDestroy = false;
    bool _isDisposed = false;
    bool _isStarted = false;
};

}  // namespace Corvane::Support
