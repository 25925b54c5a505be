#pragma once
// Content bundles: a named set of assets in the engine's bundle format (bundle_format.h,
// docs/content.md). A bundle is opened from a file at a byte offset or from bytes in memory.
// Opening reads only the header and the asset table; an asset's payload is read with a
// positioned read when the asset is first loaded, so a data file holding many bundles is never
// read whole. Asset paths are looked up without regard to ASCII letter case.
//
// Malformed input (wrong magic, truncated data, lengths past the end, bad payloads) never
// crashes: the operation gives none and logs an error that names the bundle.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/animation.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/bundle_format.h"
#include "platform/engine/async_operation.h"
#include "platform/engine/object.h"

namespace Engine {

class AssetBundle;
class NavMeshData;

namespace detail {
struct BundleState;
}

/// The asynchronous open of a bundle; `assetBundle()` is set once it is done.
class AssetBundleCreateRequest : public AsyncOperation {
public:
    /// The opened bundle, or none (also while not done).
    Ref<AssetBundle> assetBundle() const { return _bundle; }

private:
    friend class AssetBundle;
    Ref<AssetBundle> _bundle;
};

/// The asynchronous load of one asset; `asset()` is set once it is done.
class AssetBundleRequest : public AsyncOperation {
public:
    /// The loaded asset, or none (also while not done).
    Ref<Object> asset() const { return _asset; }

private:
    friend class AssetBundle;
    Ref<Object> _asset;
};

/// Maps an asset class to the table type it loads from; `Object` accepts any type.
template <class T>
struct AssetTypeOf;

/// One open content bundle. Its `name()` is the bundle name from its header.
class AssetBundle final : public Object {
public:
    /// Opens the bundle that starts at byte `offset` of the file `path` (`crc` is accepted for
    /// the call's shape and not checked). None plus a logged error when it cannot be read.
    static Ref<AssetBundle> LoadFromFile(const std::string& path, std::uint64_t offset = 0,
                                         std::uint32_t crc = 0);
    /// Opens the bundle from bytes in memory (the bytes may continue past the bundle's end).
    static Ref<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes);
    /// As `LoadFromFile`, reading on a worker thread; the request completes on the main thread
    /// in the completion phase of a frame (at once when no player runs).
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path,
                                                                       std::uint64_t offset = 0,
                                                                       std::uint32_t crc = 0);
    /// As `LoadFromMemory`, parsing on a worker thread.
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(
        std::vector<std::uint8_t> bytes);
    /// Every bundle that is open now, in the order they were opened.
    static std::vector<Ref<AssetBundle>> GetAllLoadedAssetBundles();

    ~AssetBundle() override;

    /// Whether the bundle has an asset at `path` (any letter case).
    bool Contains(std::string_view path) const;
    /// Paths of all assets, as stored, in table order.
    std::vector<std::string> GetAllAssetNames() const;
    /// Names of the scenes of this bundle (the file names of its scene assets without folder
    /// and extension), which `SceneManager` can load while the bundle is open.
    std::vector<std::string> GetAllScenePaths() const;

    /// Loads the asset at `path` as a `T`; none when there is no such asset, when it is of
    /// another type or when its payload is malformed (logged). A second load of the same asset
    /// returns the same object while it lives.
    template <class T>
    Ref<T> LoadAsset(std::string_view path) {
        return RefCast<T>(LoadAssetOfType(path, AssetTypeOf<T>::kind));
    }
    /// Loads the asset on a worker thread (read and decode there, object creation on the main
    /// thread); the request completes in the completion phase of a frame.
    template <class T>
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view path) {
        return LoadAssetAsyncOfType(path, AssetTypeOf<T>::kind);
    }

    /// Closes the bundle. With `unloadAllLoadedObjects` every asset loaded from it is destroyed;
    /// without, those assets stay usable. The bundle itself reads as destroyed afterwards.
    void Unload(bool unloadAllLoadedObjects);
    /// Drops the assets loaded from this bundle that nothing but the bundle references any more,
    /// with the sprites and textures they were made of; a later load reads them again. Returns
    /// how many loaded assets were dropped. `UnusedAssets::Unload` calls it on every open bundle.
    int ReleaseUnreferencedAssets();

    /// What a load asks for: one asset type, or any (`kAny`).
    struct Kind {
        AssetType type;
        bool any;
    };
    Ref<Object> LoadAssetOfType(std::string_view path, Kind kind);
    std::shared_ptr<AssetBundleRequest> LoadAssetAsyncOfType(std::string_view path, Kind kind);

    /// Only for the engine's own implementation files.
    explicit AssetBundle(std::shared_ptr<detail::BundleState> state);

private:
    void DestroyNow() override;
    void Register();

    std::shared_ptr<detail::BundleState> _state;
    std::vector<std::shared_ptr<Object>> _loaded;  // by table index
    std::vector<std::shared_ptr<Object>> _owned;   // sub-objects (a sprite's texture, ...)
    int _sceneSource = -1;
    bool _unloaded = false;
};

template <>
struct AssetTypeOf<Object> {
    static constexpr AssetBundle::Kind kind{AssetType::Text, true};
};
template <>
struct AssetTypeOf<TextAsset> {
    static constexpr AssetBundle::Kind kind{AssetType::Text, false};
};
template <>
struct AssetTypeOf<Texture2D> {
    static constexpr AssetBundle::Kind kind{AssetType::Texture, false};
};
template <>
struct AssetTypeOf<Sprite> {
    static constexpr AssetBundle::Kind kind{AssetType::Sprite, false};
};
template <>
struct AssetTypeOf<SpriteAtlas> {
    static constexpr AssetBundle::Kind kind{AssetType::SpriteAtlas, false};
};
template <>
struct AssetTypeOf<AudioClip> {
    static constexpr AssetBundle::Kind kind{AssetType::AudioClip, false};
};
template <>
struct AssetTypeOf<ObjectTemplate> {
    static constexpr AssetBundle::Kind kind{AssetType::Template, false};
};
template <>
struct AssetTypeOf<Material> {
    static constexpr AssetBundle::Kind kind{AssetType::Material, false};
};
template <>
struct AssetTypeOf<Mesh> {
    static constexpr AssetBundle::Kind kind{AssetType::Mesh, false};
};
template <>
struct AssetTypeOf<AssetBundleManifest> {
    static constexpr AssetBundle::Kind kind{AssetType::Manifest, false};
};
template <>
struct AssetTypeOf<NavMeshData> {
    static constexpr AssetBundle::Kind kind{AssetType::NavMeshData, false};
};
template <>
struct AssetTypeOf<RuntimeAnimatorController> {
    static constexpr AssetBundle::Kind kind{AssetType::AnimatorController, false};
};
template <>
struct AssetTypeOf<AnimatorController> {
    static constexpr AssetBundle::Kind kind{AssetType::AnimatorController, false};
};
template <>
struct AssetTypeOf<AnimatorOverrideController> {
    static constexpr AssetBundle::Kind kind{AssetType::AnimatorController, false};
};

}  // namespace Engine
