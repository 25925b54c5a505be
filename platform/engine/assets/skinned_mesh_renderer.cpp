/*
 * Deforms a shared mesh by its bones, blending up to four bone matrices per vertex. UpdateMatrices
 * has to run before Skin, which reads only the stored matrices; BakeMesh and CurrentMesh both keep
 * that order. BakeMesh fills the caller's mesh, while CurrentMesh keeps a mesh of its own and
 * remembers which source and version it was made from.
 */
#include "platform/engine/assets/skinned_mesh_renderer.h"

namespace Engine {

bool SkinnedMeshRenderer::UpdateMatrices() {
    const Mesh& mesh = *sharedMesh;
    Transform* self = transform();
    const Matrix4x4 toLocal = self ? self->worldToLocalMatrix() : Matrix4x4(1);
    // The bind poses set the number of matrices. A new count is a change in itself, so entries
    // just added by the resize are not compared.
    bool changed = _matrices.size() != mesh.bindposes.size();
    _matrices.resize(mesh.bindposes.size());
    for (std::size_t i = 0; i < mesh.bindposes.size(); ++i) {
        Matrix4x4 m(1);
        if (i < bones.size() && bones[i])
            m = toLocal * bones[i]->localToWorldMatrix() * mesh.bindposes[i];
        if (!changed && m != _matrices[i]) changed = true;
        _matrices[i] = m;
    }
    return changed;
}

void SkinnedMeshRenderer::Skin(Mesh& out) const {
    const Mesh& mesh = *sharedMesh;
    const std::size_t n = mesh.vertices.size();
    const bool withNormals = mesh.normals.size() == n;
    out.vertices.resize(n);
    out.normals.resize(withNormals ? n : 0);
    const int boneCount = static_cast<int>(_matrices.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Vector4 v(mesh.vertices[i], 1);
        if (i >= mesh.boneWeights.size()) {
            out.vertices[i] = mesh.vertices[i];
            if (withNormals) out.normals[i] = mesh.normals[i];
            continue;
        }
        const BoneWeight& w = mesh.boneWeights[i];
        Matrix4x4 m(0);
        float total = 0;
        for (int k = 0; k < 4; ++k) {
            const int b = w.boneIndex[static_cast<std::size_t>(k)];
            const float weight = w.weight[static_cast<std::size_t>(k)];
            if (weight == 0 || b < 0 || b >= boneCount) continue;
            m += _matrices[static_cast<std::size_t>(b)] * weight;
            total += weight;
        }
        // Skipped bones leave a gap in the sum, so it is rescaled: weights 0.5 and 0.25 total
        // 0.75, and the matrix is multiplied by 1/0.75. With no usable weight the vertex stays in
        // place.
        if (total <= 0)
            m = Matrix4x4(1);
        else if (total != 1)
            m *= 1 / total;
        out.vertices[i] = Vector3(m * v);
        if (withNormals) {
            Vector3 nrm = glm::mat3(m) * mesh.normals[i];
            const float len = glm::length(nrm);
            out.normals[i] = len > 0 ? nrm / len : mesh.normals[i];
        }
    }
    out.uv = mesh.uv;
    out.triangles = mesh.triangles;
    out.bounds = mesh.bounds;
    out.MarkModified();
}

bool SkinnedMeshRenderer::BakeMesh(Mesh& out) {
    if (!sharedMesh) return false;
    UpdateMatrices();
    Skin(out);
    out.RecalculateBounds();
    return true;
}

Mesh* SkinnedMeshRenderer::CurrentMesh() {
    if (!sharedMesh) return nullptr;
    const bool sameMesh =
        _skinned && _skinnedFrom == sharedMesh.get() && _skinnedVersion == sharedMesh->version();
    // UpdateMatrices stands first so that it runs for a new mesh too; with the operands swapped,
    // Skin would use the previous mesh's matrices.
    if (!UpdateMatrices() && sameMesh) return _skinned.get();
    if (!_skinned) _skinned = std::make_shared<Mesh>(sharedMesh->name() + " (skinned)");
    Skin(*_skinned);
    _skinnedFrom = sharedMesh.get();
    _skinnedVersion = sharedMesh->version();
    return _skinned.get();
}

}  // namespace Engine
