#pragma once
// The loader facade: the one interface through which the scripts and the host's components get
// content (object templates, sprites, audio clips, textures, text assets as text or bytes,
// sprite atlases, UI packages and scenes).
//
// Callers name an asset by its path under the content root, with its extension
// ("Prefabs/Hero.prefab"). The facade derives the bundle that holds it (`AssetBundlePrefix` +
// the path before its last ".", "." → "_", lower case: "app/prefabs/hero", which the bundle
// loader resolves to the nearest registered bundle) and its path inside the bundle
// (`AssetRoot` + path), loads the bundle through `Core::AssetBundleLoader`, takes the asset out
// of it, keeps it in the loader cache and reports through a `LoaderContext`. It also caches web
// files in the download folder, reads the bundle dependency list and the atlas menu at start,
// and unloads idle bundles and cache entries periodically and on the low-memory notice.
//
// Most of the facade is static. One `Loader` component lives on the persistent "Game" object:
// it carries the routines of asynchronous loads and the periodic unloading. Main thread only.
//
// UI packages: the request "GUI/<Name>" loads the bundle "gui/<Name>" and registers the UI
// package "<Name>" from its description, the text asset "Assets/UI/<Name>/<Name>.json"; packed
// images of the package come from the textures of that folder named after the image item.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/bundles/content_settings.h"
#include "corvane/loader/loader_cache.h"
#include "corvane/loader/loader_context.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene.h"

namespace Corvane {

/// The class of asset a load asks for, as a value, so that callers that know the class only at
/// run time (the script bindings) use the same loads as C++ callers of the templates.
struct AssetKind {
    /// What the bundle is asked for.
    Engine::AssetBundle::Kind bundleKind;
    /// Whether an object is of the requested class.
    bool (*accepts)(const Engine::Object& object);

    /// The kind of the engine asset class `T` (`Engine::Object` accepts any asset).
    template <class T>
    static constexpr AssetKind Of() {
        return AssetKind{Engine::AssetTypeOf<T>::kind, &IsA<T>};
    }
    /// Whether `object` is present, not destroyed and of the requested class.
    bool Accepts(const Engine::Ref<Engine::Object>& object) const {
        return object && accepts(*object);
    }

private:
    template <class T>
    static bool IsA(const Engine::Object& object) {
        if constexpr (std::is_same_v<T, Engine::Object>) {
            return true;
        } else {
            return dynamic_cast<const T*>(&object) != nullptr;
        }
    }
};

/// The loader facade (statics) and its component.
class Loader : public Engine::Behaviour {
public:
    /// Receives a loaded asset, or none.
    using AssetCallback = std::function<void(Engine::Ref<Engine::Object>)>;
    /// Receives a text: a file path, or a failure's text.
    using TextCallback = std::function<void(const std::string&)>;
    /// Receives a texture.
    using TextureCallback = std::function<void(Engine::Ref<Engine::Texture2D>)>;

    // --- settings (the scripts read and write them) ---------------------------------------------

    /// Prefix of every derived bundle name; also the prefix of the bundles `Free` unloads.
    static inline std::string AssetBundlePrefix = Core::ContentSettings::kBundlePrefix;
    /// Prefix of every asset path inside a bundle.
    static inline std::string AssetRoot = Core::ContentSettings::kAssetRoot;
    /// Folder of loose art.
    static inline std::string PathOfArts = "Arts/";
    /// Folder of sprite atlases and of the atlas menu.
    static inline std::string PathOfAtlas = "Atlas/";
    /// Folder of audio clips.
    static inline std::string PathOfAudio = "Audios/";
    /// Folder of text assets (`LoadText`, `LoadBinary`).
    static inline std::string PathOfText = "Configs/";
    /// Folder of object templates.
    static inline std::string PathOfTemplate =
        std::string(Core::ContentSettings::kTemplatesFolder) + "/";
    /// Name of the web file cache folder inside the download folder.
    static inline std::string WebCache = "WebCache";
    /// When true, an asynchronous load takes the asset out of its bundle synchronously once the
    /// bundle is there.
    static inline bool syncInAssetbunle = false;
    /// The loader cache.
    static inline LoaderCacheManager cacheManager;
    /// The extension of object templates (the one the content build gives them).
    static constexpr const char* kTemplateExtension = Core::ContentSettings::kTemplateExtension;

    // --- component fields ----------------------------------------------------------------------

    /// Period of the bundle unloading in seconds, and the idle time after which a bundle is
    /// unloaded; 0 or less switches it off.
    float intervalOfUnloadBundle = 4;
    /// Period of the cache release and of the unloading of unreferenced assets in seconds; 0 or
    /// less switches it off.
    float intervalOfUnloadAssets = 32;
    /// Age in seconds after which the periodic release drops a cache entry.
    float cacheTime = 8;
    /// Runs a full collection after each periodic unloading of unreferenced assets.
    bool useGC = false;
    /// The loader cache's list of cached objects, for inspection.
    const std::vector<Engine::Ref<Engine::Object>>& caches() const { return cacheManager.GetAll(); }

    // --- start-up --------------------------------------------------------------------------------

    /// One-time start-up: subscribes to the atlas-request and low-memory notices, creates the web
    /// cache folder, registers the dependency list and reads the atlas menu. Runs once until the
    /// `Loader` component is destroyed.
    static void Init();
    /// Registers the bundle dependency list `text` with the bundle loader (only while it is in
    /// use). Lines: "*name" opens a group, other non-empty lines are its dependencies, an empty
    /// line or the next "*" line closes it; a group is registered only when it is closed.
    static void LoadDependencies(const std::string& text);

    // --- loads -----------------------------------------------------------------------------------

    /// Cached or asynchronous load of the asset `uri`; "GUI/<Name>" adds a UI package instead.
    /// Attach `completed` right after the call and test `status` too: a refused load (500, no
    /// `Loader` component) and one that could finish inside the call are already complete.
    static LoaderContextPtr LoadAssetAsync(const std::string& uri, const AssetKind& kind);
    /// `LoadAssetAsync` for the asset class `T`.
    template <class T>
    static LoaderContextPtr LoadAssetAsync(const std::string& uri) {
        return LoadAssetAsync(uri, AssetKind::Of<T>());
    }
    /// Synchronous, cached load of `uri`; none when it is missing or of another class.
    static Engine::Ref<Engine::Object> LoadAsset(const std::string& uri, const AssetKind& kind);
    /// `LoadAsset` for the asset class `T`.
    template <class T>
    static Engine::Ref<T> LoadAsset(const std::string& uri) {
        return Engine::RefCast<T>(LoadAsset(uri, AssetKind::Of<T>()));
    }
    /// The uncached load under both. `assetBundleName` (without `AssetBundlePrefix`, which is
    /// added) is derived from `path` when absent. Without `asyncAction`: loads synchronously and
    /// returns the asset or none. With it: returns none at once and later calls `asyncAction`
    /// with the asset or none.
    static Engine::Ref<Engine::Object> Load(const std::string& path,
                                            const std::optional<std::string>& assetBundleName,
                                            const AssetKind& kind, AssetCallback asyncAction);
    /// `Load` for the asset class `T`.
    template <class T>
    static Engine::Ref<T> Load(const std::string& path,
                               const std::optional<std::string>& assetBundleName = std::nullopt,
                               std::function<void(Engine::Ref<T>)> asyncAction = {}) {
        AssetCallback action;
        if (asyncAction) {
            action = [asyncAction](Engine::Ref<Engine::Object> asset) {
                asyncAction(Engine::RefCast<T>(asset));
            };
        }
        return Engine::RefCast<T>(Load(path, assetBundleName, AssetKind::Of<T>(), action));
    }
    /// Reports the data file that holds the bundle of `path` (derived as `Load` derives it) as
    /// damaged, so that the next start checks it and fetches it again: for a reader that found
    /// the asset's bytes wrong. Nothing when content bundles are not in use.
    static void ReportDamaged(const std::string& path);
    /// The text of the text asset `PathOfText` + `name` + `extension`, or none. Reads the cache
    /// but never writes it.
    static std::optional<std::string> LoadText(const std::string& name,
                                               const std::string& extension);
    /// The bytes of that text asset, or none.
    static std::optional<std::vector<std::uint8_t>> LoadBinary(const std::string& name,
                                                               const std::string& extension);
    /// Loads the bundle "gui/" + `name` and registers its UI package. With `asyncAction` the
    /// bundle loads asynchronously and `asyncAction` runs afterwards, found or not.
    static void LoadGUI(const std::string& name, const std::function<void()>& asyncAction);
    /// Loads the scene's bundle ("app/scenes/" + lower-case name), then the scene. The context
    /// gets the bundle as `result` and status 1 once the scene has loaded, or 404 when the scene
    /// cannot be loaded.
    static LoaderContextPtr LoadSceneAsync(const std::string& sceneName,
                                           Engine::LoadSceneMode mode);
    /// A texture decoded from PNG or JPEG `bytes`; a 4 by 4 texture when they do not decode.
    static Engine::Ref<Engine::Texture2D> LoadTexture2D(std::span<const std::uint8_t> bytes);

    // --- web files -------------------------------------------------------------------------------

    /// The cache file of a web address: the download folder, `WebCache`, and the address from the
    /// first "/" at or after its ninth character (path and query) URL form-encoded, so that the
    /// name is one file name inside the cache folder. None when the address has no such "/".
    static std::optional<std::string> WebCacheFile(const std::string& uri);
    /// Gives the cached file of `uri` to `success` and returns true when it exists; otherwise
    /// downloads it, writes it and then calls `success` with its path, and returns false. `fail`
    /// receives the download's failure text, or the error when the file cannot be written.
    static bool LoadFromWeb(const std::string& uri, TextCallback success, TextCallback fail);
    /// `LoadFromWeb`, then a texture made from the file.
    static void LoadTexture2DFromWeb(const std::string& uri, TextureCallback success,
                                     TextCallback fail);

    // --- contexts, unloading
    // ----------------------------------------------------------------------

    /// Releases `context` (when present) so that its pending completion is dropped.
    static void Release(const LoaderContextPtr& context);
    /// Unloads the bundles under `AssetBundlePrefix` that are not important and were not used for
    /// `keepTime` seconds of game time; assets loaded from them stay alive.
    static void Free(float keepTime);
    /// Empties the loader cache.
    static void ClearCache();
    /// `Free(intervalOfUnloadBundle)`.
    void UnloadAssetBundles();
    /// Releases cache entries older than `cacheTime`, unloads unreferenced assets and, with
    /// `useGC`, runs a full collection.
    void UnloadUnusedAssets();
    /// Runs a full collection.
    void GC();

    // --- facts -----------------------------------------------------------------------------------

    /// "Android".
    static std::string GetPlatform() { return "Android"; }
    /// The loader cache.
    static LoaderCacheManager& SharedCache() { return cacheManager; }
    /// The live `Loader` component, or none.
    static Engine::Ref<Loader> Instance();
    /// Whether `Init` has run.
    static bool IsInited() { return _inited; }

protected:
    /// Becomes the live instance and runs `Init`.
    void Awake() override;
    /// Starts the periodic unloading.
    void OnEnable() override;
    /// Stops the periodic unloading.
    void OnDisable() override;
    /// Stops being the live instance: unsubscribes, empties the cache, unloads every bundle.
    void OnDestroy() override;

private:
    /// The sprite-atlas request handler: answers from the cache or loads the atlas
    /// `PathOfAtlas` + tag + ".spriteatlas".
    static void SpriteAtlas_atlasRequested(
        const std::string& tag,
        const std::function<void(Engine::Ref<Engine::SpriteAtlas>)>& action);
    /// The low-memory handler: frees bundles and cache entries idle for half a second, unloads
    /// unreferenced assets and runs a full collection.
    static void Application_lowMemory();
    static void LoadAssetBundleAsync(const std::string& path,
                                     std::function<void(Core::Bundle)> callback);
    static Core::Bundle LoadAssetBundle(const std::string& path);
    static Engine::Routine LoadAssetRoutine(Core::Bundle bundle, std::string assetName,
                                            AssetKind kind, AssetCallback callback);
    static Engine::Routine Delay(std::function<void()> callback);
    static Engine::Routine AsyncCall(std::shared_ptr<Engine::AsyncOperation> operation,
                                     std::function<void()> callback);

    static inline Loader* _inst = nullptr;
    static inline bool _inited = false;
    static inline int _atlasSubscription = 0;
    static inline int _memorySubscription = 0;
};

}  // namespace Corvane
