// The host's UI components on the headless renderer: a skeleton shown by a GUIHolder in a UI
// panel, posed by its animation, and a loader's error state. Skips without headless OpenGL.

#include <gtest/gtest.h>

#include "app/gui_fixture.h"
#include "corvane/external/gui_holder.h"
#include "platform/engine/assets/graphics.h"
#include "platform/render/renderer.h"
#include "platform/ui/panel.h"

namespace AppTesting {
namespace {

class GuiRenderTest : public GuiTest {
protected:
    void SetUp() override {
        Engine::Screen::SetSize(400, 300);
        GuiTest::SetUp();
        renderer = Render::Renderer::Create();
        if (!renderer) GTEST_SKIP() << "no headless OpenGL on this machine";
        renderer->Attach(player);
    }
    void TearDown() override {
        if (renderer) renderer->Detach();
        renderer.reset();
        GuiTest::TearDown();
        Engine::Screen::SetSize(1080, 1920);
    }

    std::shared_ptr<Engine::Texture2D> Screenshot() {
        player.Step(0.02f);
        return renderer->ReadScreen();
    }

    std::unique_ptr<Render::Renderer> renderer;
};

bool IsArm(Engine::Color32 c) {
    return c.r > 200 && c.g < 30 && c.b < 30;
}

TEST_F(GuiRenderTest, ScreenshotShowsASkeletonInsideAHolderOfAPanel) {
    domain.Run(R"lua(
        UI.ObjectFactory.SetLoaderExtension(Corvane.External.GUILoader)
        UI.ObjectFactory.SetPackageItemExtension("ui://bag01hl", Corvane.External.GUIHolder)
        Corvane.Loader.LoadGUI("Bag")
    )lua");
    auto panel = Engine::GameObject::Create("Panel")->AddComponent<UI::Panel>();
    panel->packageName = "Bag";
    panel->componentName = "Stage";
    ASSERT_TRUE(panel->ui());
    Frames(4);
    auto holder = Engine::RefCast<Corvane::External::GUIHolder>(panel->ui()->GetChild("hero"));
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->GetTarget());

    // The arm (100 × 20 data pixels along the upper bone) lies right of the holder's corner at
    // (100, 200), one UI unit per data pixel.
    auto shot = Screenshot();
    EXPECT_TRUE(IsArm(shot->GetPixel(150, 200)));
    EXPECT_TRUE(IsArm(shot->GetPixel(195, 205)));
    EXPECT_FALSE(IsArm(shot->GetPixel(100, 150)));
    EXPECT_GE(renderer->stats().skeletons, 1);

    // "raise" turns the upper bone 90°: the arm then points up the screen.
    holder->SetAnimation(0, "raise", false);
    for (int i = 0; i < 60; ++i)
        player.Step(0.02f);
    shot = Screenshot();
    EXPECT_TRUE(IsArm(shot->GetPixel(100, 150)));
    EXPECT_FALSE(IsArm(shot->GetPixel(150, 200)));

    // The loader whose picture is missing shows its error state: a red box.
    auto broken = Engine::RefCast<UI::Loader>(panel->ui()->GetChild("broken"));
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status(), UI::LoaderStatus::Failed);
    const Engine::Color32 inside = shot->GetPixel(330, 50), edge = shot->GetPixel(301, 50);
    EXPECT_GT(inside.r, 50);
    EXPECT_LT(inside.r, 140);
    EXPECT_GT(edge.r, 200);
    EXPECT_LT(inside.g + edge.g, 20);
}

TEST_F(GuiRenderTest, AHolderTargetIsDrawnInsideItsUIOnlyNotByTheSceneCamera) {
    domain.Run(R"lua(
        UI.ObjectFactory.SetPackageItemExtension("ui://bag01hl", Corvane.External.GUIHolder)
        Corvane.Loader.LoadGUI("Bag")
    )lua");
    auto panel = Engine::GameObject::Create("Panel")->AddComponent<UI::Panel>();
    panel->packageName = "Bag";
    panel->componentName = "Stage";
    Frames(4);
    auto holder = Engine::RefCast<Corvane::External::GUIHolder>(panel->ui()->GetChild("hero"));
    ASSERT_TRUE(holder && holder->GetTarget());
    // A scene camera right in front of the instance, one world unit per pixel: the arm would lie
    // from the screen's centre to the right (its skeleton at 100 times its data size).
    auto eye = Engine::GameObject::Create("Eye");
    eye->transform()->SetPosition(holder->GetTarget()->transform()->position() +
                                  Engine::Vector3(0, 0, -10));
    auto camera = eye->AddComponent<Engine::Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 150;
    camera->clearFlags = Engine::CameraClearFlags::SolidColor;
    camera->backgroundColor = Engine::Color::Black();
    auto shot = Screenshot();
    EXPECT_TRUE(IsArm(shot->GetPixel(150, 200)));  // inside the holder
    int stray = 0;
    for (int x = 210; x < 290; x += 4)
        for (int y = 140; y < 160; y += 2)
            stray += IsArm(shot->GetPixel(x, y)) ? 1 : 0;
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(renderer->stats().skeletons, 1);

    // Shown by no graph any more, the instance is an ordinary object of the world again.
    holder->GetDisplayObject()->SetTarget(nullptr);
    Screenshot();
    EXPECT_EQ(renderer->stats().skeletons, 1);
}

}  // namespace
}  // namespace AppTesting
