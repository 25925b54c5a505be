// Character assembly on a running player with packed parts: a skinned body that brings the
// skeleton, a hat that grafts bones, a rigid sword, a part without root bone, an override
// template whose slots the parts fill, and the load rules (latest per layer, one `onLoaded`).

#include "corvane/support/anims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/loader/loader.h"
#include "pack/packed_project.h"
#include "platform/engine/assets/skinned_mesh_renderer.h"
#include "platform/engine/engine.h"

namespace {

using namespace Corvane;
using Corvane::Support::Anims;
using Engine::Animator;
using Engine::GameObject;
using Engine::Ref;
using Engine::SkinnedMeshRenderer;
using Engine::Transform;

std::string Part(const std::string& name, const std::string& controller,
                 const std::string& skeleton, const std::string& bones,
                 const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "components": [{"type": "Animator", "fields":
      {"runtimeAnimatorController": {"asset": "Models/)" +
           controller + R"(.controller"}}}],
      "children": [ )" +
           skeleton + R"(,
        {"name": ")" +
           name + R"(Mesh", "components": [{"type": "SkinnedMeshRenderer", "fields": {
          "sharedMesh": {"asset": "Models/strip.mesh"}, "bones": [)" +
           bones + R"(],
          "rootBone": {"ref": "Bip001", "component": "Transform"}}}]} )" +
           extra + "]}";
}

std::string BoneRef(const std::string& path) {
    return R"({"ref": ")" + path + R"(", "component": "Transform"})";
}

std::string Clips(const std::string& names) {
    std::string out = R"({"clips": [)";
    std::string states;
    std::size_t start = 0;
    while (start < names.size()) {
        std::size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        std::string n = names.substr(start, end - start);
        if (start) out += ",", states += ",";
        out += R"({"name": ")" + n + R"(", "length": 1})";
        states += R"({"name": ")" + n + R"(", "clip": ")" + n + R"("})";
        start = end + 1;
    }
    return out + R"(], "parameters": [{"name": "weapon", "type": "Int"}],
      "layers": [{"states": [)" +
           states + "]}]}";
}

const Testing::PackedContent& Content() {
    static Testing::PackedContent content = Testing::PackProject([](const std::filesystem::path&
                                                                        p) {
        Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
        Testing::Put(p / "content/Models/strip.mesh",
                     R"({"vertices": [0,0,0, 1,0,0, 2,0,0], "triangles": [0,1,2],
                             "boneIndices": [0,0,0,0, 1,0,0,0, 2,0,0,0],
                             "boneWeights": [1,0,0,0, 1,0,0,0, 1,0,0,0],
                             "bindposes": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1,
                                           1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1,
                                           1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]})");
        // The template's slots: idle and weapon for layer 0, 2_run for layer 2.
        Testing::Put(p / "content/Models/base.controller", Clips("idle,weapon,2_run"));
        Testing::Put(p / "content/Models/template.controller",
                     R"({"controller": {"asset": "Models/base.controller"}})");
        Testing::Put(p / "content/Models/body.controller", Clips("idle"));
        Testing::Put(p / "content/Models/hat.controller", Clips("run"));
        const std::string skeleton =
            R"({"name": "Bip001", "children": [{"name": "Spine", "children": [{"name": "Head"}]}]})";
        Testing::Put(p / "content/Prefabs/body.prefab",
                     Part("body", "body", skeleton,
                          BoneRef("Bip001") + "," + BoneRef("Bip001/Spine") + "," +
                              BoneRef("Bip001/Spine/Head")));
        // The hat brings Brim (with its child Feather) under Head, and names a bone
        // outside its skeleton that no part brings.
        Testing::Put(
            p / "content/Prefabs/hat.prefab",
            Part("hat", "hat",
                 R"({"name": "Bip001", "children": [{"name": "Spine", "children": [{"name": "Head",
                        "children": [{"name": "Brim", "children": [{"name": "Feather"}]}]}]}]})",
                 BoneRef("Bip001/Spine/Head") + "," + BoneRef("Bip001/Spine/Head/Brim") + "," +
                     BoneRef("Socket"),
                 R"(, {"name": "Socket"})"));
        Testing::Put(p / "content/Prefabs/sword.prefab",
                     R"({"name": "sword", "children": [{"name": "blade"}]})");
        Testing::Put(p / "content/Prefabs/rootless.prefab",
                     R"({"name": "rootless", "children": [{"name": "Root"},
                            {"name": "m", "components": [{"type": "SkinnedMeshRenderer"}]}]})");
    });
    return content;
}

class AnimsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Testing::StartLoaderOn(Content(), download.Path().string()));
        game = GameObject::Create("Game");
        GameObject::DontDestroyOnLoad(game);
        game->AddComponent<Loader>();
        hero = GameObject::Create("hero");
        anims = hero->AddComponent<Anims>();
        anims->source =
            Loader::LoadAsset<Engine::AnimatorOverrideController>("Models/template.controller");
        ASSERT_TRUE(anims->source);
        anims->onLoaded = [this] { ++loadedCalls; };
    }
    void TearDown() override {
        Engine::Object::DestroyImmediate(game.shared());
        Loader::cacheManager.Clear();
        Core::AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
        Core::AssetBundleLoader::ResetInstance();
        Core::AssetBundleLoader::IsUsing = false;
    }
    void Settle() {
        for (int i = 0; i < 100 && anims->IsLoading(); ++i)
            player.Step(1.0f / 60);
        player.Step(1.0f / 60);  // the frame's deferred destruction
    }
    // Names of the live children of `t`, in order.
    static std::vector<std::string> Children(Transform* t) {
        std::vector<std::string> out;
        for (int i = 0; i < t->childCount(); ++i)
            if (!t->GetChild(i)->IsDestroyed()) out.push_back(t->GetChild(i)->name());
        return out;
    }
    Ref<SkinnedMeshRenderer> Renderer(const std::string& name) {
        Transform* t = hero->transform()->Find(name);
        return t ? t->gameObject()->GetComponent<SkinnedMeshRenderer>() : nullptr;
    }

    Testing::TempFolder download;
    Engine::Player player;
    Ref<GameObject> game, hero;
    Ref<Anims> anims;
    int loadedCalls = 0;
};

TEST_F(AnimsTest, PartsShareOneSkeletonGraftedByBoneName) {
    anims->LoadAsync("body", 0, true);
    anims->LoadAsync("hat", 1, true);
    anims->LoadAsync("sword", 3, true);
    EXPECT_TRUE(anims->IsLoading());
    Settle();
    EXPECT_EQ(loadedCalls, 1);  // once, after the last part

    // The body's skeleton, the renderers, and the rigid sword whole; the parts' own tops and
    // skeleton copies are gone.
    // (The parts may arrive in any order; whichever skinned part comes first brings the
    // skeleton, and the result is the same.)
    auto placed = Children(hero->transform());
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, (std::vector<std::string>{"Bip001", "bodyMesh", "hatMesh", "sword"}));
    Transform* head = hero->transform()->Find("Bip001/Spine/Head");
    ASSERT_TRUE(head);
    EXPECT_EQ(anims->bone.get(), hero->transform()->Find("Bip001"));
    // The hat's Brim is grafted under the skeleton's Head with its child.
    EXPECT_EQ(Children(head), (std::vector<std::string>{"Brim"}));
    EXPECT_TRUE(head->Find("Brim/Feather"));
    EXPECT_EQ(anims->boneMap->Get("Feather").get(), head->Find("Brim/Feather"));

    auto hat = Renderer("hatMesh");
    ASSERT_TRUE(hat);
    ASSERT_EQ(hat->bones.size(), 3u);
    EXPECT_EQ(hat->bones[0].get(), head);
    EXPECT_EQ(hat->bones[1].get(), head->Find("Brim"));
    EXPECT_FALSE(hat->bones[2]);  // Socket: neither skeleton nor part has it
    EXPECT_EQ(hat->rootBone.get(), anims->bone.get());
    EXPECT_EQ(Renderer("bodyMesh")->bones[2].get(), head);
    EXPECT_EQ(hero->transform()->Find("sword/blade")->parent()->name(), "sword");

    // One animator on the character; the hat (layer 1) names its clip run, which fills no
    // slot; the body fills idle.
    ASSERT_TRUE(anims->animator);
    EXPECT_EQ(anims->animator->gameObject(), hero.get());
    EXPECT_EQ(anims->animator->runtimeAnimatorController(), anims->aoc.shared());
    EXPECT_EQ(anims->aoc->GetOverride("idle")->name(), "idle");
    EXPECT_FALSE(anims->aoc->GetOverride("2_run"));

    // Emptying a layer removes its objects; the rigid part goes with its layer.
    anims->LoadAsync("", 3, true);
    player.Step(1.0f / 60);
    EXPECT_FALSE(hero->transform()->Find("sword"));
}

TEST_F(AnimsTest, OverrideSlotsAreNamedAfterTheLayer) {
    anims->LoadAsync("body", 0, true);
    anims->LoadAsync("hat", 2, true);  // its clip run fills 2_run
    Settle();
    ASSERT_TRUE(anims->aoc->GetOverride("2_run"));
    EXPECT_EQ(anims->aoc->GetOverride("2_run")->name(), "run");
    EXPECT_NE(anims->aoc.get(), anims->source.get());  // a copy: the template is untouched
    EXPECT_FALSE(anims->source->GetOverride("2_run"));
    // Without anims the part's clips are left out.
    anims->LoadAsync("hat", 4, false);
    Settle();
    EXPECT_EQ(anims->aoc->overridesCount(), 2);
}

TEST_F(AnimsTest, OnlyTheLatestLoadOfALayerIsUsed) {
    anims->LoadAsync("body", 0, true);
    anims->LoadAsync("hat", 1, true);
    auto first = anims->loaders->Get(1);
    anims->LoadAsync("sword", 1, true);  // while the hat is pending
    EXPECT_EQ(first->status, LoaderContext::kReleased);
    Settle();
    EXPECT_EQ(loadedCalls, 1);
    EXPECT_FALSE(Renderer("hatMesh"));
    EXPECT_TRUE(hero->transform()->Find("sword"));

    // Loading the layer again replaces what the earlier part placed.
    anims->LoadAsync("hat", 1, true);
    Settle();
    EXPECT_TRUE(Renderer("hatMesh"));
    EXPECT_FALSE(hero->transform()->Find("sword"));
    EXPECT_EQ(loadedCalls, 2);
}

TEST_F(AnimsTest, ASkinnedPartWithoutRootBoneIsRefusedAndTheLayerKept) {
    anims->LoadAsync("body", 0, true);
    Settle();
    Engine::LogCapture log;
    anims->LoadAsync("rootless", 0, true);
    Settle();
    EXPECT_TRUE(Renderer("bodyMesh"));
    EXPECT_FALSE(hero->transform()->Find("rootless"));
    EXPECT_TRUE(log.Contains("[Anims] rootless has skinned meshes but no root bone Bip001"));
}

TEST_F(AnimsTest, IntegersAreRememberedAndAppliedWhenEnabled) {
    anims->LoadAsync("body", 0, true);
    Settle();
    const int weapon = Animator::StringToHash("weapon");
    anims->SetInteger("weapon", 2);  // layer 0 has a state "weapon": applied at once
    EXPECT_EQ(anims->animator->GetInteger(weapon), 2);
    anims->SetInteger("speed", 5);  // no such state: only remembered
    EXPECT_EQ(anims->intValues->Get(Animator::StringToHash("speed")), 5);
    EXPECT_EQ(anims->animator->GetInteger(Animator::StringToHash("speed")), 0);

    anims->SetEnabled(false);
    anims->SetInteger("weapon", 3);
    EXPECT_EQ(anims->animator->GetInteger(weapon), 2);
    anims->SetEnabled(true);
    EXPECT_EQ(anims->animator->GetInteger(weapon), 3);
}

TEST_F(AnimsTest, AnEmptyUriOnLayerMinusOneAdoptsTheAnimatorInTheHierarchy) {
    auto model = GameObject::Create("model");
    model->transform()->SetParent(hero->transform(), false);
    auto existing = model->AddComponent<Animator>();
    existing->SetRuntimeAnimatorController(
        Loader::LoadAsset<Engine::RuntimeAnimatorController>("Models/body.controller").shared());
    anims->LoadAsync("", -1, true);
    EXPECT_EQ(anims->animator.get(), existing.get());
    EXPECT_EQ(existing->runtimeAnimatorController(), anims->aoc.shared());
    EXPECT_EQ(anims->aoc->GetOverride("idle")->name(), "idle");  // under its plain name
    EXPECT_EQ(anims->GetBoneTransform().get(), nullptr);         // the model has no Bip001
}

TEST_F(AnimsTest, DestructionReleasesPendingLoads) {
    anims->LoadAsync("body", 0, true);
    auto pending = anims->loaders->Get(0);
    Engine::Object::DestroyImmediate(hero.shared());
    EXPECT_EQ(pending->status, LoaderContext::kReleased);
    for (int i = 0; i < 10; ++i)
        player.Step(1.0f / 60);
    EXPECT_EQ(loadedCalls, 0);
}

}  // namespace
