// Character animation per frame: N characters (25, 100, 400) of 60 bones, each with an animator
// playing a clip that turns every bone and a skinned mesh of 1,000 vertices (two bones each),
// through the frame loop (sampling by bone path) and the skinning of every renderer, next to a
// plain loop doing the same arithmetic on arrays (keys interpolated by bone index, world matrices
// parent first, each times its bind pose, the same vertices skinned). Both sides keep every
// character's skinned vertices and normals until the next frame, as drawing needs them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/animator.h"
#include "platform/engine/assets/skinned_mesh_renderer.h"
#include "platform/engine/engine.h"
#include "support/pair.h"

namespace {

constexpr int kBones = 60;
constexpr int kVertices = 1000;
constexpr float kDt = 1.0f / 60;

// Bone b's parent: bone 0 is the root, the others form six chains of about ten below it.
int ParentOf(int b) {
    // Bones 1 to 6 hang from the root and each later one from the bone six before it, as in 1, 7,
    // 13 up to 55. A parent's index is always lower than its child's; the constructor and Plain
    // both rely on that to go through the bones in one pass.
    return b == 0 ? -1 : (b <= 6 ? 0 : b - 6);
}

// Key times of a one-second clip. Plain has the half-second spacing and the length of one second
// written into its arithmetic, so they must change together.
const std::vector<float> kTimes = {0, 0.5f, 1};

// The first angle grows by 10 per key and the second depends on the bone alone: key 2 of bone 9
// gets 20 and 2.
Engine::Quaternion KeyRotation(int bone, int key) {
    return Engine::Math::Euler(10.0f * static_cast<float>(key), static_cast<float>(bone % 7), 0);
}

std::shared_ptr<Engine::AnimatorController> Controller(const std::vector<std::string>& paths) {
    auto clip = std::make_shared<Engine::AnimationClip>("turn");
    for (int b = 0; b < kBones; ++b) {
        Engine::AnimationClip::Binding binding;
        // Curves are bound by path, not index, so paths must be in bone order for each to get its
        // own bone's keys.
        binding.path = paths[static_cast<std::size_t>(b)];
        binding.rotation.times = kTimes;
        for (int k = 0; k < 3; ++k)
            binding.rotation.values.push_back(KeyRotation(b, k));
        clip->bindings.push_back(std::move(binding));
    }
    auto controller = std::make_shared<Engine::AnimatorController>("character");
    controller->layers.push_back({"Base", {{"turn", clip, 1, true}}, "turn", {}});
    return controller;
}

std::shared_ptr<Engine::Mesh> SkinnedMesh() {
    auto mesh = std::make_shared<Engine::Mesh>("body");
    // Lays the vertices out in rows of ten, 0.1 apart; the integer division picks the row. Vertex
    // 37 lies at (7, 0.3, 0).
    for (int v = 0; v < kVertices; ++v) {
        mesh->vertices.push_back(
            {static_cast<float>(v % 10), static_cast<float>(v / 10) * 0.1f, 0});
        mesh->normals.push_back({0, 0, -1});
        Engine::BoneWeight w;
        // Neighbouring bone indices, wrapping at the end: vertex 59 uses bones 59 and 0. The
        // weights add up to 1, and the two unused slots weigh nothing.
        w.boneIndex = {v % kBones, (v + 1) % kBones, 0, 0};
        w.weight = {0.75f, 0.25f, 0, 0};
        mesh->boneWeights.push_back(w);
    }
    // Gives 333 separate triangles; vertex 999 belongs to none, as a triangle starting there would
    // run past the end.
    for (int t = 0; t + 2 < kVertices; t += 3)
        mesh->triangles.insert(mesh->triangles.end(), {t, t + 1, t + 2});
    // Identity matrices, which leave the result unchanged, though Plain still does the
    // multiplication.
    mesh->bindposes.assign(kBones, Engine::Matrix4x4(1));
    return mesh;
}

struct Characters {
    int count;
    // Declared ahead of the object references, so it exists before the constructor body creates
    // objects and is still there while the destructor destroys them.
    Engine::Player player;
    std::shared_ptr<Engine::Mesh> mesh = SkinnedMesh();
    std::vector<Engine::Ref<Engine::GameObject>> roots;
    std::vector<Engine::Ref<Engine::SkinnedMeshRenderer>> renderers;
    std::shared_ptr<Engine::AnimatorController> controller;
    // The plain side's arrays.
    std::vector<Engine::Quaternion> keys;
    // Scratch space for one character at a time: Plain finishes skinning a character before the
    // next overwrites world and skin.
    std::vector<Engine::Matrix4x4> world = std::vector<Engine::Matrix4x4>(kBones);
    std::vector<Engine::Matrix4x4> skin = std::vector<Engine::Matrix4x4>(kBones);
    std::vector<std::vector<Engine::Vector3>> out, normals;  // per character
    float time = 0;

    explicit Characters(int n) : count(n) {
        for (int c = 0; c < count; ++c) {
            auto root = Engine::GameObject::Create("character");
            std::vector<Engine::Transform*> bones;
            std::vector<std::string> paths;
            for (int b = 0; b < kBones; ++b) {
                std::string name = "b";
                name += std::to_string(b);
                auto bone = Engine::GameObject::Create(name);
                const int parent = ParentOf(b);
                // The parent is already in bones because its index is lower. Bone 0 goes directly
                // under the character's root.
                bone->transform()->SetParent(parent < 0 ? root->transform() : bones[parent], false);
                bone->transform()->SetLocalPosition({0, 0.1f, 0});
                bones.push_back(bone->transform());
                // Paths start below the root object, whose own name is left out: bone 13 becomes
                // "b0/b1/b7/b13".
                paths.push_back(parent < 0 ? bone->name() : paths[parent] + "/" + bone->name());
            }
            // Built once from the first character's paths. All characters name their bones alike,
            // so the same bindings fit each of them.
            if (!controller) controller = Controller(paths);
            root->AddComponent<Engine::Animator>()->SetRuntimeAnimatorController(controller);
            auto r = root->AddComponent<Engine::SkinnedMeshRenderer>();
            r->sharedMesh = mesh;
            // Added in index order, since the mesh's bone weights refer to bones by position in
            // this list.
            for (auto* b : bones)
                r->bones.push_back(Engine::RefTo(b));
            renderers.push_back(r);
            roots.push_back(root);
        }
        // One frame runs before anything is measured, which keeps the first frame's work out of
        // the timings.
        player.Step(kDt);
        out.assign(static_cast<std::size_t>(count), std::vector<Engine::Vector3>(kVertices));
        normals = out;
        // Three keys per bone in a row, so key k of bone b sits at b * 3 + k, the index Plain
        // uses.
        for (int b = 0; b < kBones; ++b)
            for (int k = 0; k < 3; ++k)
                keys.push_back(KeyRotation(b, k));
    }
    ~Characters() {
        renderers.clear();
        for (auto& r : roots)
            Engine::Object::DestroyImmediate(r->shared_from_this());
    }

    // The step moves the bones first; asking each renderer for its mesh afterwards gets the
    // vertices skinned to the new pose.
    void Host() {
        player.Step(kDt);
        for (auto& r : renderers)
            benchmark::DoNotOptimize(r->CurrentMesh());
    }

    void Plain() {
        // Wrapping keeps time below 1, so key is at most 1 and key + 1 stays within the three
        // keys.
        time = std::fmod(time + kDt, 1.0f);
        for (int c = 0; c < count; ++c) {
            const int key = time < 0.5f ? 0 : 1;
            // Position between the two keys, from 0 to 1: at time 0.75 key is 1 and f is (0.75 -
            // 0.5) / 0.5 = 0.5.
            const float f = (time - kTimes[static_cast<std::size_t>(key)]) / 0.5f;
            for (int b = 0; b < kBones; ++b) {
                const auto& k0 = keys[static_cast<std::size_t>(b * 3 + key)];
                const auto& k1 = keys[static_cast<std::size_t>(b * 3 + key + 1)];
                const Engine::Matrix4x4 local =
                    Engine::Math::TRS({0, 0.1f, 0}, glm::slerp(k0, k1, f), {1, 1, 1});
                const int parent = ParentOf(b);
                // The parent's matrix already holds this frame's value, as its index is lower.
                world[static_cast<std::size_t>(b)] =
                    parent < 0 ? local : world[static_cast<std::size_t>(parent)] * local;
                skin[static_cast<std::size_t>(b)] = world[static_cast<std::size_t>(b)] *
                                                    mesh->bindposes[static_cast<std::size_t>(b)];
            }
            auto& vertices = out[static_cast<std::size_t>(c)];
            auto& nrm = normals[static_cast<std::size_t>(c)];
            for (int v = 0; v < kVertices; ++v) {
                const auto& w = mesh->boneWeights[static_cast<std::size_t>(v)];
                // Two terms are enough because SkinnedMesh gives the other two slots no weight.
                const Engine::Matrix4x4 m =
                    skin[static_cast<std::size_t>(w.boneIndex[0])] * w.weight[0] +
                    skin[static_cast<std::size_t>(w.boneIndex[1])] * w.weight[1];
                // The fourth component of 1 lets the matrix's translation act on the position;
                // normals go through the 3x3 part only, and are normalised because blending two
                // rotations can shorten them.
                vertices[static_cast<std::size_t>(v)] = Engine::Vector3(
                    m * Engine::Vector4(mesh->vertices[static_cast<std::size_t>(v)], 1));
                nrm[static_cast<std::size_t>(v)] =
                    glm::normalize(glm::mat3(m) * mesh->normals[static_cast<std::size_t>(v)]);
            }
            benchmark::DoNotOptimize(vertices.data());
            benchmark::DoNotOptimize(nrm.data());
        }
    }
};

void Register() {
    BenchSupport::RegisterPair("SampleAndSkin", {25, 100, 400}, [](std::int64_t n) {
        // Both sides work from the same Characters, so they share mesh and sizes. One call covers
        // a whole frame of all n characters: at 25 that is 1,500 bones and 25,000 vertices.
        auto c = std::make_shared<Characters>(static_cast<int>(n));
        return BenchSupport::Sides{BenchSupport::PerCall([c] { c->Host(); }, 0.1),
                                   BenchSupport::PerCall([c] { c->Plain(); }, 0.1)};
    });
}

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::Main(argc, argv, Register);
}
