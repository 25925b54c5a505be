// Arbitrary bytes imported by the content build as a glTF model (text form, or binary when they
// begin like a .glb), both as a plain mesh and as an object with its meshes, materials and
// textures. A model that cannot be read fails with a build error naming it, never a crash or an
// out-of-bounds read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "corvane/pack/detail/gltf.h"
#include "corvane/pack/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    try {
        Corvane::Pack::detail::GltfToMeshJson(bytes, binary, "Prefabs/fuzz.gltf");
    } catch (const Corvane::Pack::PackError&) {
    }
    try {
        Corvane::Pack::detail::GltfToObject(bytes, binary, "Prefabs/fuzz.gltf", "Prefabs/fuzz",
                                            ".prefab");
    } catch (const Corvane::Pack::PackError&) {
    }
    return 0;
}
