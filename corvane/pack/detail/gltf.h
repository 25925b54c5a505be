#pragma once
// glTF 2.0 models (.gltf with embedded buffers, or .glb) turned into the bundle's mesh asset.

#include <cstdint>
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

}  // namespace Corvane::Pack::detail
