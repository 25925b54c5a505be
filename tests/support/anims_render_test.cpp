// An assembled character on screen: two skinned glTF parts packed by the content build,
// combined on one skeleton by `Anims`, animated by the body's clip and drawn by the renderer.

#include <gtest/gtest.h>

#include <filesystem>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/loader/loader.h"
#include "corvane/support/anims.h"
#include "pack/packed_project.h"
#include "pack/skinned_gltf.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"
#include "platform/render/renderer.h"

namespace {

using namespace Corvane;
using Engine::Ref;

// Pixel totals of one screenshot; redRight is the part of red that lies clearly right of the
// middle.
struct Counts {
    int red = 0, blue = 0, redRight = 0;
};

Counts Count(const Engine::Texture2D& shot) {
    Counts c;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const auto p = shot.GetPixel(x, y);
            // The thresholds leave a margin for shading and blending at edges: a pixel counts when
            // one channel is above 200 and the other two below 60, so the black background never
            // does.
            if (p.r > 200 && p.g < 60 && p.b < 60) {
                ++c.red;
                // At the 64 pixel width used here this means columns 37 to 63; the four extra
                // columns keep an upright body's centre from counting as a lean.
                if (x > shot.width() / 2 + 4) ++c.redRight;
            }
            if (p.b > 200 && p.r < 60 && p.g < 60) ++c.blue;
        }
    return c;
}

// Packs two models, loads them through the real loader, combines them on one skeleton and compares
// screenshots taken before and after half a second of the clip.
TEST(AnimsOnScreen, AnAssembledCharacterIsDrawnAndMovesWithItsClip) {
    auto content = Testing::PackProject([](const std::filesystem::path& p) {
        Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
        Testing::Put(p / "content/Prefabs/body.gltf", Testing::BodyGltf());
        Testing::Put(p / "content/Prefabs/hat.gltf", Testing::HatGltf());
    });
    Engine::Screen::SetSize(64, 64);
    {
        Engine::Player player;
        auto renderer = Render::Renderer::Create();
        if (!renderer) GTEST_SKIP() << "no headless OpenGL on this machine";
        renderer->Attach(player);
        Testing::TempFolder download;
        // The loader has to be running on the packed content before the controller and the parts
        // below can be loaded.
        ASSERT_TRUE(Testing::StartLoaderOn(content, download.Path().string()));
        auto game = Engine::GameObject::Create("Game");
        game->AddComponent<Loader>();

        auto camera = Engine::GameObject::Create("Camera");
        camera->transform()->SetPosition({0, 1.3f, -5});
        camera->AddComponent<Engine::Camera>()->backgroundColor = Engine::Color::Black();

        auto hero = Engine::GameObject::Create("hero");
        auto anims = hero->AddComponent<Support::Anims>();
        anims->source = Ref<Engine::AnimatorOverrideController>(
            std::make_shared<Engine::AnimatorOverrideController>(
                "template",
                Loader::LoadAsset<Engine::RuntimeAnimatorController>("Prefabs/body.controller")
                    .shared()));
        int loaded = 0;
        anims->onLoaded = [&] { ++loaded; };
        anims->LoadAsync("body", 0, true);
        anims->LoadAsync("hat", 1, true);
        // Loading advances with the player's frames, so the loop steps it, giving up after 60
        // frames, one simulated second.
        for (int i = 0; i < 60 && anims->IsLoading(); ++i)
            player.Step(1.0f / 60);
        // Two parts were requested, but the callback is expected once, for the whole character.
        ASSERT_EQ(loaded, 1);
        ASSERT_TRUE(hero->transform()->Find("Bip001/Arm/Head"));  // the hat's bone, grafted

        anims->animator->Play("wave", 0, 0);
        // One frame applies the clip's opening pose and draws it, giving the picture that the
        // later one is compared with.
        player.Step(1.0f / 60);
        const Counts start = Count(*renderer->ReadScreen());
        for (int i = 0; i < 30; ++i)
            player.Step(1.0f / 60);  // half a second on: Arm 0.75 to the right
        const auto later = renderer->ReadScreen();
        const Counts moved = Count(*later);

        EXPECT_GT(start.red, 40);                        // the body
        EXPECT_GT(start.blue, 4);                        // the hat on its grafted bone
        // Compared with the first shot rather than a fixed total, so red already right of the
        // middle does not pass as movement.
        EXPECT_GT(moved.redRight, start.redRight + 10);  // the body's top leans right
        EXPECT_GT(moved.blue, 4);                        // and the hat goes with it

        // The renderer lets go of the player while both still exist. The bundle loader and the
        // cache are static and outlive this block, so they are emptied and reset by hand to keep
        // this content out of later tests.
        renderer->Detach();
        Core::AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
        Core::AssetBundleLoader::ResetInstance();
        Core::AssetBundleLoader::IsUsing = false;
        Loader::cacheManager.Clear();
        Engine::Object::DestroyImmediate(game.shared());
    }
    Engine::Screen::SetSize(1080, 1920);
}

}  // namespace
