#include "platform/engine/assets/skinned_mesh_renderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Engine {

namespace {

// Starts loading the first cache lines of an object (its liveness and, for a transform, its
// local pose) before it is read.
void PrefetchObject(const void* object) {
    if (!object) return;
    __builtin_prefetch(static_cast<const char*>(object) + 64);
    __builtin_prefetch(static_cast<const char*>(object) + 128);
}

}  // namespace

void SkinnedMeshRenderer::UpdateSkeleton() {
    // While no transform changed parent the links hold if `bones` names the same transforms; the
    // bones themselves (scattered in memory) are only read when the hierarchy changed.
    const std::uint64_t version = Object::hierarchyVersion();
    const bool sameHierarchy = version == _skeletonVersion;
    _skeletonVersion = version;
    bool same = _skeleton.size() == bones.size();
    for (std::size_t i = 0; same && i < bones.size(); ++i) {
        const Transform* bone = bones[i].get();
        same = _skeleton[i].bone == bone &&
               (sameHierarchy || _skeleton[i].parent == (bone ? bone->parent() : nullptr));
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
        // From the bone's space into the renderer's, with the parent bone's product reused. A
        // skeleton below the renderer's own object (a character's usual shape) needs no world
        // matrices at all.
        const Transform& t = *bones[i];
        const Matrix4x4 local = Math::TRS(t.localPosition(), t.localRotation(), t.localScale());
        const int parentBone = _skeleton[i].parentBone;
        const Transform* parent = t.parent();
        if (parentBone >= 0)
            _world[i] = World(static_cast<std::size_t>(parentBone)) * local;
        else if (parent && parent == transform())
            _world[i] = local;
        else
            _world[i] = (parent ? ToLocal() * parent->localToWorldMatrix() : ToLocal()) * local;
        _worldDone[i] = 1;
    }
    return _world[i];
}

const Matrix4x4& SkinnedMeshRenderer::ToLocal() {
    if (!_toLocalDone) {
        const Transform* self = transform();
        _toLocal = self ? self->worldToLocalMatrix() : Matrix4x4(1);
        _toLocalDone = true;
    }
    return _toLocal;
}

bool SkinnedMeshRenderer::UpdateMatrices() {
    const Mesh& mesh = *sharedMesh;
    UpdateSkeleton();
    _toLocalDone = false;
    // The bones' matrices are needed only while the skinning matrices are made: every renderer
    // of the thread shares one buffer, which stays in the cache from one character to the next.
    thread_local std::vector<Matrix4x4> world;
    thread_local std::vector<unsigned char> worldDone;
    world.resize(bones.size());
    worldDone.assign(bones.size(), 0);
    _world = world.data();
    _worldDone = worldDone.data();
    bool changed = _matrices.size() != mesh.bindposes.size();
    _matrices.resize(mesh.bindposes.size());
    for (std::size_t i = 0; i < mesh.bindposes.size(); ++i) {
        // The bones lie all over the heap: ask for one a few steps ahead while this one is done.
        constexpr std::size_t kAhead = 4;
        if (i + kAhead < bones.size()) PrefetchObject(bones[i + kAhead].get());
        Matrix4x4 m(1);
        if (i < bones.size() && bones[i]) m = World(i) * mesh.bindposes[i];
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
    // Plain pointers: the stores below cannot make the compiler read the vectors again.
    const Vector3* vertices = mesh.vertices.data();
    const Vector3* normals = withNormals ? mesh.normals.data() : nullptr;
    const BoneWeight* weights = mesh.boneWeights.data();
    const Matrix4x4* matrices = _matrices.data();
    Vector3* outVertices = out.vertices.data();
    Vector3* outNormals = withNormals ? out.normals.data() : nullptr;
    const auto boneCount = static_cast<unsigned>(_matrices.size());
    const std::size_t weighted = std::min(n, mesh.boneWeights.size());
    for (std::size_t i = 0; i < weighted; ++i) {
        const BoneWeight& w = weights[i];
        // The weighted sum of the bones' matrices, column by column (bones are affine).
        Vector4 c0(0), c1(0), c2(0), c3(0);
        float total = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto b = static_cast<unsigned>(w.boneIndex[k]);  // negative: out of range
            const float weight = w.weight[k];
            if (weight == 0 || b >= boneCount) continue;
            const Matrix4x4& m = matrices[b];
            c0 += m[0] * weight;
            c1 += m[1] * weight;
            c2 += m[2] * weight;
            c3 += m[3] * weight;
            total += weight;
        }
        if (total <= 0) {
            c0 = Vector4(1, 0, 0, 0);
            c1 = Vector4(0, 1, 0, 0);
            c2 = Vector4(0, 0, 1, 0);
            c3 = Vector4(0, 0, 0, 1);
        } else if (total != 1) {
            const float f = 1 / total;
            c0 *= f;
            c1 *= f;
            c2 *= f;
            c3 *= f;
        }
        const Vector3 v = vertices[i];
        outVertices[i] = Vector3(c0 * v.x + c1 * v.y + c2 * v.z + c3);
        if (normals) {
            const Vector3 nv = normals[i];
            const Vector3 nrm(c0 * nv.x + c1 * nv.y + c2 * nv.z);
            const float len2 = glm::dot(nrm, nrm);
            outNormals[i] = len2 > 0 ? nrm * (1 / std::sqrt(len2)) : nv;
        }
    }
    for (std::size_t i = weighted; i < n; ++i) {
        outVertices[i] = vertices[i];
        if (normals) outNormals[i] = normals[i];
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
