#pragma once
// The bundle loader: the single owner of the content bundles on the device. It knows the two
// content folders, reads the bundle manifest to learn every bundle name and its dependencies,
// resolves a requested name to the nearest registered bundle by cutting trailing path segments,
// loads a bundle with its dependencies (synchronously, or with a callback at the end of the
// frame), and unloads bundles. Bundles come from the packed collections (`AssetCollection`),
// from the synchronous source `AssetExtra`, from the asynchronous `AssetDownloader`, or from
// loose bundle files in the download folder (`LoadFromFile`).
//
// Main thread only. Information lines are written only while `DebugLog` is on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/bundles/asset_collection.h"
#include "corvane/foundation/chief.h"
#include "corvane/foundation/map.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/player.h"

namespace Corvane::Core {

/// A loaded content bundle, or none.
using Bundle = Engine::Ref<Engine::AssetBundle>;

/// One known bundle.
struct AssetItem {
    /// The loaded bundle; none while not loaded.
    Bundle bundle;
    /// The dependency list; none until fetched from the manifest or set by `SetDependencies`.
    std::optional<std::vector<std::string>> dependencies;
    /// Game-clock time of the latest request that touched this bundle.
    float t = 0;
    /// Never unloaded by a prefix unload.
    bool important = false;
};

/// An asynchronous source of `T` by name, filled in by the scripts.
template <class T>
class IDownloader {
public:
    virtual ~IDownloader() = default;
    /// Obtains `uri` and calls `callback` with it, or with none, later.
    virtual void Append(const std::string& uri, std::function<void(T)> callback) = 0;
};

class AssetBundleLoader {
public:
    /// The single loader, created on first use with the installed content folder and the
    /// persistent data folder of `Engine::Application`.
    static AssetBundleLoader* Instance();
    /// Drops the single loader (its bundles are not unloaded); the next `Instance` makes a new
    /// one. For hosts that restart and for tests.
    static void ResetInstance();

    /// Content bundles are in use (set by the update controller before start-up).
    static inline bool IsUsing = false;
    /// The platform name; also the exact name of the manifest bundle.
    static inline std::string Platform;
    /// The content version in force.
    static inline std::string Version;
    /// Game-clock time of the latest load request.
    static inline float LoadTime = 0;
    /// Writes the loader's information lines when on.
    static inline bool DebugLog = false;

    /// The installed content folder.
    static std::string Dir();
    static void SetDir(const std::string& dir);
    /// The download folder.
    static std::string DownloadDir();
    static void SetDownloadDir(const std::string& dir);

    /// Runs `callback(value)` through `Chief::Invoke` at the end of the current frame, posted to
    /// the running player. Without a running player there is no frame
    /// to wait for and the callback runs at once.
    template <class T>
    static void DelayCall(std::function<void(T)> callback, T value) {
        if (auto* player = Engine::Player::Current()) {
            player->PostEndOfFrame([callback = std::move(callback), value = std::move(value)] {
                Chief::Invoke(callback, value);
            });
        } else {
            Chief::Invoke(callback, value);
        }
    }

    /// `downloadDir` when true, `dir` when false.
    std::string GetPath(bool isDownload) const;
    /// The full path of a content file: in the download folder if it is there, else in the
    /// installed folder, else none. A name that is absolute or climbs out of the folders with
    /// ".." gives none (and an error line).
    std::optional<std::string> SearchFile(const std::string& filename) const;
    /// Reads the describe files of `files` (a new collection), then the manifest, then runs
    /// `onLoaded`. Completes inside the call; when the manifest cannot be read, `onLoaded` does
    /// not run and `startupError` says why.
    void Startup(const std::vector<std::string>& files, const std::function<void()>& onLoaded);
    /// Reads the manifest out of the bundle named `Platform` and rebuilds the known bundles from
    /// it. Fails with `Engine::NullReferenceError` when the bundle or its manifest is missing;
    /// for a missing bundle the message names the manifest bundles the content does hold.
    Engine::Ref<Engine::AssetBundleManifest> LoadAssetBundleManifest();
    /// Sets the dependency list and the important flag of `bundleName`, creating its item.
    void SetDependencies(const std::string& bundleName,
                         std::optional<std::vector<std::string>> dependencies, bool important);
    /// The registered name that `bundleName` resolves to (lower case, trailing segments cut),
    /// or none.
    std::optional<std::string> GetName(const std::string& bundleName) const;
    /// The item stored under exactly `bundleName`, or null.
    std::shared_ptr<AssetItem> GetAsset(const std::string& bundleName) const;
    /// The dependency list of `bundleName`, fetched from the manifest on first need.
    std::optional<std::vector<std::string>> GetDependencies(const std::string& bundleName);
    /// One bundle from the packed collections or `AssetExtra`; the known bundles are not touched.
    Bundle LoadAssetBundle(const std::string& bundleName);
    /// Loads the bundle that `bundleName` resolves to, its dependencies first.
    Bundle Load(const std::string& bundleName);
    /// Loads asynchronously; `callback` gets the bundle (or none) at the end of the frame, or
    /// when the downloader delivers.
    void LoadAsync(const std::string& bundleName, std::function<void(Bundle)> callback);
    /// The second half of `LoadAsync`, once the dependencies are under way.
    void LoadAsyncStart(const std::string& name, const std::shared_ptr<AssetItem>& item,
                        std::function<void(Bundle)> callback);
    /// Reports the data file of the packed bundle that `bundleName` resolves to as damaged
    /// (`DamagedFiles`): for a reader that found an asset's bytes wrong after the bundle opened
    /// (a signature that does not verify). Nothing for a name that is not packed.
    void ReportDamaged(const std::string& bundleName) const;
    /// Loads a loose bundle file of the download folder (plain or scrambled).
    Bundle LoadFromFile(const std::string& bundleName, const std::string& filename);
    /// Unloads the bundle that `bundleName` resolves to; 1 when one was unloaded, else 0.
    int UnLoad(const std::string& bundleName, bool unloadAllLoadedObjects);
    /// Without a prefix: unloads every loaded bundle. With one: unloads the loaded bundles whose
    /// names start with it, that are not important and were last used at or before `limit`.
    /// Returns how many were unloaded.
    int UnLoadAll(const std::optional<std::string>& prefix, bool unloadAllLoadedObjects,
                  float limit);

    /// The asynchronous bundle source, or null.
    std::shared_ptr<IDownloader<Bundle>> AssetDownloader;
    /// The synchronous bundle source for names that are not packed, or empty.
    std::function<Bundle(const std::string&)> AssetExtra;

    /// The manifest read by the latest start-up, or none.
    Engine::Ref<Engine::AssetBundleManifest> manifest;
    /// Why the latest start-up could not read the manifest; empty after a good start-up.
    std::string startupError;
    /// Every known bundle by name (exact keys).
    Collections::StringMap<std::shared_ptr<AssetItem>> assets;
    /// The packed collections of the latest start-up, or null.
    std::shared_ptr<AssetCollection> assetCollection;

private:
    // Why the manifest bundle named `Platform` is missing, naming the ones the content holds.
    std::string MissingManifestReason() const;
    AssetBundleLoader();
    void Info(const std::string& line) const;

    std::string _dir;
    std::string _downloadDir;
};

}  // namespace Corvane::Core
