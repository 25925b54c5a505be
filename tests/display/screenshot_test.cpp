// Both screenshot components on the headless renderer: the end-of-frame capture (with its
// callback, material and replacement) and the off-screen render of a camera list.

#include "corvane/display/screenshot.h"
#include "graphics/render_fixture.h"
#include "platform/ui/loader.h"
#include "platform/ui/root.h"

namespace {

using namespace RenderTest;
using CaptureTest = RenderFixture;

TEST_F(CaptureTest, CaptureSeesTheFinishedFrameAtItsEndAndReplacesTheLastOne) {
    auto camera = MakeCamera("cam", {0, 0, 0}, true, {1, 0, 0, 1});
    // A UI box over the scene: the capture is taken after the UI drew.
    Box(8, Plain(kWhite));

    auto shooter = GameObject::Create("shooter")->AddComponent<Corvane::Render::Screenshot>();
    auto material = std::make_shared<Material>("shown");
    shooter->material = material;
    int calls = 0;
    shooter->Capture([&] { ++calls; });
    EXPECT_FALSE(shooter->GetTexture());  // not before the end of the frame
    player->Step(1.0f / 60);
    ASSERT_EQ(calls, 1);
    auto first = shooter->GetTexture();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 64);
    EXPECT_PRED3(Near, first->GetPixel(2, 2), kWhite, 8);
    EXPECT_PRED3(Near, first->GetPixel(40, 40), kRed, 8);
    EXPECT_EQ(material->GetMainTexture().get(), first.get());

    // A second capture: in its frame the first one is still the texture; afterwards the first
    // is destroyed and the new one is in place.
    camera->backgroundColor = {0, 0, 1, 1};
    shooter->Capture([&] {
        ++calls;
        EXPECT_NE(shooter->GetTexture().get(), first.get());
    });
    EXPECT_EQ(shooter->GetTexture().get(), first.get());
    player->Step(1.0f / 60);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(first);  // destroyed
    EXPECT_PRED3(Near, shooter->GetTexture()->GetPixel(40, 40), kBlue, 8);
}

TEST_F(CaptureTest, CaptureIntoRenderTextureUsesThePoolAndGivesReplacedTexturesBack) {
    MakeCamera("cam", {0, 0, 0}, true, {0, 1, 0, 1});
    auto shooter = GameObject::Create("shooter")->AddComponent<Corvane::Render::Screenshot>();
    auto material = std::make_shared<Material>("shown");
    shooter->material = material;
    int calls = 0;
    shooter->CaptureIntoRenderTexture([&] { ++calls; });
    auto first = shooter->GetRenderTexture();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 64);
    EXPECT_FALSE(material->GetMainTexture());
    player->Step(1.0f / 60);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(material->GetMainTexture().get(), first.get());
    RenderTexture::SetActive(first);
    Texture2D read(64, 64);
    read.ReadPixels({0, 0, 64, 64}, 0, 0);
    RenderTexture::SetActive(nullptr);
    EXPECT_PRED3(Near, read.GetPixel(30, 30), kGreen, 8);

    // Repeated captures reuse the pool instead of growing it.
    for (int i = 0; i < 5; ++i) {
        shooter->CaptureIntoRenderTexture(nullptr);
        player->Step(1.0f / 60);
    }
    EXPECT_LE(RenderTexture::temporaryCount(), 2);

    // A capture whose component goes before the end of the frame never happens.
    shooter->CaptureIntoRenderTexture([&] { ++calls; });
    Object::DestroyImmediate(shooter->gameObject()->shared_from_this());
    player->Step(1.0f / 60);
    EXPECT_EQ(calls, 1);
}

using CameraShotTest = RenderFixture;

TEST_F(CameraShotTest, GetSpriteDrawsTheCamerasInListOrderIntoOneScreenSizedSprite) {
    auto red = MakeCamera("red", {0, 0, 0}, true, {1, 0, 0, 1});
    red->orthographicSize = 1;
    red->cullingMask = 0;
    auto green = MakeCamera("green", {0, 0, 0}, true);
    green->orthographicSize = 1;
    green->clearFlags = CameraClearFlags::Depth;
    MakeQuad("left", {-1, 0, 5}, nullptr, {0, 1, 0, 1});

    auto shot = GameObject::Create("shot")->AddComponent<Corvane::Support::Screenshot>();
    EXPECT_FALSE(shot->GetTexture());  // no cameras: nothing
    EXPECT_FALSE(shot->GetSprite());

    shot->cameras = {red, green};
    auto sprite = shot->GetSprite();
    ASSERT_TRUE(sprite);
    auto texture = sprite->texture();
    EXPECT_EQ(texture->width(), 64);
    EXPECT_EQ(texture->height(), 64);
    EXPECT_EQ(sprite->pivot(), Vector2(32, 32));
    EXPECT_PRED3(Near, texture->GetPixel(10, 30), kGreen, 8);
    EXPECT_PRED3(Near, texture->GetPixel(54, 30), kRed, 8);
    EXPECT_FALSE(red->targetTexture);
    EXPECT_FALSE(green->targetTexture);

    // In the other order the red camera clears the green square away.
    shot->cameras = {green, red};
    EXPECT_PRED3(Near, shot->GetTexture()->GetPixel(10, 30), kRed, 8);
}

}  // namespace
