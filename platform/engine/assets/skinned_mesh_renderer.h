#pragma once
// A mesh deformed by bones. Registered as "SkinnedMeshRenderer" with the fields "sharedMesh",
// "material", "bones" and "rootBone". The renderer draws it like a `MeshRenderer` whose mesh is
// `sharedMesh` skinned by the bones' current world matrices, in the renderer's own space.

#include <memory>
#include <vector>

#include "platform/engine/assets/renderers.h"
#include "platform/engine/transform.h"

namespace Engine {

class SkinnedMeshRenderer : public MeshRenderer {
public:
    /// The mesh with its bone weights and bind poses (shared by every renderer of the part).
    Ref<Mesh> sharedMesh;
    /// The transforms the mesh's bone indices name. An empty entry leaves the vertices it
    /// moves where the bind pose has them.
    std::vector<Ref<Transform>> bones;
    /// The top of the skeleton that moves this mesh.
    Ref<Transform> rootBone;

    /// Skins `sharedMesh` by the bones as they are now into `out` (vertices and normals in this
    /// renderer's space, uv and triangles copied). False, leaving `out` alone, without a mesh.
    bool BakeMesh(Mesh& out);
    /// The skinned mesh for drawing: skinned again only when `sharedMesh` or a bone matrix
    /// changed since the last call. None without a mesh.
    Mesh* CurrentMesh();

private:
    // Fills `_matrices` (one per bone); true when they differ from the last skinning's.
    bool UpdateMatrices();
    // Checks the bones' parents against the table of the last frame (when the hierarchy changed
    // since), made again when one moved.
    void UpdateSkeleton();
    // Matrix of bone `i` from its space into the renderer's, each bone's computed once per
    // skinning from its parent bone's.
    const Matrix4x4& World(std::size_t i);
    // The renderer's world-to-local matrix, computed once per skinning when a bone needs it.
    const Matrix4x4& ToLocal();
    // Skins into `out`; with `topology` the uv, triangles and bounds are copied as well.
    void Skin(Mesh& out, bool topology = true) const;
    struct BoneLink {
        const Transform* bone;
        const Transform* parent;
        int parentBone;  // index of the parent in `bones`, or -1 when it is none of them
    };
    std::vector<BoneLink> _skeleton;
    std::uint64_t _skeletonVersion = 0;
    Matrix4x4* _world = nullptr;  // the thread's buffers, during `UpdateMatrices`
    unsigned char* _worldDone = nullptr;
    std::vector<Matrix4x4> _matrices;
    Matrix4x4 _toLocal{1};
    bool _toLocalDone = false;
    std::shared_ptr<Mesh> _skinned;
    const Mesh* _skinnedFrom = nullptr;
    std::uint64_t _skinnedVersion = 0;
};

}  // namespace Engine
