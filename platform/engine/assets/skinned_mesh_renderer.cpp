#include "platform/engine/assets/skinned_mesh_renderer.h"

#include <unordered_map>

namespace Engine {

void SkinnedMeshRenderer::UpdateSkeleton() {
    bool same = _skeleton.size() == bones.size();
    for (std::size_t i = 0; same && i < bones.size(); ++i) {
        const Transform* bone = bones[i].get();
        same =
            _skeleton[i].bone == bone && _skeleton[i].parent == (bone ? bone->parent() : nullptr);
    }
    if (same) return;
    std::unordered_map<const Transform*, int> index;
    for (std::size_t i = bones.size(); i-- > 0;)
        if (bones[i].get()) index[bones[i].get()] = static_cast<int>(i);
    _skeleton.resize(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const Transform* bone = bones[i].get();
        const Transform* parent = bone ? bone->parent() : nullptr;
        auto it = parent ? index.find(parent) : index.end();
        _skeleton[i] = {bone, parent, it == index.end() ? -1 : it->second};
    }
}

const Matrix4x4& SkinnedMeshRenderer::World(std::size_t i) {
    if (!_worldDone[i]) {
        // As `localToWorldMatrix` has it, with the parent bone's product reused.
        const Transform& t = *bones[i];
        const Matrix4x4 local = Math::TRS(t.localPosition(), t.localRotation(), t.localScale());
        const int parentBone = _skeleton[i].parentBone;
        if (parentBone >= 0)
            _world[i] = World(static_cast<std::size_t>(parentBone)) * local;
        else
            _world[i] = t.parent() ? t.parent()->localToWorldMatrix() * local : local;
        _worldDone[i] = 1;
    }
    return _world[i];
}

bool SkinnedMeshRenderer::UpdateMatrices() {
    const Mesh& mesh = *sharedMesh;
    Transform* self = transform();
    const Matrix4x4 toLocal = self ? self->worldToLocalMatrix() : Matrix4x4(1);
    UpdateSkeleton();
    _world.resize(bones.size());
    _worldDone.assign(bones.size(), 0);
    bool changed = _matrices.size() != mesh.bindposes.size();
    _matrices.resize(mesh.bindposes.size());
    for (std::size_t i = 0; i < mesh.bindposes.size(); ++i) {
        Matrix4x4 m(1);
        if (i < bones.size() && bones[i]) m = toLocal * World(i) * mesh.bindposes[i];
        if (!changed && m != _matrices[i]) changed = true;
        _matrices[i] = m;
    }
    return changed;
}

void SkinnedMeshRenderer::Skin(Mesh& out, bool topology) const {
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
    if (topology) {
        out.uv = mesh.uv;
        out.triangles = mesh.triangles;
        out.bounds = mesh.bounds;
    }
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
    if (!UpdateMatrices() && sameMesh) return _skinned.get();
    if (!_skinned) _skinned = std::make_shared<Mesh>(sharedMesh->name() + " (skinned)");
    Skin(*_skinned, !sameMesh);  // the same mesh: its uv and triangles are there already
    _skinnedFrom = sharedMesh.get();
    _skinnedVersion = sharedMesh->version();
    return _skinned.get();
}

}  // namespace Engine
