/*
 * Turns an asset path into a bundle name and a path inside that bundle, fetches the bundle and
 * hands out the asset once its class has been checked. Both cached entry points try the "GUI/"
 * prefix first, then the cache, then the uncached `Load`, and write what came back, found or not,
 * to the cache. `Load` ends in `TakeAsset` for a synchronous take or in `LoadAssetRoutine`, which
 * needs a live component to run on. The static functions share the live instance, the start-up
 * flag and the cache; `Awake` sets the first two and `OnDestroy` resets all three, so a later
 * component starts afresh. Web files take a separate path, from address to cache file to download.
 */
#include "corvane/loader/loader.h"

#include <cstdio>
#include <unordered_set>
#include <utility>

#include "corvane/foundation/chief.h"
#include "corvane/foundation/file_util.h"
#include "corvane/loader/atlas.h"
#include "corvane/loader/content_lists.h"
#include "corvane/net/network.h"
#include "platform/engine/assets/notices.h"
#include "platform/engine/assets/unload.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/text.h"
#include "platform/engine/time.h"
#include "platform/ui/package.h"

namespace Corvane {

using Core::AssetBundleLoader;
using Core::Bundle;
using Engine::Ref;
using Utils::FileUtil;

namespace {

// Callers cut this prefix with `substr(4)`, so its length and that number must change together.
// The match is case-sensitive: "gui/Shop" is treated as an ordinary asset path.
constexpr const char* kGuiPrefix = "GUI/";
constexpr const char* kGuiBundlePrefix = "gui/";
constexpr const char* kUiAssetRoot = "Assets/UI/";
constexpr const char* kPackageExtension = ".json";

using Engine::Text::Lower;

// An empty folder gives the bare name, so no leading "/" appears, and a folder that already ends
// in "/" does not get a second one.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

/// The bundle name for `path` without the prefix: the part before the last ".", "." → "_",
/// lower case.
std::string DeriveBundleName(const std::string& path) {
    // Without a "." `rfind` gives `npos` and the whole path is kept. Only the last "." cuts:
    // "Prefabs/Hero.v2.prefab" becomes "prefabs/hero_v2". A path without an extension must
    // therefore have no "." in its folders, since "a.b/c" would be cut to "a".
    std::string name = path.substr(0, path.rfind('.'));
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    return Lower(name);
}

/// URL form-encoding of text: its UTF-8 bytes, a space as "+", control bytes, bytes above
/// 0x7E and the reserved characters as "%" and two lower-case hexadecimal digits. Neither "/"
/// nor "\" survives, so the result is always one file name.
std::string FormEncode(const std::string& text) {
    // "%" and "+" are in the set because the encoding itself produces them; escaping the literal
    // ones keeps two different texts from giving the same name. For example, "/a b?x=1" becomes
    // "%2fa+b%3fx%3d1".
    static constexpr std::string_view kReserved = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // `char` may be signed; without the conversion a UTF-8 byte above 0x7F could be negative,
        // which would break the range test and the index into `kHex`.
        const auto b = static_cast<unsigned char>(ch);
        if (b == ' ') {
            out += '+';
        } else if (b < 0x20 || b > 0x7E || kReserved.find(ch) != std::string_view::npos) {
            out += '%';
            // High half first: "/" is 0x2F, so 2 and then 15 pick "2" and "f".
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

// Folds a destroyed component into null, so callers need a single test before they start a routine
// on it.
Loader* LiveInstance(Loader* inst) {
    return Engine::Object::IsAlive(inst) ? inst : nullptr;
}

/// The asset at `path` of `bundle` when it is of the requested class.
Ref<Engine::Object> TakeAsset(const Bundle& bundle, const std::string& path,
                              const AssetKind& kind) {
    // An empty bundle is accepted and gives none, so callers can pass on the result of a failed
    // bundle load unchecked.
    if (!bundle) return {};
    Ref<Engine::Object> asset = bundle->LoadAssetOfType(path, kind.bundleKind);
    return kind.Accepts(asset) ? asset : Ref<Engine::Object>();
}

/// Registers the UI package `name` from its bundle: the description text asset, and a resolver
/// that gives packed images the textures of the package folder named after the image item.
void AddUIPackage(const Bundle& bundle, const std::string& name) {
    // The trailing "/" matters for the prefix test below: without it the files of a package
    // "Shop2" would also match the folder of "Shop".
    const std::string folder = std::string(kUiAssetRoot) + name + "/";
    const std::string descriptionPath = folder + name + kPackageExtension;
    auto description = bundle->LoadAsset<Engine::TextAsset>(descriptionPath);
    if (!description) {
        Engine::Log::Warning("[Loader] {0} has no UI package description {1}", bundle->name(),
                             descriptionPath);
        return;
    }
    Ref<UI::Package> package;
    // An error from the toolkit ends here as a log line, so `LoadGUI` still reaches its callback
    // when a description is bad.
    try {
        package = UI::Package::AddPackage(description->bytes(), name);
    } catch (const Engine::Error& e) {
        Engine::Log::Error("[Loader] UI package {0} of {1}: {2}", name, bundle->name(), e.what());
        return;
    }
    if (!package) return;

    // Image files directly in the package folder, by lower-case file name without extension.
    auto images = std::make_shared<Collections::StringMap<std::string>>();
    // Asset names and item names may differ in case from the folder given here, so both sides of
    // each comparison are lowered, while the map keeps the path as the bundle spells it for the
    // later load.
    const std::string lowerFolder = Lower(folder);
    for (const std::string& path : bundle->GetAllAssetNames()) {
        const std::string lower = Lower(path);
        if (lower.rfind(lowerFolder, 0) != 0) continue;
        std::string file = lower.substr(lowerFolder.size());
        // A remaining "/" means a subfolder, whose files are not images of this package.
        if (file.find('/') != std::string::npos) continue;
        // The key drops the extension: "assets/ui/shop/coin.png" is stored under "coin". Files
        // that differ only in extension share one key.
        images->Put(file.substr(0, file.rfind('.')), path);
    }
    std::weak_ptr<Engine::AssetBundle> weakBundle = bundle.shared();
    package->SetImageResolver([weakBundle, images](const UI::PackageItem& item) {
        Ref<Engine::Object> texture;
        Ref<Engine::AssetBundle> source(weakBundle.lock());
        if (const std::string* path = images->Data().Find(Lower(item.name())); path && source)
            texture = source->LoadAsset<Engine::Texture2D>(*path);
        if (texture) return texture;
        // No picture in the bundle: the toolkit's stand-in, as for a package without resolver.
        return Ref<Engine::Object>(std::make_shared<UI::PackageTexture>(
            item.packageName(), item.id(), item.width(), item.height()));
    });
}

}  // namespace

// --- start-up ----------------------------------------------------------------------------------

void Loader::Init() {
    if (_inited) return;
    // Set before the work below, so a call to `Init` made while it is still running returns at
    // once.
    _inited = true;

    // An id of 0 means no subscription. Dropping an existing one first keeps a single handler per
    // notice.
    if (_atlasSubscription) Engine::AtlasRequests::Unsubscribe(_atlasSubscription);
    if (_memorySubscription) Engine::LowMemory::Unsubscribe(_memorySubscription);
    _atlasSubscription = Engine::AtlasRequests::Subscribe(
        [](const std::string& tag, Engine::AtlasRequests::Deliver deliver) {
            SpriteAtlas_atlasRequested(tag, deliver);
        });
    _memorySubscription = Engine::LowMemory::Subscribe([] { Application_lowMemory(); });

    const std::string dir = Join(AssetBundleLoader::Instance()->GetPath(true), WebCache);
    if (!FileUtil::ExistsDirectory(dir)) FileUtil::CreateDirectory(dir);

    // The dependency list comes before the atlas menu so that the groups are registered when the
    // menu's own bundle is loaded. A missing or empty list is skipped, and start-up goes on.
    if (auto text = LoadText("dependencies", ".txt"); text && !text->empty())
        LoadDependencies(*text);
    if (auto menu = Load<Engine::TextAsset>(PathOfAtlas + "menu.txt")) Atlas::Parser(menu->text());
}

void Loader::LoadDependencies(const std::string& text) {
    if (!AssetBundleLoader::IsUsing) return;
    AssetBundleLoader* bundles = AssetBundleLoader::Instance();
    int groups = 0;
    ReadDependencyList(text, [&](const std::string& name, std::vector<std::string> list) {
        // Matches "/base" anywhere in the name: "app/ui/base" and "app/base_fonts" count as
        // important, "app/ui/database" does not. `Free` leaves important bundles loaded.
        const bool important = name.find("/base") != std::string::npos;
        bundles->SetDependencies(name, list, important);
        ++groups;
    });
    Engine::Log::Info("[Loader] Dependencies -> {0}", groups);
}

// --- loads -------------------------------------------------------------------------------------

LoaderContextPtr Loader::LoadAssetAsync(const std::string& uri, const AssetKind& kind) {
    auto context = LoaderContext::Create(uri);
    Loader* inst = LiveInstance(_inst);
    if (!inst) {
        Engine::Log::Warning("[Loader] inst is null! uri:{0}", uri);
        // The caller has had no chance to attach `completed` yet, so the status set here is how it
        // learns of the refusal.
        context->status = LoaderContext::kRefused;
        context->DoCompleted();
        return context;
    }
    if (StartsWith(uri, kGuiPrefix)) {
        // `LoadGUI` calls back whether or not the package was registered, so this context ends as
        // done in both cases. The white texture only gives it a result that is not empty.
        LoadGUI(uri.substr(4), [context] {
            context->result = Engine::Texture2D::whiteTexture();
            context->Finish(LoaderContext::kDone);
        });
        return context;
    }
    // A cached object of another class does not count as a hit; the asset is then loaded again for
    // the requested class and the entry is written anew.
    if (auto cached = cacheManager.Read<Engine::Object>(uri); kind.Accepts(cached)) {
        context->result = cached;
        // Finishing at the end of the frame, not here, leaves the caller time to attach
        // `completed` to the returned context.
        inst->StartRoutine(Delay([context] { context->Finish(LoaderContext::kDone); }));
        return context;
    }
    Load(uri, std::nullopt, kind, [context, uri](Ref<Engine::Object> asset) {
        const bool forever = asset && dynamic_cast<Engine::SpriteAtlas*>(asset.get()) != nullptr;
        // Written before the context finishes, so a completion handler that asks for the same
        // `uri` meets the new entry. Sprite atlases are stored as `forever`, everything else, a
        // miss included, as `autoRelease`.
        cacheManager.Write(uri, asset ? LoaderCacheData(asset) : LoaderCacheData(),
                           forever ? LoaderCacheType::forever : LoaderCacheType::autoRelease);
        context->result = asset;
        context->Finish(asset ? LoaderContext::kDone : LoaderContext::kNotFound);
    });
    return context;
}

Ref<Engine::Object> Loader::LoadAsset(const std::string& uri, const AssetKind& kind) {
    if (StartsWith(uri, kGuiPrefix)) {
        LoadGUI(uri.substr(4), nullptr);
        Ref<Engine::Object> white(Engine::Texture2D::whiteTexture());
        // The package is loaded for its effect; the white texture is returned only if it fits the
        // requested class. A request for a sprite, for instance, gets none even though the package
        // was loaded.
        return kind.Accepts(white) ? white : Ref<Engine::Object>();
    }
    if (auto cached = cacheManager.Read<Engine::Object>(uri); kind.Accepts(cached)) return cached;
    Ref<Engine::Object> asset = Load(uri, std::nullopt, kind, nullptr);
    cacheManager.Write(uri, asset ? LoaderCacheData(asset) : LoaderCacheData(),
                       LoaderCacheType::autoRelease);
    // A path that finds nothing is said once per path (a script may ask every frame).
    static std::unordered_set<std::string> reported;
    // `insert` reports true only for a path not seen before. The size test comes first, so the set
    // stops growing at 4096 paths and further missing paths are not logged.
    if (!asset && reported.size() < 4096 && reported.insert(uri).second)
        Engine::Log::Warning(
            "[Loader] LoadAsset(\"{0}\") found nothing: no asset {1} of the asked class in the "
            "bundle {2}",
            uri, AssetRoot + uri, AssetBundlePrefix + DeriveBundleName(uri));
    return asset;
}

// The presence of `asyncAction` alone selects the mode. Neither mode reads or writes the cache;
// that is left to the callers.
Ref<Engine::Object> Loader::Load(const std::string& path,
                                 const std::optional<std::string>& assetBundleName,
                                 const AssetKind& kind, AssetCallback asyncAction) {
    // A given bundle name is used as it stands: only a derived one has its extension cut, its dots
    // replaced and its letters lowered.
    const std::string bundleName =
        AssetBundlePrefix + (assetBundleName ? *assetBundleName : DeriveBundleName(path));
    std::string assetPath = AssetRoot + path;
    if (!asyncAction) return TakeAsset(LoadAssetBundle(bundleName), assetPath, kind);

    // Everything is captured by value because the callback may run after this call has returned.
    LoadAssetBundleAsync(bundleName, [assetPath, kind, asyncAction](Bundle bundle) {
        if (!bundle) {
            asyncAction(nullptr);
            return;
        }
        // Read when the bundle arrives, not when the load was requested, so changing the setting
        // also affects loads already under way.
        if (!syncInAssetbunle) {
            if (Loader* inst = LiveInstance(_inst)) {
                inst->StartRoutine(LoadAssetRoutine(bundle, assetPath, kind, asyncAction));
                return;
            }
            // No component to carry the routine: take the asset at once rather than never.
        }
        asyncAction(TakeAsset(bundle, assetPath, kind));
    });
    // Also returned when the callback has already run inside the call; with `asyncAction` the
    // asset is delivered only through it.
    return {};
}

void Loader::ReportDamaged(const std::string& path) {
    if (!AssetBundleLoader::IsUsing) return;
    AssetBundleLoader::Instance()->ReportDamaged(AssetBundlePrefix + DeriveBundleName(path));
}

std::optional<std::string> Loader::LoadText(const std::string& name, const std::string& extension) {
    // `extension` must bring its own dot: "dependencies" and ".txt" give
    // "Configs/dependencies.txt" with the default folder. An asset that exists but is empty gives
    // an empty string, not an absent value, which is why `Init` tests for both.
    const std::string key = PathOfText + name + extension;
    auto asset = cacheManager.Read<Engine::TextAsset>(key);
    if (!asset) asset = Load<Engine::TextAsset>(key);
    if (!asset) return std::nullopt;
    return asset->text();
}

std::optional<std::vector<std::uint8_t>> Loader::LoadBinary(const std::string& name,
                                                            const std::string& extension) {
    // The key is built as in `LoadText`, so one cached text asset can serve both functions.
    const std::string key = PathOfText + name + extension;
    auto asset = cacheManager.Read<Engine::TextAsset>(key);
    if (!asset) asset = Load<Engine::TextAsset>(key);
    if (!asset) return std::nullopt;
    return asset->bytes();
}

// A null `asyncAction` makes the load synchronous. Otherwise the package is registered before
// `asyncAction` runs, so the callback can already use it.
void Loader::LoadGUI(const std::string& name, const std::function<void()>& asyncAction) {
    const std::string bundleName = kGuiBundlePrefix + name;
    if (!asyncAction) {
        if (Bundle bundle = LoadAssetBundle(bundleName)) AddUIPackage(bundle, name);
        return;
    }
    LoadAssetBundleAsync(bundleName, [name, asyncAction](Bundle bundle) {
        if (bundle) AddUIPackage(bundle, name);
        asyncAction();
    });
}

LoaderContextPtr Loader::LoadSceneAsync(const std::string& sceneName, Engine::LoadSceneMode mode) {
    auto context = LoaderContext::Create(std::string(Core::ContentSettings::kBundlePrefix) +
                                         "scenes/" + Lower(sceneName));
    LoadAssetBundleAsync(context->uri, [context, sceneName, mode](Bundle bundle) {
        // The bundle may be empty here, as it is when bundles are not in use. The scene load is
        // tried all the same, and its outcome alone decides the status.
        context->result = bundle;
        auto operation = Engine::SceneManager::LoadSceneAsync(sceneName, mode);
        if (!operation) {
            // The scene is unknown (logged by the scene manager): report it as not found
            // instead of completing as if it had loaded.
            context->Finish(LoaderContext::kNotFound);
            return;
        }
        auto done = [context] { context->Finish(LoaderContext::kDone); };
        // Without a live component there is nothing to carry the routine, so the operation's own
        // completion notice finishes the context instead.
        if (Loader* inst = LiveInstance(_inst)) {
            inst->StartRoutine(AsyncCall(operation, done));
        } else {
            operation->OnCompleted([done](Engine::AsyncOperation&) { done(); });
        }
    });
    return context;
}

Ref<Engine::Texture2D> Loader::LoadTexture2D(std::span<const std::uint8_t> bytes) {
    auto texture = std::make_shared<Engine::Texture2D>(4, 4);
    texture->LoadImage(bytes);
    return texture;
}

// --- web files ---------------------------------------------------------------------------------

std::optional<std::string> Loader::WebCacheFile(const std::string& uri) {
    const std::size_t slash = uri.size() > 8 ? uri.find('/', 8) : std::string::npos;
    if (slash == std::string::npos) return std::nullopt;
    return Join(Join(AssetBundleLoader::DownloadDir(), WebCache), FormEncode(uri.substr(slash)));
}

// True means that `success` has been invoked before the return. False covers both an immediate
// failure and a download that has only been started, so callers should rely on the callbacks to
// tell these apart.
bool Loader::LoadFromWeb(const std::string& uri, TextCallback success, TextCallback fail) {
    const auto file = WebCacheFile(uri);
    if (!file) {
        Chief::Invoke(fail, "[Loader] no path in the address " + uri);
        return false;
    }
    // An existing file is used as it is, without asking the server whether it has changed.
    if (FileUtil::Exists(*file)) {
        Chief::Invoke(success, *file);
        return true;
    }
    auto network = Network::SharedNetwork();
    if (!network) {
        Chief::Invoke(fail, std::string("[Loader] no player runs to download ") + uri);
        return false;
    }
    network->Load(
        uri,
        [path = *file, success, fail](const std::vector<std::uint8_t>& bytes) {
            try {
                FileUtil::WriteAllBytes(path, bytes);
            } catch (const std::exception& e) {
                // Without this the caller would wait forever: neither callback would run.
                Engine::Log::Error("[Loader] cannot write {0}: {1}", path, e.what());
                Chief::Invoke(fail, std::string(e.what()));
                return;
            }
            if (success) success(path);
        },
        fail);
    return false;
}

void Loader::LoadTexture2DFromWeb(const std::string& uri, TextureCallback success,
                                  TextCallback fail) {
    LoadFromWeb(
        uri,
        [success](const std::string& path) {
            // Tested only here, so a call without `success` still downloads the file and leaves it
            // in the cache folder.
            if (!success) return;
            success(LoadTexture2D(FileUtil::ReadAllBytes(path)));
        },
        std::move(fail));
}

// --- contexts, unloading -----------------------------------------------------------------------

void Loader::Release(const LoaderContextPtr& context) {
    if (context) context->Release();
}

void Loader::Free(float keepTime) {
    if (!AssetBundleLoader::IsUsing) return;
    // The limit is a point in game time: at 100 seconds with a `keepTime` of 4 it is 96, and
    // bundles used since then stay.
    const float limit = static_cast<float>(Engine::Time::time()) - keepTime;
    // With the default prefix this does not reach the "gui/" bundles of UI packages.
    AssetBundleLoader::Instance()->UnLoadAll(AssetBundlePrefix, false, limit);
}

void Loader::ClearCache() {
    cacheManager.Clear();
}

void Loader::UnloadAssetBundles() {
    // The interval is both the period and the idle time, so a bundle goes one to two intervals
    // after its last use. With 4 seconds and passes at 4 and 8, a bundle last used at 0.1 is too
    // recent at 4 and goes at 8.
    Free(intervalOfUnloadBundle);
}

void Loader::UnloadUnusedAssets() {
    // The cache must let go first: an asset it still holds is referenced, and the unloading that
    // follows would pass over it.
    cacheManager.AutoRelease(cacheTime);
    Engine::UnusedAssets::Unload();
    if (useGC) GC();
}

void Loader::GC() {
    Engine::GarbageCollection::Collect();
}

void Loader::Application_lowMemory() {
    Engine::Log::Info("[Loader] low memory: freeing idle bundles and cache entries");
    // The same order as the periodic release, with bundles in front. This handler is static and
    // takes no component settings: half a second replaces both intervals, and the collection runs
    // whatever `useGC` says.
    Free(0.5f);
    cacheManager.AutoRelease(0.5f);
    Engine::UnusedAssets::Unload();
    Engine::GarbageCollection::Collect();
}

void Loader::SpriteAtlas_atlasRequested(
    const std::string& tag, const std::function<void(Ref<Engine::SpriteAtlas>)>& action) {
    Engine::Log::Info("[Loader] Atlas-Requested {0}", tag);
    const std::string path = PathOfAtlas + tag + ".spriteatlas";
    if (auto cached = cacheManager.Read<Engine::SpriteAtlas>(path)) {
        // Answers inside the request itself when the atlas is cached, without creating a context.
        Chief::Invoke(action, cached);
        return;
    }
    auto context = LoadAssetAsync<Engine::SpriteAtlas>(path);
    context->completed = [tag, action](LoaderContextPtr c) {
        auto atlas = Engine::RefCast<Engine::SpriteAtlas>(c->result);
        if (!atlas) Engine::Log::Info("[Loader] Atlas-Requested {0} -> null", tag);
        // `action` is called with none too, so that a failed load still answers the engine's
        // request.
        if (action) action(atlas ? atlas : Ref<Engine::SpriteAtlas>());
    };
    // A load that finished inside the call (refused, or no bundles in use) would otherwise leave
    // the engine's request unanswered.
    if (context->status != LoaderContext::kPending) context->DoCompleted();
}

Ref<Loader> Loader::Instance() {
    return Engine::RefTo(LiveInstance(_inst));
}

// --- routines ----------------------------------------------------------------------------------

void Loader::LoadAssetBundleAsync(const std::string& path, std::function<void(Bundle)> callback) {
    // When bundles are not in use, the callback runs before this function returns, with an empty
    // bundle. Callers must therefore cope with completion inside their own call.
    if (AssetBundleLoader::IsUsing) {
        AssetBundleLoader::Instance()->LoadAsync(path, std::move(callback));
    } else {
        Chief::Invoke(callback, Bundle());
    }
}

Bundle Loader::LoadAssetBundle(const std::string& path) {
    return AssetBundleLoader::IsUsing ? AssetBundleLoader::Instance()->Load(path) : Bundle();
}

// Parameters are taken by value because the routine outlives the call that starts it; references
// could dangle after the first `co_await`. `bundle` must not be empty, which `Load` checks before
// it starts the routine.
Engine::Routine Loader::LoadAssetRoutine(Bundle bundle, std::string assetName, AssetKind kind,
                                         AssetCallback callback) {
    auto request = bundle->LoadAssetAsyncOfType(assetName, kind.bundleKind);
    co_await Engine::WaitFor(request);
    Ref<Engine::Object> asset = request->asset();
    Chief::Invoke(callback, kind.Accepts(asset) ? asset : Ref<Engine::Object>());
}

Engine::Routine Loader::Delay(std::function<void()> callback) {
    co_await Engine::WaitForEndOfFrame();
    if (callback) callback();
}

Engine::Routine Loader::AsyncCall(std::shared_ptr<Engine::AsyncOperation> operation,
                                  std::function<void()> callback) {
    co_await Engine::WaitFor(std::move(operation));
    if (callback) callback();
}

// --- component ---------------------------------------------------------------------------------

void Loader::Awake() {
    // Set before `Init`, which subscribes to atlas requests: one that arrives without a live
    // instance and misses the cache would be refused. A second component takes over as the live
    // instance, while `Init` returns early.
    _inst = this;
    Init();
}

void Loader::OnEnable() {
    // The periods are read only here, so a changed interval alters the rhythm at the next enable.
    // The idle time passed to `Free` is read on each pass and follows a change at once.
    if (intervalOfUnloadBundle > 0) {
        InvokeRepeating(
            "UnloadAssetBundles", [this] { UnloadAssetBundles(); }, intervalOfUnloadBundle,
            intervalOfUnloadBundle);
    }
    if (intervalOfUnloadAssets > 0) {
        InvokeRepeating(
            "UnloadUnusedAssets", [this] { UnloadUnusedAssets(); }, intervalOfUnloadAssets,
            intervalOfUnloadAssets);
    }
}

void Loader::OnDisable() {
    // The repeating calls capture `this`, so they must not go on once the component is disabled.
    CancelInvoke();
}

void Loader::OnDestroy() {
    // Only the live instance tears the facade down; a stale second component leaves it alone.
    if (_inst != this) return;
    // Cleared ahead of the rest, so loads that call back during the teardown find no live instance
    // and start no routine on this component.
    _inst = nullptr;
    _inited = false;
    Engine::AtlasRequests::Unsubscribe(_atlasSubscription);
    Engine::LowMemory::Unsubscribe(_memorySubscription);
    _atlasSubscription = 0;
    _memorySubscription = 0;
    cacheManager.Clear();
    // Without a prefix, unlike in `Free`, so the "gui/" bundles are covered as well.
    if (AssetBundleLoader::IsUsing)
        AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
}

}  // namespace Corvane
