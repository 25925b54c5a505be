// Skinned meshes and controller assets: skinning by the bones' current matrices, and skinned
// meshes, controllers and override controllers read out of a real bundle.

#include <gtest/gtest.h>

#include "platform/engine/animator.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/assets/skinned_mesh_renderer.h"
#include "platform/engine/engine.h"

using namespace Engine;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Three vertices on the x axis: the first follows bone 0, the second half bone 0 and half
// bone 1, the third bone 1. Both bind poses sit at the origin.
std::shared_ptr<Mesh> Strip() {
    auto mesh = std::make_shared<Mesh>("strip");
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    mesh->normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    mesh->triangles = {0, 1, 2};
    mesh->boneWeights = {{{0, 0, 0, 0}, {1, 0, 0, 0}},
                         {{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}},
                         {{1, 0, 0, 0}, {1, 0, 0, 0}}};
    mesh->bindposes = {Matrix4x4(1), Matrix4x4(1)};
    return mesh;
}

TEST(SkinnedMeshRenderer, SkinsByTheBonesInTheRenderersSpace) {
    Player player;
    auto body = GameObject::Create("body");
    body->transform()->SetPosition({10, 0, 0});
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    b->transform()->SetPosition({0, 2, 0});  // bone 1 lifted by 2
    auto r = body->AddComponent<SkinnedMeshRenderer>();
    r->sharedMesh = Strip();
    r->bones = {RefTo(a->transform()), RefTo(b->transform())};

    Mesh* skinned = r->CurrentMesh();
    ASSERT_TRUE(skinned);
    // Renderer at x = 10: the bones at the world origin are at −10 in its space.
    EXPECT_TRUE(Math::Approximately(skinned->vertices[0], {-10, 0, 0}));
    EXPECT_TRUE(Math::Approximately(skinned->vertices[1], {-9, 1, 0}));
    EXPECT_TRUE(Math::Approximately(skinned->vertices[2], {-8, 2, 0}));
    const auto version = skinned->version();
    EXPECT_EQ(r->CurrentMesh()->version(), version);  // nothing moved: not skinned again

    // Turning bone 1 turns its normals too; an empty bone leaves its vertices in bind pose.
    b->transform()->SetRotation(Math::Euler(0, 0, 90));
    skinned = r->CurrentMesh();
    EXPECT_NE(skinned->version(), version);
    EXPECT_TRUE(Math::Approximately(skinned->normals[2], {-1, 0, 0}));
    r->bones[1] = nullptr;
    body->transform()->SetPosition({0, 0, 0});
    skinned = r->CurrentMesh();
    EXPECT_TRUE(Math::Approximately(skinned->vertices[2], {2, 0, 0}));
    EXPECT_TRUE(Math::Approximately(skinned->vertices[1], {1, 0, 0}));

    Mesh baked("baked");
    EXPECT_TRUE(r->BakeMesh(baked));
    EXPECT_EQ(baked.vertices, skinned->vertices);
    EXPECT_EQ(baked.triangles, (std::vector<int>{0, 1, 2}));
}

// A skeleton below the renderer's own object (a character's shape): the skinned mesh does not
// move with the object, since it is drawn in the object's space.
TEST(SkinnedMeshRenderer, ASkeletonBelowTheRendererSkinsInItsSpace) {
    Player player;
    auto body = GameObject::Create("body");
    body->transform()->SetPosition({10, 0, 0});
    body->transform()->SetRotation(Math::Euler(0, 90, 0));
    body->transform()->SetLocalScale({2, 2, 2});
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    a->transform()->SetParent(body->transform(), false);
    a->transform()->SetLocalPosition({0, 1, 0});
    b->transform()->SetParent(a->transform(), false);
    b->transform()->SetLocalRotation(Math::Euler(0, 0, 90));
    auto r = body->AddComponent<SkinnedMeshRenderer>();
    r->sharedMesh = Strip();
    r->bones = {RefTo(a->transform()), RefTo(b->transform())};
    Mesh* skinned = r->CurrentMesh();
    ASSERT_TRUE(skinned);
    EXPECT_TRUE(Math::Approximately(skinned->vertices[0], {0, 1, 0}));
    EXPECT_TRUE(Math::Approximately(skinned->vertices[2], {0, 3, 0}));  // turned up by b
    EXPECT_TRUE(Math::Approximately(skinned->normals[2], {-1, 0, 0}));
}

// Bones whose parents change after the first skinning: each vertex still follows its bone's
// world matrix as it is now (the table of parent bones is made again), also through a parent
// that is no bone.
TEST(SkinnedMeshRenderer, ReparentedBonesSkinByTheirNewParents) {
    Player player;
    auto body = GameObject::Create("body");
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    auto joint = GameObject::Create("joint");
    a->transform()->SetPosition({0, 1, 0});
    b->transform()->SetLocalPosition({0, 2, 0});
    joint->transform()->SetLocalPosition({5, 0, 0});
    auto r = body->AddComponent<SkinnedMeshRenderer>();
    r->sharedMesh = Strip();
    r->bones = {RefTo(a->transform()), RefTo(b->transform())};
    auto expect = [&](const char* step) {
        SCOPED_TRACE(step);
        Mesh* skinned = r->CurrentMesh();
        ASSERT_TRUE(skinned);
        const Vector3 byB = b->transform()->TransformPoint({2, 0, 0});
        EXPECT_TRUE(Math::Approximately(skinned->vertices[2], byB));
        const Vector3 half = 0.5f * (a->transform()->TransformPoint({1, 0, 0}) +
                                     b->transform()->TransformPoint({1, 0, 0}));
        EXPECT_TRUE(Math::Approximately(skinned->vertices[1], half));
    };
    b->transform()->SetParent(a->transform(), false);
    expect("b under a");
    a->transform()->SetLocalRotation(Math::Euler(0, 0, 90));
    expect("a turned");
    joint->transform()->SetParent(a->transform(), false);
    b->transform()->SetParent(joint->transform(), false);
    expect("b under a joint that is no bone");
    b->transform()->SetParent(nullptr, false);
    a->transform()->SetParent(b->transform(), false);
    expect("a under b");
    b->transform()->SetParent(nullptr, false);
    expect("apart");
}

TEST(SkinnedMeshRenderer, SkinnedMeshesAndControllersLoadFromBundles) {
    Player player;
    BundleWriter w("app/hero");
    w.Add("Assets/App/Models/strip.mesh", AssetType::Mesh, Bytes(R"({
        "vertices": [0,0,0, 1,0,0, 2,0,0], "triangles": [0,1,2],
        "boneIndices": [0,0,0,0, 0,1,0,0, 1,0,0,0],
        "boneWeights": [1,0,0,0, 0.5,0.5,0,0, 1,0,0,0],
        "bindposes": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1,  1,0,0,0, 0,1,0,0, 0,0,1,0, -2,0,0,1]})"));
    w.Add("Assets/App/Models/bad.mesh", AssetType::Mesh, Bytes(R"({
        "vertices": [0,0,0], "boneIndices": [3,0,0,0], "boneWeights": [1,0,0,0],
        "bindposes": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]})"));
    w.Add("Assets/App/Models/hero.controller", AssetType::AnimatorController, Bytes(R"({
        "clips": [{"name": "run", "length": 2}],
        "layers": [{"states": [{"name": "run", "clip": "run"}]}]})"));
    w.Add("Assets/App/Models/knight.controller", AssetType::AnimatorController, Bytes(R"({
        "controller": {"asset": "Assets/App/Models/hero.controller"},
        "clips": [{"name": "slash", "length": 0.5}], "overrides": {"run": "slash"}})"));
    w.Add("Assets/App/Models/orphan.controller", AssetType::AnimatorController, Bytes(R"({
        "controller": {"asset": "Assets/App/Models/none.controller"}})"));
    auto bundle = AssetBundle::LoadFromMemory(w.ToBytes());
    ASSERT_TRUE(bundle);

    auto mesh = bundle->LoadAsset<Mesh>("Assets/App/Models/strip.mesh");
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->boneWeights.size(), 3u);
    EXPECT_EQ(mesh->boneWeights[1].boneIndex[1], 1);
    EXPECT_FLOAT_EQ(mesh->boneWeights[1].weight[1], 0.5f);
    EXPECT_FLOAT_EQ(mesh->bindposes[1][3][0], -2);                        // column by column
    EXPECT_FALSE(bundle->LoadAsset<Mesh>("Assets/App/Models/bad.mesh"));  // bone 3 of 1

    auto knight =
        bundle->LoadAsset<AnimatorOverrideController>("Assets/App/Models/knight.controller");
    ASSERT_TRUE(knight);
    ASSERT_EQ(knight->animationClips().size(), 1u);
    EXPECT_EQ(knight->animationClips()[0]->name(), "slash");
    EXPECT_EQ(RefCast<AnimatorController>(
                  bundle->LoadAsset<RuntimeAnimatorController>("Assets/App/Models/hero.controller"))
                  ->layers.size(),
              1u);
    EXPECT_FALSE(
        bundle->LoadAsset<RuntimeAnimatorController>("Assets/App/Models/orphan.controller"));
}

}  // namespace
