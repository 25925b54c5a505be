#pragma once
// Navigation data as an engine asset: one built navigation tile in data-local space, the bounds
// of the sources it was built from and the pose that places it in the world. Building and
// querying live in platform/nav; this type only holds the result, so bundles can carry it.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/math.h"

namespace Engine {

/// Built navigation-mesh data. Empty data (no tile) is valid and answers every query with
/// nothing.
class NavMeshData : public Object {
public:
    explicit NavMeshData(std::string name = "NavMeshData") : Object(std::move(name)) {}

    /// Where the data lies in the world (its local space is translated, then rotated, by these).
    Vector3 position{0, 0, 0};
    Quaternion rotation{1, 0, 0, 0};
    /// The bounds, in data-local space, of the sources the data was last built from.
    Bounds sourceBounds;

    /// The built tile (the navigation library's own tile format); empty before the first build.
    const std::vector<std::uint8_t>& tile() const { return _tile; }
    /// Replaces the tile and the source bounds (main thread).
    void SetTile(std::vector<std::uint8_t> tile, const Bounds& bounds);
    /// Changes with every `SetTile`, so query structures know when to rebuild.
    std::uint64_t version() const { return _version; }

    /// A new data object with the same tile, bounds and pose.
    std::shared_ptr<NavMeshData> Clone() const;

    /// The payload of the bundle asset type `NavMeshData`, and its reader (false, with `error`
    /// set, for a malformed payload or a damaged tile: "tile 0 is damaged (...)").
    std::vector<std::uint8_t> Serialize() const;
    [[nodiscard]] bool Deserialize(const std::uint8_t* data, std::size_t size, std::string& error);

    /// Checks a tile against the navigation library's own layout: empty when it is sound, else
    /// what is wrong. Set by the navigation system (platform/nav); `Deserialize` refuses a tile
    /// it faults. Without it, a tile is checked when it is first added or queried.
    static inline std::string (*tileCheck)(const std::vector<std::uint8_t>& tile) = nullptr;

    /// Query structures of the navigation system for this data (set by platform/nav).
    std::shared_ptr<void> runtime;
    std::uint64_t runtimeVersion = 0;

private:
    std::vector<std::uint8_t> _tile;
    std::uint64_t _version = 1;
};

}  // namespace Engine
