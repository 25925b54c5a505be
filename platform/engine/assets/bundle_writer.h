#pragma once
// Writes bundles in the engine's format (bundle_format.h) and the payload forms of the asset
// types that carry a description next to an image. Used by the content build and by tests.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/bundle_format.h"
#include "platform/engine/math.h"

namespace Engine {

/// Collects assets and writes one bundle.
class BundleWriter {
public:
    /// A writer for the bundle `bundleName`; fails with `ArgumentError` when the name is empty
    /// or longer than `BundleFormat::kMaxNameLength` bytes.
    explicit BundleWriter(std::string bundleName);

    /// Adds an asset. Fails with `ArgumentError` for an empty or too long path or for a path
    /// that an earlier asset already has in any letter case.
    void Add(std::string path, AssetType type, std::vector<std::uint8_t> payload,
             std::uint8_t flags = 0);
    /// Adds an asset whose payload is `prefix` followed by the `fileSize` bytes of the file
    /// `file`, which are read only while the bundle is written. Fails as `Add`.
    void AddFile(std::string path, AssetType type, std::vector<std::uint8_t> prefix,
                 std::string file, std::uint64_t fileSize, std::uint8_t flags = 0);
    const std::string& bundleName() const { return _name; }
    std::size_t assetCount() const { return _entries.size(); }

    /// Length of the whole bundle in bytes.
    std::uint64_t size() const;
    /// Receives the bytes of a bundle, piece by piece.
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    /// Writes the whole bundle to `sink` in order, reading the files of `AddFile` assets in
    /// blocks. Fails with `IOError` when such a file cannot be read or no longer has its size.
    void WriteTo(const Sink& sink) const;
    /// The whole bundle: header, name, table (in the order assets were added), payloads.
    std::vector<std::uint8_t> ToBytes() const;

private:
    struct Entry {
        std::string path;
        AssetType type;
        std::uint8_t flags;
        std::vector<std::uint8_t> payload;
        std::string file;  // read after `payload`, when not empty
        std::uint64_t fileSize = 0;
    };
    std::vector<std::uint8_t> HeaderAndTable() const;
    std::string _name;
    std::vector<Entry> _entries;
};

/// Payload encoders of the asset types with a description (docs/content.md).
namespace AssetPayload {

/// One sprite of an atlas page: name, rect and pivot in pixels of the page.
struct SpriteInfo {
    std::string name;
    Rect rect;
    Vector2 pivot;
};

/// A sprite payload: `rect` and `pivot` in pixels of `image` (PNG or JPEG bytes).
std::vector<std::uint8_t> Sprite(Rect rect, Vector2 pivot, std::span<const std::uint8_t> image);
/// A sprite-atlas page payload: the tag, its sprites and the page image (PNG or JPEG bytes).
std::vector<std::uint8_t> SpriteAtlas(const std::string& tag,
                                      const std::vector<SpriteInfo>& sprites,
                                      std::span<const std::uint8_t> pageImage);
/// A manifest payload: every bundle with its complete dependency list.
std::vector<std::uint8_t> Manifest(const std::vector<AssetBundleManifest::Entry>& entries);

}  // namespace AssetPayload

}  // namespace Engine
