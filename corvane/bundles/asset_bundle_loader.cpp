#include "corvane/bundles/asset_bundle_loader.h"

#include <algorithm>
#include <filesystem>

#include "corvane/bundles/content_settings.h"
#include "corvane/bundles/damaged_files.h"
#include "corvane/foundation/file_util.h"
#include "corvane/foundation/hash_util.h"
#include "platform/engine/application.h"
#include "platform/engine/errors.h"
#include "platform/engine/log.h"
#include "platform/engine/text.h"
#include "platform/engine/time.h"

namespace Corvane::Core {

namespace {

using Utils::FileUtil;

// Instance and ResetInstance share this one owner. A pointer from Instance must not be kept across
// ResetInstance, which destroys the loader.
std::unique_ptr<AssetBundleLoader>& Slot() {
    static std::unique_ptr<AssetBundleLoader> instance;
    return instance;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    // Avoids a doubled separator: both "content" and "content/" joined with "a" give "content/a".
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// A relative name that stays inside the folder it is joined to: not absolute, no ".." segment.
bool StaysInside(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    std::filesystem::path p(name);
    for (const auto& part : p) {
        // Compares whole path segments, so "a..b/c" passes, while "a/../b" is refused even though
        // it would end up inside.
        if (part == "..") return false;
    }
    return true;
}

// Whether `path` lies inside `dir` once both are normalised lexically.
bool IsInsideFolder(const std::string& path, const std::string& dir) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(dir).lexically_normal();
    fs::path full = fs::path(path).lexically_normal();
    // A folder written with a trailing slash normalises to a path with an empty last segment. That
    // segment is dropped, or no file would match the folder.
    if (!folder.empty() && folder.filename().empty()) folder = folder.parent_path();
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), full.begin(), full.end());
    // The comparison goes segment by segment: for the folder "data", "data/x" is inside,
    // "database/x" is not, and "data" itself is not because nothing follows the folder.
    return f == folder.end() && p != full.end();
}

float Now() {
    return static_cast<float>(Engine::Time::time());
}

int IdOf(const Bundle& b) {
    return b ? b->GetInstanceID() : 0;
}

// The first line of a file's bytes (up to the first line break, without it).
std::string FirstLine(const std::vector<std::uint8_t>& bytes) {
    // Without a line break the search stops at the end, and the whole content counts as the first
    // line.
    auto end = std::find_if(bytes.begin(), bytes.end(),
                            [](std::uint8_t c) { return c == '\n' || c == '\r'; });
    return std::string(bytes.begin(), end);
}

}  // namespace

AssetBundleLoader::AssetBundleLoader()
    : _dir(Engine::Application::streamingAssetsPath()),
      _downloadDir(Engine::Application::persistentDataPath()) {}

AssetBundleLoader* AssetBundleLoader::Instance() {
    auto& slot = Slot();
    if (!slot) slot.reset(new AssetBundleLoader());
    return slot.get();
}

void AssetBundleLoader::ResetInstance() {
    Slot().reset();
}

std::string AssetBundleLoader::Dir() {
    return Instance()->_dir;
}

void AssetBundleLoader::SetDir(const std::string& dir) {
    Instance()->_dir = dir;
}

std::string AssetBundleLoader::DownloadDir() {
    return Instance()->_downloadDir;
}

void AssetBundleLoader::SetDownloadDir(const std::string& dir) {
    Instance()->_downloadDir = dir;
}

void AssetBundleLoader::Info(const std::string& line) const {
    if (DebugLog) Engine::Log::Info(line);
}

std::string AssetBundleLoader::GetPath(bool isDownload) const {
    return isDownload ? _downloadDir : _dir;
}

std::optional<std::string> AssetBundleLoader::SearchFile(const std::string& filename) const {
    if (!StaysInside(filename)) {
        Engine::Log::Error("[AssetBundleLoader] {0} leaves the content folders", filename);
        return std::nullopt;
    }
    // The download folder is tried first, so a downloaded file takes precedence over the installed
    // one of the same name.
    std::string path = Join(_downloadDir, filename);
    if (FileUtil::Exists(path)) return path;
    path = Join(_dir, filename);
    if (FileUtil::Exists(path)) return path;
    return std::nullopt;
}

void AssetBundleLoader::Startup(const std::vector<std::string>& files,
                                const std::function<void()>& onLoaded) {
    // The manifest bundle is itself looked up in this collection, so the describe files have to be
    // read before the callback loads the manifest.
    assetCollection = std::make_shared<AssetCollection>();
    startupError.clear();
    assetCollection->Startup(files, [this, onLoaded] {
        try {
            manifest = LoadAssetBundleManifest();
        } catch (const std::exception& e) {
            // The reason is recorded before the exception travels on, and `onLoaded` is skipped
            // because the rethrow leaves the callback.
            startupError = e.what();
            throw;
        }
        Chief::Invoke(onLoaded);
    });
}

std::string AssetBundleLoader::MissingManifestReason() const {
    // The manifest bundle is the one bundle whose name is no asset path's: naming what the
    // content has tells a platform mismatch apart from content without any manifest.
    std::string found;
    if (assetCollection) {
        for (const auto& describe : assetCollection->files.CopyValues()) {
            for (const auto& item : describe->items()) {
                if (item.key.rfind(ContentSettings::kBundlePrefix, 0) == 0) continue;
                // The separator closes one quotation and opens the next; the outer quotes are
                // added below, so two names read as "a", "b".
                if (!found.empty()) found += "\", \"";
                found += item.key;
            }
        }
    }
    std::string reason = "the content has no manifest bundle \"" + Platform + "\"";
    if (!found.empty())
        reason +=
            " (it was packed for \"" + found + "\"; the installed host settings name the platform)";
    return reason;
}

Engine::Ref<Engine::AssetBundleManifest> AssetBundleLoader::LoadAssetBundleManifest() {
    Info(Engine::Log::Format("[AssetBundleLoader] LoadManifest: {0}", Platform));
    // Uses the raw loader because Load would first resolve the name in the registry, which is only
    // filled from this manifest further down.
    Bundle ab = LoadAssetBundle(Platform);
    if (!ab) throw Engine::NullReferenceError(MissingManifestReason());
    auto loaded =
        ab->LoadAsset<Engine::AssetBundleManifest>(Engine::BundleFormat::kManifestAssetName);
    if (!loaded) {
        // Unloads before failing, so a bundle without a manifest does not stay loaded.
        ab->Unload(false);
        throw Engine::NullReferenceError("the bundle " + Platform + " holds no manifest");
    }
    // The registry starts afresh: use times, important flags and dependency lists set earlier are
    // dropped, so SetDependencies has to be called after this to last.
    assets.Clear();
    auto names = loaded->GetAllAssetBundles();
    for (const auto& name : names)
        assets.Put(name, std::make_shared<AssetItem>());
    // Passing false unloads the bundle but keeps the manifest object taken from it, which is
    // returned and queried later.
    ab->Unload(false);
    Info(Engine::Log::Format("[AssetBundleLoader] Manifest's AssetBundles: {0}", names.size()));
    return loaded;
}

void AssetBundleLoader::SetDependencies(const std::string& bundleName,
                                        std::optional<std::vector<std::string>> dependencies,
                                        bool important) {
    // An existing item is changed in place and keeps its bundle and use time. Passing no list
    // makes GetDependencies ask the manifest again.
    auto item = assets.Get(bundleName);
    if (!item) {
        item = std::make_shared<AssetItem>();
        assets.Put(bundleName, item);
    }
    item->dependencies = std::move(dependencies);
    item->important = important;
}

std::optional<std::string> AssetBundleLoader::GetName(const std::string& bundleName) const {
    std::string s = Engine::Text::Lower(bundleName);
    // With "ui/shop" registered, "UI/Shop/Icon.png" is tried as "ui/shop/icon.png" and then as
    // "ui/shop", which matches. The longest registered name therefore wins.
    for (;;) {
        if (assets.ContainsKey(s)) return s;
        std::size_t slash = s.find_last_of('/');
        // A slash at the very start also ends the search, since cutting there would leave an empty
        // name.
        if (slash == std::string::npos || slash == 0) break;
        s.resize(slash);
    }
    Info(Engine::Log::Format("[AssetBundleLoader] {0} has no name!", bundleName));
    return std::nullopt;
}

std::shared_ptr<AssetItem> AssetBundleLoader::GetAsset(const std::string& bundleName) const {
    return assets.Get(bundleName);
}

std::optional<std::vector<std::string>> AssetBundleLoader::GetDependencies(
    const std::string& bundleName) {
    auto item = GetAsset(bundleName);
    if (!item) return std::nullopt;
    // An empty list counts as known and is not fetched again. While there is no manifest the list
    // stays unset, so a later call can still fill it.
    if (!item->dependencies && manifest)
        item->dependencies = manifest->GetAllDependencies(bundleName);
    return item->dependencies;
}

Bundle AssetBundleLoader::LoadAssetBundle(const std::string& bundleName) {
    Bundle bundle;
    // A packed name is settled here: if its load yields nothing, `AssetExtra` is not asked.
    if (assetCollection && assetCollection->Contains(bundleName)) {
        bundle = assetCollection->Load(bundleName);
    } else if (AssetExtra) {
        bundle = AssetExtra(bundleName);
    }
    Info(Engine::Log::Format("[AssetBundleLoader] {0} -> {1}", bundleName, IdOf(bundle)));
    return bundle;
}

void AssetBundleLoader::ReportDamaged(const std::string& bundleName) const {
    const auto name = GetName(bundleName);
    const AssetDescribe* describe =
        name && assetCollection ? assetCollection->GetDescribe(*name) : nullptr;
    if (describe) DamagedFiles::Report(describe->filename);
}

Bundle AssetBundleLoader::Load(const std::string& bundleName) {
    auto n = GetName(bundleName);
    if (!n) return {};
    auto item = GetAsset(*n);
    LoadTime = Now();
    if (auto deps = GetDependencies(*n)) {
        // Only this list is walked, not the dependencies of each dependency, so it must already
        // contain the indirect ones.
        for (const auto& d : *deps) {
            auto dep = GetAsset(d);
            if (!dep) continue;
            // Stamped even when already loaded, so a shared dependency counts as recently used in
            // a prefix unload.
            dep->t = LoadTime;
            // A dependency that fails to load does not stop the request; its bundle stays empty
            // and the next Load tries it again.
            if (!dep->bundle) dep->bundle = LoadAssetBundle(d);
        }
    }
    if (!item->bundle) item->bundle = LoadAssetBundle(*n);
    item->t = LoadTime;
    return item->bundle;
}

void AssetBundleLoader::LoadAsync(const std::string& bundleName,
                                  std::function<void(Bundle)> callback) {
    auto n = GetName(bundleName);
    if (!n) {
        // Failure is also reported through the delayed path, so the caller handles one kind of
        // callback.
        if (callback) DelayCall<Bundle>(std::move(callback), Bundle());
        return;
    }
    auto item = GetAsset(*n);
    LoadTime = Now();
    std::vector<std::string> loads;
    if (auto deps = GetDependencies(*n)) {
        for (const auto& d : *deps) {
            auto dep = GetAsset(d);
            if (!dep) continue;
            dep->t = LoadTime;
            if (dep->bundle) continue;
            // Packed dependencies are loaded on the spot; only the others are collected for the
            // downloader.
            if (assetCollection && assetCollection->Contains(d)) {
                if (Bundle b = LoadAssetBundle(d)) dep->bundle = b;
            } else {
                loads.push_back(d);
            }
        }
    }
    if (!item->bundle) {
        if (loads.empty() || !AssetDownloader) {
            LoadAsyncStart(*n, item, std::move(callback));
            return;
        }
        // The callbacks share this counter. With three downloads, the first two deliveries only
        // store their bundle and the third starts the main bundle.
        auto counter = std::make_shared<std::size_t>(0);
        const std::size_t total = loads.size();
        std::string name = *n;
        auto downloader = AssetDownloader;
        for (const auto& d : loads) {
            // Captures the loader itself, so it must outlive pending downloads. The dependency is
            // looked up again by name on delivery, because the registry may have been rebuilt
            // meanwhile.
            downloader->Append(d, [this, d, counter, total, name, item, callback](Bundle b) {
                LoadTime = Now();
                *counter += 1;
                if (auto dep = GetAsset(d)) {
                    dep->t = LoadTime;
                    // An empty delivery has still been counted above, so one failed dependency
                    // does not hold up the main bundle.
                    if (b) dep->bundle = b;
                }
                if (*counter == total) LoadAsyncStart(name, item, callback);
            });
        }
        return;
    }
    item->t = LoadTime;
    if (callback) DelayCall<Bundle>(std::move(callback), item->bundle);
}

void AssetBundleLoader::LoadAsyncStart(const std::string& name,
                                       const std::shared_ptr<AssetItem>& item,
                                       std::function<void(Bundle)> callback) {
    item->t = LoadTime;
    if (!item->bundle) {
        if (assetCollection && assetCollection->Contains(name)) {
            if (Bundle b = LoadAssetBundle(name)) item->bundle = b;
        } else if (AssetDownloader) {
            // Holds the item rather than its name, so the result reaches the item of the original
            // request. The callback runs directly on delivery, without the end-of-frame delay used
            // on the other paths.
            AssetDownloader->Append(name, [item, callback](Bundle b) {
                LoadTime = Now();
                item->t = LoadTime;
                if (b) item->bundle = b;
                if (callback) callback(b);
            });
            return;
        } else {
            Info(Engine::Log::Format("[AssetBundleLoader] {0} -> 0", name));
            if (callback) DelayCall<Bundle>(std::move(callback), Bundle());
            return;
        }
    }
    if (callback) DelayCall<Bundle>(std::move(callback), item->bundle);
}

Bundle AssetBundleLoader::LoadFromFile(const std::string& bundleName, const std::string& filename) {
    LoadTime = Now();
    // Looks for the exact name, without the lower-casing and segment cutting of GetName.
    auto p = GetAsset(bundleName);
    if (p && p->bundle) {
        p->t = LoadTime;
        return p->bundle;
    }
    if (filename.empty()) return {};
    // A name that already begins with the download folder is taken as a full path; otherwise it is
    // joined to that folder. The check below then applies to both forms.
    const bool absolute = filename.rfind(_downloadDir, 0) == 0 && !_downloadDir.empty();
    std::string full = absolute ? filename : Join(_downloadDir, filename);
    // Loose bundle files live in the download folder; a name that climbs out of it is refused.
    if (!IsInsideFolder(full, _downloadDir)) {
        Engine::Log::Error("[AssetBundleLoader] {0} lies outside the download folder", filename);
        return {};
    }
    if (!FileUtil::Exists(full)) return {};
    // Read through the file slots, so a replaced reader serves loose bundles too.
    std::vector<std::uint8_t> bytes = FileUtil::ReadAllBytes(full);
    const std::string line = FirstLine(bytes);
    const bool scrambled = !line.empty() && line.find('*') != std::string::npos;
    // A first line containing "*" serves as the XOR key, and the body starts after it and one
    // break character: a 5-character line skips 6 bytes. Otherwise the header length follows from
    // the bundle name, so "ui/shop" skips 8 bytes.
    const std::size_t skip = scrambled ? line.size() + 1 : bundleName.size() + 1;
    std::vector<std::uint8_t> body;
    // A file no longer than its header leaves the body empty instead of reading past the end.
    if (bytes.size() > skip)
        body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
    bytes = {};
    if (scrambled) Utils::HashUtil::XOR(body, std::vector<std::uint8_t>(line.begin(), line.end()));
    Bundle bundle = Engine::AssetBundle::LoadFromMemory(std::move(body));
    Info(Engine::Log::Format("[AssetBundleLoader] {0} -> {1}", bundleName, IdOf(bundle)));
    if (!bundle) return {};
    // A new name is registered only after a successful load, so a failed attempt leaves no item
    // behind.
    if (!p) {
        p = std::make_shared<AssetItem>();
        assets.Put(bundleName, p);
    }
    p->bundle = bundle;
    p->t = LoadTime;
    return bundle;
}

int AssetBundleLoader::UnLoad(const std::string& bundleName, bool unloadAllLoadedObjects) {
    auto n = GetName(bundleName);
    if (!n) return 0;
    auto item = GetAsset(*n);
    if (!item || !item->bundle) return 0;
    item->bundle->Unload(unloadAllLoadedObjects);
    // The item stays registered with its dependency list, so a later Load can bring the bundle
    // back. Its dependencies are not unloaded along with it.
    item->bundle = Bundle();
    return 1;
}

int AssetBundleLoader::UnLoadAll(const std::optional<std::string>& prefix,
                                 bool unloadAllLoadedObjects, float limit) {
    int count = 0;
    for (auto& [name, item] : assets) {
        if (!item || !item->bundle) continue;
        if (prefix) {
            // With a limit of 12, a bundle last used at 12 is unloaded and one used at 12.5 stays.
            // These tests apply only when a prefix is given; without one, important bundles go
            // too.
            if (name.rfind(*prefix, 0) != 0 || item->important || item->t > limit) continue;
        }
        item->bundle->Unload(unloadAllLoadedObjects);
        item->bundle = Bundle();
        ++count;
    }
    return count;
}

}  // namespace Corvane::Core
