#include "corvane/loader/loader_bindings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/foundation/file_util.h"
#include "corvane/loader/atlas.h"
#include "corvane/loader/loader.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/navigation_data.h"
#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "platform/script/delegates.h"
#include "platform/script/engine_bindings.h"
#include "platform/script/errors.h"
#include "platform/script/value_types.h"

namespace Corvane {

namespace {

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
class ScriptDownloader final : public Core::IDownloader<Core::Bundle> {
public:
    using Fn = std::function<void(std::string, std::function<void(Core::Bundle)>)>;
    explicit ScriptDownloader(Fn fn) : _fn(std::move(fn)) {}
    const Fn& function() const { return _fn; }
    void Append(const std::string& uri, std::function<void(Core::Bundle)> callback) override {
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
    std::function<Core::Bundle(std::string)> source;
    Core::Bundle operator()(const std::string& name) const {
        try {
            return source(name);
        } catch (const Script::DomainReleasedError&) {
            return {};
        }
    }
};

using ExtraFn = std::function<Core::Bundle(std::string)>;
using DownloaderFn = ScriptDownloader::Fn;

void SetAssetExtra(const std::optional<ExtraFn>& source) {
    auto* loader = Core::AssetBundleLoader::Instance();
    if (source && *source)
        loader->AssetExtra = ScriptExtra{*source};
    else
        loader->AssetExtra = nullptr;
}

// What the scripts read back: their own function, or a function calling the host's source.
ExtraFn GetAssetExtra() {
    const auto& extra = Core::AssetBundleLoader::Instance()->AssetExtra;
    if (!extra) return {};
    if (const auto* own = extra.target<ScriptExtra>()) return own->source;
    return [extra](std::string name) { return extra(name); };
}

void SetAssetDownloader(const std::optional<DownloaderFn>& source) {
    Core::AssetBundleLoader::Instance()->AssetDownloader =
        source && *source ? std::make_shared<ScriptDownloader>(*source) : nullptr;
}

DownloaderFn GetAssetDownloader() {
    auto downloader = Core::AssetBundleLoader::Instance()->AssetDownloader;
    if (!downloader) return {};
    if (auto own = std::dynamic_pointer_cast<ScriptDownloader>(downloader)) return own->function();
    return [downloader](std::string uri, std::function<void(Core::Bundle)> deliver) {
        downloader->Append(uri, std::move(deliver));
    };
}

// A content folder set by the scripts: it must lie in the application's own folders (its
// persistent data folder or its installed content folder), like every file access of theirs.
std::string ContentFolder(const std::string& dir) {
    for (const std::string& root :
         {Engine::Application::persistentDataPath(), Engine::Application::streamingAssetsPath()}) {
        if (!root.empty() && Utils::FileSystem::IsInside(root, dir, true)) return dir;
    }
    throw Engine::ArgumentError(
        "scripts set content folders only inside the application's folders: " + dir);
}

}  // namespace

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
    using Core::AssetBundleLoader;
    using Core::Bundle;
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

    Script::Bind<Atlas>(domain, "Corvane.Atlas")
        .Static("Parser", &Atlas::Parser)
        .Static("GetName", &Atlas::GetName)
        .Static("GetSprite",
                [](const std::string& name,
                   std::optional<std::function<void(Ref<Engine::Sprite>)>> action) {
                    Atlas::GetSprite(name, action ? *action : nullptr);
                })
        // Which image names the UI loader takes from atlases; nil puts the default back.
        .StaticProperty(
            "IsAtlas", [] { return std::function<bool(std::string)>(Atlas::IsAtlas); },
            [](std::optional<std::function<bool(std::string)>> predicate) {
                if (!predicate || !*predicate) {
                    Atlas::IsAtlas = &Atlas::IsIconName;
                    return;
                }
                Atlas::IsAtlas = [fn = *predicate](const std::string& name) {
                    try {
                        return fn(name);
                    } catch (const Script::DomainReleasedError&) {
                        return Atlas::IsIconName(name);
                    }
                };
            });
}

}  // namespace Corvane
