#include "app/host_bindings.h"

#include "app/callback_bindings.h"
#include "app/file_util_bindings.h"
#include "app/json_bindings.h"
#include "app/register.h"
#include "app/skeleton_bindings.h"
#include "app/tween_bindings.h"
#include "app/ui_bindings.h"

#include "corvane/bridge/bridge_bindings.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/external/database_bindings.h"
#include "corvane/external/gui_bindings.h"
#include "corvane/external/i18n_bindings.h"
#include "corvane/foundation/file_util.h"
#include "corvane/foundation/map_bindings.h"
#include "corvane/loader/atlas.h"
#include "corvane/loader/loader.h"
#include "corvane/net/network_bindings.h"
#include "corvane/render/audio_display_bindings.h"
#include "corvane/render/render_bindings.h"
#include "corvane/render/world_bindings.h"
#include "corvane/support/anims_bindings.h"
#include "corvane/support/asset_loader.h"
#include "corvane/support/audio_player_bindings.h"
#include "corvane/support/behavior_tree.h"
#include "corvane/support/behavior_tree_bindings.h"
#include "corvane/support/display_bindings.h"
#include "corvane/support/gesture_bindings.h"
#include "corvane/support/relay_bindings.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/navigation_data.h"
#include "platform/script/bind.h"
#include "platform/script/delegates.h"
#include "platform/script/engine_bindings.h"
#include "platform/script/errors.h"
#include "platform/script/physics_bindings.h"
#include "platform/script/value_types.h"

using Corvane::Support::AssetLoaderAction;
using Corvane::Support::AssetType;
CORVANE_SCRIPT_ENUMERATION(AssetType, "Corvane.Support.AssetType",
                           {"Template", AssetType::Template}, {"Audio", AssetType::Audio},
                           {"Sprite", AssetType::Sprite})
CORVANE_SCRIPT_ENUMERATION(AssetLoaderAction, "Corvane.Support.AssetLoaderAction",
                           {"Instantiate", AssetLoaderAction::Instantiate},
                           {"Replace", AssetLoaderAction::Replace},
                           {"Union", AssetLoaderAction::Union},
                           {"Assign", AssetLoaderAction::Assign})

namespace App {

namespace {

using Corvane::Loader;
using Corvane::LoaderContext;
using Engine::Ref;

// The asset class a script names with a class table, as the loader facade's kind.
Corvane::AssetKind KindOf(const Script::TypeArg& type) {
    if (type.Is<Engine::TextAsset>()) return Corvane::AssetKind::Of<Engine::TextAsset>();
    if (type.Is<Engine::Texture2D>()) return Corvane::AssetKind::Of<Engine::Texture2D>();
    if (type.Is<Engine::Sprite>()) return Corvane::AssetKind::Of<Engine::Sprite>();
    if (type.Is<Engine::SpriteAtlas>()) return Corvane::AssetKind::Of<Engine::SpriteAtlas>();
    if (type.Is<Engine::AudioClip>()) return Corvane::AssetKind::Of<Engine::AudioClip>();
    if (type.Is<Engine::ObjectTemplate>()) return Corvane::AssetKind::Of<Engine::ObjectTemplate>();
    if (type.Is<Engine::Material>()) return Corvane::AssetKind::Of<Engine::Material>();
    if (type.Is<Engine::Mesh>()) return Corvane::AssetKind::Of<Engine::Mesh>();
    if (type.Is<Engine::NavMeshData>()) return Corvane::AssetKind::Of<Engine::NavMeshData>();
    if (type.Is<Engine::AnimatorOverrideController>())
        return Corvane::AssetKind::Of<Engine::AnimatorOverrideController>();
    if (type.Is<Engine::RuntimeAnimatorController>())
        return Corvane::AssetKind::Of<Engine::RuntimeAnimatorController>();
    if (type.Is<Engine::Object>()) return Corvane::AssetKind::Of<Engine::Object>();
    throw Engine::ArgumentError(type.name() + " is not an asset type the loader can load");
}

// A downloader written by the scripts as a function (uri, deliver). Once their domain is
// released it delivers none at once.
class ScriptDownloader final : public Corvane::Core::IDownloader<Corvane::Core::Bundle> {
public:
    using Fn = std::function<void(std::string, std::function<void(Corvane::Core::Bundle)>)>;
    explicit ScriptDownloader(Fn fn) : _fn(std::move(fn)) {}
    const Fn& function() const { return _fn; }
    void Append(const std::string& uri,
                std::function<void(Corvane::Core::Bundle)> callback) override {
        try {
            _fn(uri, callback);
        } catch (const Script::DomainReleasedError&) {
            if (callback) callback({});
        }
    }

private:
    Fn _fn;
};

using ContextCallback = std::function<void(Ref<LoaderContext>)>;

// A completion callback set by the scripts, kept so that reading `completed` gives it back.
struct ScriptCompletion {
    ContextCallback callback;
    void operator()(const std::shared_ptr<LoaderContext>& context) const {
        callback(Ref<LoaderContext>(context));
    }
};

// The bundle loader's synchronous source set by the scripts; none once their domain is gone.
struct ScriptExtra {
    std::function<Corvane::Core::Bundle(std::string)> source;
    Corvane::Core::Bundle operator()(const std::string& name) const {
        try {
            return source(name);
        } catch (const Script::DomainReleasedError&) {
            return {};
        }
    }
};

using ExtraFn = std::function<Corvane::Core::Bundle(std::string)>;
using DownloaderFn = ScriptDownloader::Fn;

void SetAssetExtra(const std::optional<ExtraFn>& source) {
    auto* loader = Corvane::Core::AssetBundleLoader::Instance();
    if (source && *source)
        loader->AssetExtra = ScriptExtra{*source};
    else
        loader->AssetExtra = nullptr;
}

// What the scripts read back: their own function, or a function calling the host's source.
ExtraFn GetAssetExtra() {
    const auto& extra = Corvane::Core::AssetBundleLoader::Instance()->AssetExtra;
    if (!extra) return {};
    if (const auto* own = extra.target<ScriptExtra>()) return own->source;
    return [extra](std::string name) { return extra(name); };
}

void SetAssetDownloader(const std::optional<DownloaderFn>& source) {
    Corvane::Core::AssetBundleLoader::Instance()->AssetDownloader =
        source && *source ? std::make_shared<ScriptDownloader>(*source) : nullptr;
}

DownloaderFn GetAssetDownloader() {
    auto downloader = Corvane::Core::AssetBundleLoader::Instance()->AssetDownloader;
    if (!downloader) return {};
    if (auto own = std::dynamic_pointer_cast<ScriptDownloader>(downloader)) return own->function();
    return [downloader](std::string uri, std::function<void(Corvane::Core::Bundle)> deliver) {
        downloader->Append(uri, std::move(deliver));
    };
}

// A content folder set by the scripts: it must lie in the application's own folders (its
// persistent data folder or its installed content folder), like every file access of theirs.
std::string ContentFolder(const std::string& dir) {
    for (const std::string& root :
         {Engine::Application::persistentDataPath(), Engine::Application::streamingAssetsPath()}) {
        if (!root.empty() && Corvane::Utils::FileSystem::IsInside(root, dir, true)) return dir;
    }
    throw Engine::ArgumentError(
        "scripts set content folders only inside the application's folders: " + dir);
}

void BindLoader(Script::Domain& domain) {
    domain.Delegates().RegisterMethod<Ref<LoaderContext>>();
    domain.Delegates().RegisterMethod<Ref<Engine::Object>>();

    Script::Bind<LoaderContext>(domain, "Corvane.LoaderContext")
        .Field("uri", &LoaderContext::uri)
        .Field("status", &LoaderContext::status)
        .Field("result", &LoaderContext::result)
        .Property(
            "completed",
            [](const LoaderContext& c) -> ContextCallback {
                if (!c.completed) return {};
                if (const auto* own = c.completed.target<ScriptCompletion>()) return own->callback;
                return [completed = c.completed](Ref<LoaderContext> context) {
                    completed(context.shared());
                };
            },
            [](LoaderContext& c, std::optional<ContextCallback> callback) {
                if (!callback || !*callback) {
                    c.completed = nullptr;
                    return;
                }
                c.completed = ScriptCompletion{*callback};
            });

    Script::Bind<Loader>(domain, "Corvane.Loader")
        .Extends<Engine::Behaviour>()
        .Field("intervalOfUnloadBundle", &Loader::intervalOfUnloadBundle)
        .Field("intervalOfUnloadAssets", &Loader::intervalOfUnloadAssets)
        .Field("cacheTime", &Loader::cacheTime)
        .Field("useGC", &Loader::useGC)
        .StaticField("AssetBundlePrefix", &Loader::AssetBundlePrefix)
        .StaticField("AssetRoot", &Loader::AssetRoot)
        .StaticField("PathOfArts", &Loader::PathOfArts)
        .StaticField("PathOfAtlas", &Loader::PathOfAtlas)
        .StaticField("PathOfAudio", &Loader::PathOfAudio)
        .StaticField("PathOfText", &Loader::PathOfText)
        .StaticField("PathOfTemplate", &Loader::PathOfTemplate)
        .StaticField("WebCache", &Loader::WebCache)
        .StaticField("syncInAssetbunle", &Loader::syncInAssetbunle)
        .Static("Init", &Loader::Init)
        .Static("LoadDependencies", &Loader::LoadDependencies)
        .Static("LoadText", &Loader::LoadText)
        .Static("LoadBinary", &Loader::LoadBinary)
        .Static("LoadAssetAsync",
                [](Script::TypeArg type, const std::string& uri) {
                    return Ref<LoaderContext>(Loader::LoadAssetAsync(uri, KindOf(type)));
                })
        .Static("LoadAsset",
                [](Script::TypeArg type, const std::string& uri) {
                    return Loader::LoadAsset(uri, KindOf(type));
                })
        // The uncached load: synchronous without `asyncAction`, else none at once and the asset
        // (or nil) to `asyncAction` later.
        .Static("Load",
                [](Script::TypeArg type, const std::string& path,
                   std::optional<std::string> assetBundleName,
                   std::optional<std::function<void(Ref<Engine::Object>)>> asyncAction) {
                    Loader::AssetCallback action;
                    if (asyncAction && *asyncAction) action = *asyncAction;
                    return Loader::Load(path, assetBundleName, KindOf(type), action);
                })
        .Static("LoadGUI",
                [](const std::string& name, std::optional<std::function<void()>> done) {
                    Loader::LoadGUI(name, done ? *done : std::function<void()>());
                })
        .Static("LoadSceneAsync",
                [](const std::string& scene, std::optional<int> mode) {
                    return Ref<LoaderContext>(Loader::LoadSceneAsync(
                        scene, mode.value_or(0) == 0 ? Engine::LoadSceneMode::Single
                                                     : Engine::LoadSceneMode::Additive));
                })
        .Static("LoadTexture2D",
                [](const std::vector<std::uint8_t>& bytes) { return Loader::LoadTexture2D(bytes); })
        .Static("LoadFromWeb",
                [](const std::string& uri, std::function<void(std::string)> success,
                   std::optional<std::function<void(std::string)>> fail) {
                    return Loader::LoadFromWeb(
                        uri, [success](const std::string& path) { success(path); },
                        [fail](const std::string& error) {
                            if (fail && *fail) (*fail)(error);
                        });
                })
        .Static("LoadTexture2DFromWeb",
                [](const std::string& uri, std::function<void(Ref<Engine::Texture2D>)> success,
                   std::optional<std::function<void(std::string)>> fail) {
                    Loader::LoadTexture2DFromWeb(uri, std::move(success),
                                                 [fail](const std::string& error) {
                                                     if (fail && *fail) (*fail)(error);
                                                 });
                })
        .Static("Release",
                [](Ref<LoaderContext> context) {
                    if (!context.IsNull()) Loader::Release(context.shared());
                })
        .Static("Free", &Loader::Free)
        .Static("ClearCache", &Loader::ClearCache)
        .Static("GetPlatform", &Loader::GetPlatform)
        .Static("GC", [] {
            if (auto loader = Loader::Instance()) loader->GC();
        });

    // The bundle loader's two sources for bundles that are not packed. A source set by the
    // scripts gives none once their domain is released.
    using Corvane::Core::AssetBundleLoader;
    using Corvane::Core::Bundle;
    domain.Delegates().RegisterFunction<Bundle, std::string>();
    domain.Delegates().RegisterMethod<std::string, std::function<void(Bundle)>>();
    Script::Bind<AssetBundleLoader>(domain, "Corvane.Core.AssetBundleLoader")
        .Static("Load",
                [](const std::string& name) { return AssetBundleLoader::Instance()->Load(name); })
        .Static("LoadAsync",
                [](const std::string& name, std::optional<std::function<void(Bundle)>> callback) {
                    AssetBundleLoader::Instance()->LoadAsync(
                        name, callback ? *callback : std::function<void(Bundle)>());
                })
        .Static("UnLoad",
                [](const std::string& name, std::optional<bool> all) {
                    return AssetBundleLoader::Instance()->UnLoad(name, all.value_or(false));
                })
        .Static(
            "GetName",
            [](const std::string& name) { return AssetBundleLoader::Instance()->GetName(name); })
        .StaticField("IsUsing", &AssetBundleLoader::IsUsing)
        .StaticField("Platform", &AssetBundleLoader::Platform)
        .StaticField("Version", &AssetBundleLoader::Version)
        .StaticField("DebugLog", &AssetBundleLoader::DebugLog)
        .StaticProperty("LoadTime", [] { return AssetBundleLoader::LoadTime; })
        .StaticProperty(
            "Dir", &AssetBundleLoader::Dir,
            [](const std::string& dir) { AssetBundleLoader::SetDir(ContentFolder(dir)); })
        .StaticProperty(
            "DownloadDir", &AssetBundleLoader::DownloadDir,
            [](const std::string& dir) { AssetBundleLoader::SetDownloadDir(ContentFolder(dir)); })
        .StaticProperty("AssetExtra", &GetAssetExtra, &SetAssetExtra)
        .StaticProperty("AssetDownloader", &GetAssetDownloader, &SetAssetDownloader)
        .Static("GetPath",
                [](bool isDownload) { return AssetBundleLoader::Instance()->GetPath(isDownload); })
        .Static(
            "SearchFile",
            [](const std::string& name) { return AssetBundleLoader::Instance()->SearchFile(name); })
        .Static("Startup",
                [](std::vector<std::string> files, std::optional<std::function<void()>> done) {
                    AssetBundleLoader::Instance()->Startup(files,
                                                           done ? *done : std::function<void()>());
                })
        .Static("SetDependencies",
                [](const std::string& name, std::optional<std::vector<std::string>> dependencies,
                   std::optional<bool> important) {
                    AssetBundleLoader::Instance()->SetDependencies(name, std::move(dependencies),
                                                                   important.value_or(false));
                })
        .Static("LoadFromFile",
                [](const std::string& name, const std::string& filename) {
                    return AssetBundleLoader::Instance()->LoadFromFile(name, filename);
                })
        .Static("UnLoadAll",
                [](std::optional<std::string> prefix, std::optional<bool> all,
                   std::optional<float> limit) {
                    return AssetBundleLoader::Instance()->UnLoadAll(prefix, all.value_or(false),
                                                                    limit.value_or(0.0f));
                })
        .Static("SetAssetExtra", &SetAssetExtra)
        .Static("SetAssetDownloader", &SetAssetDownloader);

    Script::Bind<Corvane::Atlas>(domain, "Corvane.Atlas")
        .Static("Parser", &Corvane::Atlas::Parser)
        .Static("GetName", &Corvane::Atlas::GetName)
        .Static("GetSprite",
                [](const std::string& name,
                   std::optional<std::function<void(Ref<Engine::Sprite>)>> action) {
                    Corvane::Atlas::GetSprite(name, action ? *action : nullptr);
                })
        // Which image names the UI loader takes from atlases; nil puts the default back.
        .StaticProperty(
            "IsAtlas", [] { return std::function<bool(std::string)>(Corvane::Atlas::IsAtlas); },
            [](std::optional<std::function<bool(std::string)>> predicate) {
                if (!predicate || !*predicate) {
                    Corvane::Atlas::IsAtlas = &Corvane::Atlas::IsIconName;
                    return;
                }
                Corvane::Atlas::IsAtlas = [fn = *predicate](const std::string& name) {
                    try {
                        return fn(name);
                    } catch (const Script::DomainReleasedError&) {
                        return Corvane::Atlas::IsIconName(name);
                    }
                };
            });

    Script::Bind<AssetType>(domain, "Corvane.Support.AssetType");
    Script::Bind<AssetLoaderAction>(domain, "Corvane.Support.AssetLoaderAction");
    Script::Bind<Corvane::Support::AssetLoader>(domain, "Corvane.Support.AssetLoader")
        .Field("uri", &Corvane::Support::AssetLoader::uri)
        .Field("assetType", &Corvane::Support::AssetLoader::assetType)
        .Field("completedAction", &Corvane::Support::AssetLoader::completedAction)
        .Field("onLoaded", &Corvane::Support::AssetLoader::onLoaded)
        .Method("Load", &Corvane::Support::AssetLoader::Load)
        .Method("InstantiateAsync", &Corvane::Support::AssetLoader::InstantiateAsync);
}

}  // namespace

void BindHost(Script::Domain& domain) {
    // Components the scripts may add to scene objects themselves.
    Script::ComponentFactories::Allow<Corvane::Support::BehaviorTree>();
    Script::ComponentFactories::Allow<Corvane::Support::AssetLoader>();
    Script::BindEngine(domain);
    Script::BindAssets(domain);
    Script::BindGraphics(domain);
    Script::BindPhysics(domain);
    Corvane::BindBridge(domain);
    BindLoader(domain);
    Corvane::BindNetwork(domain);
    BindFileUtil(domain);
    BindTweens(domain);
    BindUI(domain);
    BindSkeleton(domain);
    Corvane::External::BindGUI(domain);
    BindCallbackApis(domain);
    Corvane::Support::BindBehaviorTrees(domain);
    Corvane::Support::BindAudioPlayer(domain);
    Corvane::Support::BindSceneRelays(domain);
    Corvane::Support::BindAnims(domain);
    Corvane::Render::BindAudioDisplays(domain);
    Corvane::Support::BindDisplay(domain);
    Corvane::Support::BindGestures(domain);
    Corvane::Render::BindRender(domain);
    Corvane::Render::BindWorld(domain);
    Corvane::External::BindDatabase(domain);
    Corvane::External::BindI18N(domain);
    Corvane::Collections::BindMaps(domain);
}

void BindScriptApi(Script::Domain& domain) {
    // The JSON mapper first: script types are Lua tables, which it fills and reads as they are.
    BindJson(domain);
    Register::Base(domain);
    Register::Comparison(domain);
    Register::Events(domain);
    Register::Tweening(domain);
    Register::Widgets(domain);
    Register::Skeletons(domain);
    BindHost(domain);
}

}  // namespace App
