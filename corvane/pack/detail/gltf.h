#pragma once
// glTF 2.0 models (.gltf with embedded buffers, or .glb) turned into the bundle's mesh asset.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Corvane::Pack::detail {

/// The mesh JSON of the bundle format for the model in `bytes`: every triangle primitive of the
/// default scene's nodes, placed by the node transforms and turned into the engine's left-handed
/// frame (z mirrored, winding reversed, texture rows from the bottom). Fails with `PackError`
/// naming `shown` for a model that cannot be read, has no triangles, or refers to files outside
/// itself.
std::string GltfToMeshJson(const std::vector<std::uint8_t>& bytes, bool binary,
                           const std::string& shown);

/// The assets of a skinned model: an object template with the default scene's nodes as
/// transforms (bones included) and a skinned renderer per skinned mesh node, the skinned meshes,
/// one material per glTF material used, and a controller with one looping state per animation.
struct GltfCharacter {
    /// Content path (next to the model) and JSON text of each asset, templates' references
    /// written as content paths.
    struct Asset {
        std::string contentPath;
        std::string json;
    };
    Asset objectTemplate;
    std::vector<Asset> meshes;
    std::vector<Asset> materials;
    /// Empty `contentPath` when the model has no animations.
    Asset controller;
};

/// The character of the model in `bytes`, or none when it has no skins. `stem` is the model's
/// content path without its extension ("Prefabs/hero" for "Prefabs/hero.glb"); the assets are
/// named after it ("Prefabs/hero.prefab", "Prefabs/hero_Body.mesh", "Prefabs/hero.controller").
/// Fails with `PackError` naming `shown` like `GltfToMeshJson`.
std::optional<GltfCharacter> GltfToCharacter(const std::vector<std::uint8_t>& bytes, bool binary,
                                             const std::string& shown, const std::string& stem,
                                             const std::string& templateExtension);

}  // namespace Corvane::Pack::detail
