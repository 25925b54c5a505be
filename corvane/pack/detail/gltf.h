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

/// Sides of the largest image a model may carry (wider or taller images are refused).
inline constexpr int kMaxModelImageSide = 8192;

/// The assets of a model: an object template with the default scene's nodes as transforms
/// (bones included), each keeping its place in the hierarchy and its local transform; a mesh
/// filter and mesh renderer per rigid mesh node (one child object per further material of its
/// mesh), a skinned renderer per skinned mesh node; the meshes, one material per glTF material
/// used, one texture per image and colour space the materials use, and a controller with one
/// looping state per animation.
struct GltfObject {
    /// Content path (next to the model) and JSON text of each asset, templates' references
    /// written as content paths.
    struct Asset {
        std::string contentPath;
        std::string json;
    };
    /// An image of the model as it was stored (PNG or JPEG); `linear` when a material reads it
    /// as data (metallic-roughness, normal, occlusion) rather than colour.
    struct Texture {
        std::string contentPath;
        std::vector<std::uint8_t> bytes;
        bool linear = false;
    };
    Asset objectTemplate;
    std::vector<Asset> meshes;
    std::vector<Asset> materials;
    std::vector<Texture> textures;
    /// Empty `contentPath` when the model has no animations.
    Asset controller;
};

/// The object of the model in `bytes`, or none when it has no scene. `stem` is the model's
/// content path without its extension ("Prefabs/hero" for "Prefabs/hero.glb"); the assets are
/// named after it ("Prefabs/hero.prefab", "Prefabs/hero_Body.mesh", "Prefabs/hero.controller").
/// Fails with `PackError` naming `shown` like `GltfToMeshJson`, and for a material, texture or
/// image that names what is not there or an image larger than `kMaxModelImageSide` a side.
std::optional<GltfObject> GltfToObject(const std::vector<std::uint8_t>& bytes, bool binary,
                                       const std::string& shown, const std::string& stem,
                                       const std::string& templateExtension);

}  // namespace Corvane::Pack::detail
