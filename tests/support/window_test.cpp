// The window monitor: paced drawing passes, each monitored object alone on the stage, the
// duration limit, stopping, destroyed targets and the pooled textures.

#include <gtest/gtest.h>

#include "corvane/support/window.h"
#include "graphics/render_fixture.h"
#include "platform/engine/engine.h"
#include "platform/ui/loader.h"
#include "platform/ui/root.h"

namespace {

using namespace Engine;
using Corvane::Support::Window;

// Records each camera render: the target texture and the names of the stage's children then.
class RecordingBackend final : public RenderBackend {
public:
    struct Pass {
        RenderTexture* target;
        std::string onStage;
    };
    Transform* stage = nullptr;
    std::vector<Pass> passes;
    void RenderCamera(Camera& camera) override {
        std::string names;
        if (stage)
            for (int i = 0; i < stage->childCount(); ++i)
                names += (names.empty() ? "" : ",") + stage->GetChild(i)->gameObject()->name();
        passes.push_back({camera.targetTexture.get(), names});
    }
    void ReadPixels(RenderTexture*, Rect, Texture2D&, int, int) override {}
    void CopyScreen(RenderTexture&) override {}
    void ReleaseRenderTexture(RenderTexture& t) override { t.native.reset(); }
    bool CreateRenderTexture(RenderTexture&) override { return false; }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderBackend::Install(&backend);
        auto go = GameObject::Create("Window");
        stage = GameObject::Create("Stage");
        parking = GameObject::Create("Parking");
        stage->transform()->SetParent(go->transform());
        parking->transform()->SetParent(go->transform());
        auto camera = GameObject::Create("PreviewCamera");
        camera->transform()->SetParent(go->transform());
        camera->AddComponent<Camera>()->SetEnabled(false);
        window = go->AddComponent<Window>();
        window->render = RefTo(stage->transform());
        window->hidden = RefTo(parking->transform());
        backend.stage = stage->transform();
    }
    void TearDown() override {
        player.reset();
        RenderBackend::Install(nullptr);
        RenderTexture::ClearTemporaryPool();
    }
    Ref<Transform> Target(const char* name) { return RefTo(GameObject::Create(name)->transform()); }

    std::unique_ptr<Player> player = std::make_unique<Player>();
    RecordingBackend backend;
    Ref<GameObject> stage, parking;
    Ref<Window> window;
};

TEST_F(WindowTest, PassesComeAboutEverySecondFrameAndShowEachTargetAloneOnTheStage) {
    ASSERT_TRUE(window->renderCamera);  // found in the window's own hierarchy
    auto a = Target("A"), b = Target("B");
    auto ta = window->Monitoring(a, 64, 32);
    auto tb = window->Monitoring(b, 64, 32);
    EXPECT_EQ(ta->width(), 64);
    EXPECT_EQ(ta->depth(), 0);
    EXPECT_EQ(a->parent(), parking->transform());
    player->StepFrames(8, 1.0f / 60);
    // Passes on frames 2, 4, 6 and 8: A then B, each alone on the stage, into its own texture.
    ASSERT_EQ(backend.passes.size(), 8u);
    for (std::size_t i = 0; i < backend.passes.size(); i += 2) {
        EXPECT_EQ(backend.passes[i].target, ta.get());
        EXPECT_EQ(backend.passes[i].onStage, "A");
        EXPECT_EQ(backend.passes[i + 1].target, tb.get());
        EXPECT_EQ(backend.passes[i + 1].onStage, "B");
    }
    // Between passes both are parked, and the camera renders to the screen again.
    EXPECT_EQ(a->parent(), parking->transform());
    EXPECT_EQ(b->parent(), parking->transform());
    EXPECT_FALSE(window->renderCamera->targetTexture);
}

TEST_F(WindowTest, DurationStopsThePassesAndStoppingGivesTheTextureBack) {
    window->duration = 5;
    window->interval = 0;
    auto a = Target("A");
    window->Monitoring(a, 8, 8);
    player->StepFrames(10, 1.0f);
    EXPECT_EQ(backend.passes.size(), 5u);  // seconds 1..5; after that the last image stays

    // Stopping an object that is not monitored does nothing; stopping A frees its texture for
    // the next request of the same size.
    const int pooled = RenderTexture::temporaryCount();
    window->StopMonitoring(Target("stranger"));
    EXPECT_EQ(window->monitors().size(), 1u);
    auto texture = window->monitors()[0].renderTexture;
    window->StopMonitoring(a);
    EXPECT_TRUE(window->monitors().empty());
    EXPECT_EQ(a->parent(), parking->transform());  // stays where it is
    EXPECT_EQ(RenderTexture::GetTemporary(8, 8, 0, RenderTextureFormat::ARGB32), texture);
    EXPECT_EQ(RenderTexture::temporaryCount(), pooled);
}

TEST_F(WindowTest, DestroyedTargetsAreSkippedAndTheirTexturesKeptUntilTheWindowGoes) {
    auto a = Target("A"), b = Target("B");
    window->Monitoring(a, 8, 8);
    auto tb = window->Monitoring(b, 8, 8);
    Object::DestroyImmediate(a->gameObject()->shared_from_this());
    window->Draw();
    ASSERT_EQ(backend.passes.size(), 1u);
    EXPECT_EQ(backend.passes[0].target, tb.get());
    EXPECT_EQ(window->monitors().size(), 2u);
    // Destroying the window gives both textures back to the pool.
    Object::DestroyImmediate(window->gameObject()->shared_from_this());
    auto again = RenderTexture::GetTemporary(8, 8, 0, RenderTextureFormat::ARGB32);
    auto another = RenderTexture::GetTemporary(8, 8, 0, RenderTextureFormat::ARGB32);
    EXPECT_TRUE(again == tb || another == tb);
}

// The same on the real renderer: each texture shows only its own object.
using WindowPixels = RenderTest::RenderFixture;

TEST_F(WindowPixels, EachMonitorTextureHoldsItsOwnObject) {
    auto go = GameObject::Create("Window");
    auto stage = GameObject::Create("Stage");
    stage->transform()->SetPosition({0, 0, 5});
    auto parking = GameObject::Create("Parking");
    parking->transform()->SetPosition({1000, 0, 0});
    auto camera = MakeCamera("PreviewCamera", {0, 0, 0}, true);
    camera->orthographicSize = 1;
    camera->SetEnabled(false);
    camera->transform()->SetParent(go->transform());
    auto window = go->AddComponent<Window>();
    window->render = RefTo(stage->transform());
    window->hidden = RefTo(parking->transform());
    auto red = MakeQuad("red", {0, 0, 0}, nullptr, {1, 0, 0, 1});
    auto green = MakeQuad("green", {0, 0, 0}, nullptr, {0, 1, 0, 1});
    auto tr = window->Monitoring(RefTo(red->transform()), 16, 16);
    auto tg = window->Monitoring(RefTo(green->transform()), 16, 16);
    window->Draw();
    auto read = [](const Ref<RenderTexture>& rt) {
        RenderTexture::SetActive(rt);
        Texture2D t(16, 16);
        t.ReadPixels({0, 0, 16, 16}, 0, 0);
        RenderTexture::SetActive(nullptr);
        return t.GetPixel(8, 8);
    };
    EXPECT_PRED3(RenderTest::Near, read(tr), RenderTest::kRed, 8);
    EXPECT_PRED3(RenderTest::Near, read(tg), RenderTest::kGreen, 8);

    // The previews on screen: the red one by a sprite renderer (right half), the green one by a
    // UI loader (top left).
    auto main = MakeCamera("main", {0, 0, 0}, true);
    main->orthographicSize = 1;
    auto shown = GameObject::Create("shown");
    shown->transform()->SetPosition({0.5f, 0, 5});
    shown->AddComponent<SpriteRenderer>()->sprite =
        tr->CreateSprite({0, 0, 16, 16}, {0.5f, 0.5f}, 16);
    Box(16, tg);
    auto shot = Frame();
    EXPECT_PRED3(RenderTest::Near, shot->GetPixel(48, 32), RenderTest::kRed, 8);
    EXPECT_PRED3(RenderTest::Near, shot->GetPixel(8, 8), RenderTest::kGreen, 8);
    EXPECT_PRED3(RenderTest::Near, shot->GetPixel(8, 48), RenderTest::kBlack, 8);
}

}  // namespace
