// Pixel tests of the renderer on headless EGL.

#include <functional>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton.h"
#include "platform/ui/loader.h"
#include "platform/ui/root.h"
#include "platform/ui/text_field.h"
#include "render_fixture.h"

namespace RenderTest {
namespace {

using RendererTest = RenderFixture;

TEST_F(RendererTest, TexturedQuadLandsOnTheExpectedPixelsForBothProjections) {
    struct Case {
        const char* name;
        bool orthographic;
        float distance;
        // Screen pixels (origin top left) and what they show.
        int x, y;
        Color32 expected;
    };
    // Orthographic size 1: the square fills the 64 × 64 screen. Perspective of 90 degrees at
    // distance 2: the square covers the middle half (pixels 16..47).
    const Case cases[] = {
        {"ortho top left", true, 5, 8, 8, kRed},
        {"ortho top right", true, 5, 56, 8, kGreen},
        {"ortho bottom left", true, 5, 8, 56, kBlue},
        {"ortho bottom right", true, 5, 56, 56, kWhite},
        {"persp top left", false, 2, 20, 20, kRed},
        {"persp bottom right", false, 2, 44, 44, kWhite},
        {"persp outside", false, 2, 6, 6, kBlack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera("cam", {0, 0, 0}, c.orthographic);
        camera->orthographicSize = 1;
        camera->fieldOfView = 90;
        auto quad = MakeQuad("quad", {0, 0, c.distance}, Quadrants());
        auto shot = Frame();
        EXPECT_PRED3(Near, shot->GetPixel(c.x, c.y), c.expected, 8);
        Object::DestroyImmediate(camera->gameObject()->shared_from_this());
        Object::DestroyImmediate(quad.shared());
    }
}

TEST_F(RendererTest, CamerasRenderInDepthOrder) {
    // The red camera clears everything; the green one keeps the picture and adds a square on
    // the left half. Only when green renders later is the square seen.
    for (bool greenLast : {true, false}) {
        SCOPED_TRACE(greenLast ? "green last" : "green first");
        auto red = MakeCamera("red", {0, 0, 0}, true, {1, 0, 0, 1});
        red->orthographicSize = 1;
        red->cullingMask = 0;
        auto green = MakeCamera("green", {0, 0, 0}, true);
        green->orthographicSize = 1;
        green->clearFlags = CameraClearFlags::Depth;
        green->depth = greenLast ? 1 : -1;
        auto quad = MakeQuad("left", {-1, 0, 5}, nullptr, {0, 1, 0, 1});
        auto shot = Frame();
        EXPECT_PRED3(Near, shot->GetPixel(10, 32), greenLast ? kGreen : kRed, 8);
        EXPECT_PRED3(Near, shot->GetPixel(54, 32), kRed, 8);
        for (auto* go : {red->gameObject(), green->gameObject(), quad.get()})
            Object::DestroyImmediate(go->shared_from_this());
    }
}

TEST_F(RendererTest, CameraIntoRenderTextureShownBySpriteAndUiLoader) {
    // A camera that sees only layer 3 (a green square over the top half) renders into a
    // render texture. Its picture is read into a texture, made a sprite drawn by the main
    // camera (right side), and the render texture itself is shown by a UI loader (top left).
    auto offscreen = MakeCamera("offscreen", {0, 0, 0}, true, {0, 0, 1, 1});
    offscreen->orthographicSize = 1;
    offscreen->cullingMask = 1 << 3;
    offscreen->SetEnabled(false);
    auto square = MakeQuad("square", {0, 1, 5}, nullptr, {0, 1, 0, 1});
    square->layer = 3;

    auto target = RenderTexture::GetTemporary(32, 32, 24);
    offscreen->targetTexture = target;
    offscreen->Render();
    offscreen->targetTexture = nullptr;
    RenderTexture::SetActive(target);
    auto picture = std::make_shared<Texture2D>(32, 32, TextureFormat::RGB24, false);
    picture->ReadPixels({0, 0, 32, 32}, 0, 0);
    picture->Apply();
    RenderTexture::SetActive(nullptr);
    EXPECT_PRED3(Near, picture->GetPixel(16, 4), kGreen, 8);
    EXPECT_PRED3(Near, picture->GetPixel(16, 28), kBlue, 8);

    auto main = MakeCamera("main", {0, 0, 0}, true);
    main->orthographicSize = 1;
    main->cullingMask = ~(1 << 3);
    auto shown = GameObject::Create("shown");
    shown->transform()->SetPosition({0, 0, 5});
    shown->AddComponent<SpriteRenderer>()->sprite =
        Sprite::Create(picture, {0, 0, 32, 32}, {0.5f, 0.5f}, 16);

    Box(32, target);

    auto shot = Frame();
    EXPECT_PRED3(Near, shot->GetPixel(48, 8), kGreen, 8);  // sprite, top half
    EXPECT_PRED3(Near, shot->GetPixel(48, 56), kBlue, 8);  // sprite, bottom half
    EXPECT_PRED3(Near, shot->GetPixel(8, 4), kGreen, 8);   // loader, its top half
    EXPECT_PRED3(Near, shot->GetPixel(8, 28), kBlue, 8);   // loader, its bottom half
    RenderTexture::ReleaseTemporary(target);
}

TEST_F(RendererTest, UiIsDrawnOverTheSceneAndLabelsShowTheirGlyphs) {
    auto camera = MakeCamera("cam", {0, 0, 0}, true, {1, 0, 0, 1});
    Box(16, Plain(kWhite));
    // Latin and Chinese text side by side: each half has lit glyph pixels.
    auto latin = UI::Create<UI::TextField>();
    latin->SetPosition(0, 20);
    latin->SetSize(32, 40);
    latin->SetText("Hi");
    latin->fontSize = 28;
    latin->color = {0, 0, 1, 1};
    auto chinese = UI::Create<UI::TextField>();
    chinese->SetPosition(32, 20);
    chinese->SetSize(32, 40);
    chinese->SetText("\u4f60");
    chinese->fontSize = 28;
    chinese->color = {0, 0, 1, 1};
    UI::Root::Instance()->AddChild(latin);
    UI::Root::Instance()->AddChild(chinese);

    auto shot = Frame();
    EXPECT_PRED3(Near, shot->GetPixel(8, 8), kWhite, 8);
    EXPECT_PRED3(Near, shot->GetPixel(40, 8), kRed, 8);
    auto bluePixels = [&](int x0, int x1) {
        int n = 0;
        for (int y = 20; y < 60; ++y)
            for (int x = x0; x < x1; ++x)
                if (shot->GetPixel(x, y).b > 200 && shot->GetPixel(x, y).r < 60) ++n;
        return n;
    };
    EXPECT_GT(bluePixels(0, 32), 20);
    EXPECT_GT(bluePixels(32, 64), 20);
    EXPECT_EQ(renderer->font().atlasCount(), 1);
    EXPECT_GE(renderer->stats().glyphs, 3);

    // Text is decoded by the engine's codec: an overlong "/" is two bad bytes, not a slash.
    Render::Font& font = renderer->font();
    const std::string bad = "\xC0\xAF", two = "\xEF\xBF\xBD\xEF\xBF\xBD";
    EXPECT_EQ(font.Measure(bad, 28), font.Measure(two, 28));
    EXPECT_NE(font.Measure(bad, 28), font.Measure("/", 28));
}

TEST(RenderingOff, CamerasRenderNothingAndCapturesFailInsteadOfReadingBlack) {
    ASSERT_EQ(RenderBackend::Current(), nullptr);
    Player player;
    auto go = GameObject::Create("cam");
    auto camera = go->AddComponent<Camera>();
    camera->Render();
    auto rt = RenderTexture::GetTemporary(8, 8);
    EXPECT_FALSE(rt->Create());
    for (const auto& capture : std::vector<std::function<void()>>{
             [] { ScreenCapture::CaptureScreenshotAsTexture(); },
             [&] { ScreenCapture::CaptureScreenshotIntoRenderTexture(rt); }}) {
        try {
            capture();
            ADD_FAILURE() << "a capture without rendering succeeded";
        } catch (const InvalidOperationError& e) {
            EXPECT_NE(std::string(e.what()).find("rendering is off"), std::string::npos);
        }
    }
    RenderTexture::ReleaseTemporary(rt);
}

}  // namespace
}  // namespace RenderTest

namespace RenderTest {
namespace {

// A white lit floor facing the camera with a small lit square in front of it, lit straight
// along +Z: the square's shadow falls on the floor's middle.
TEST_F(RendererTest, ShadowsAndPostProcessingFollowTheirSwitches) {
    struct Case {
        const char* name;
        bool shadows;  // the camera's switch
        int quality;
        bool post;  // the camera's switch, grading to grey with a red filter
        Color32 middle, edge;
    };
    const Case cases[] = {
        // In linear light: the ambient 0.25 alone shows as 64, with the sun's 0.75 as 228.
        {"shadow", true, 2, false, {64, 64, 64, 255}, {228, 228, 228, 255}},
        {"camera without shadows", false, 2, false, {228, 228, 228, 255}, {228, 228, 228, 255}},
        {"lowest quality", true, 0, false, {228, 228, 228, 255}, {228, 228, 228, 255}},
        {"post-processing", false, 2, true, {228, 0, 0, 255}, {228, 0, 0, 255}},
    };
    Light::ambientLight = {0.25f, 0.25f, 0.25f, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QualitySettings::SetQualityLevel(c.quality);
        auto camera = MakeCamera("cam", {0, 0, 0}, true);
        camera->orthographicSize = 1;
        auto settings = camera->gameObject()->AddComponent<CameraRenderSettings>();
        settings->renderShadows = c.shadows;
        settings->renderPostProcessing = c.post;
        settings->saturation = 0;
        settings->colorFilter = {1, 0, 0, 1};
        auto sun = GameObject::Create("sun");
        sun->AddComponent<Light>()->intensity = 0.75f;  // along +Z: faces towards −Z are lit
        auto lit = [](Ref<GameObject> go) {
            go->GetComponent<MeshRenderer>()->material->shader = "Standard";
            return go;
        };
        auto floor = lit(MakeQuad("floor", {0, 0, 10}, nullptr));
        floor->transform()->SetLocalScale({3, 3, 1});
        auto blocker = lit(MakeQuad("blocker", {0, 0, 5}, nullptr));
        blocker->transform()->SetLocalScale({0.3f, 0.3f, 1});
        blocker->layer = 4;
        camera->cullingMask = ~(1 << 4);  // the camera sees the floor only; the light sees both
        auto shot = Frame();
        EXPECT_PRED3(Near, shot->GetPixel(32, 32), c.middle, 10);
        EXPECT_PRED3(Near, shot->GetPixel(4, 4), c.edge, 10);
        for (auto* go : {camera->gameObject(), sun.get(), floor.get(), blocker.get()})
            Object::DestroyImmediate(go->shared_from_this());
    }
    QualitySettings::SetQualityLevel(2);
}

}  // namespace
}  // namespace RenderTest

namespace RenderTest {
namespace {

TEST_F(RendererTest, SpritesDrawBySortingOrderThenInTheOrderTheyCameIn) {
    struct Case {
        const char* name;
        int redOrder, greenOrder;
        Color32 seen;
    };
    const Case cases[] = {
        {"red above", 1, 0, kRed},
        {"green above", 0, 1, kGreen},
        {"equal: the later one above", 0, 0, kGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera("cam", {0, 0, 0}, true);
        camera->orthographicSize = 1;
        std::vector<Ref<GameObject>> made;
        for (auto [colour, order] : {std::pair{kRed, c.redOrder}, {kGreen, c.greenOrder}}) {
            auto go = GameObject::Create("sprite");
            go->transform()->SetPosition({0, 0, 5});
            auto r = go->AddComponent<SpriteRenderer>();
            r->sprite = Sprite::Create(Plain(colour), {0, 0, 1, 1}, {0.5f, 0.5f}, 0.5f);
            r->sortingOrder = order;
            made.push_back(go);
        }
        EXPECT_PRED3(Near, Frame()->GetPixel(32, 32), c.seen, 8);
        Object::DestroyImmediate(camera->gameObject()->shared_from_this());
        for (auto& go : made)
            Object::DestroyImmediate(go.shared());
    }
}

TEST_F(RendererTest, CamerasDrawSkeletonsAtAHundredDataPixelsPerUnit) {
    auto camera = MakeCamera("cam", {0, 0, 0}, true);
    camera->orthographicSize = 1;
    // One bone with a 100 × 100 region at its origin, textured with the four quadrants.
    auto quadrants = Quadrants();
    auto sprite = std::make_shared<Sprite>("q", quadrants, Rect{0, 0, 2, 2}, Vector2{1, 1});
    auto data = Skeleton::SkeletonData::FromJson(
        R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "q"}],
            "attachments": {"s": {"q": {"width": 100, "height": 100}}}})",
        [&](const std::string&, const std::string&) { return Ref<Sprite>(sprite); });
    auto go = GameObject::Create("skeleton");
    go->transform()->SetPosition({0, 0, 5});
    go->AddComponent<Skeleton::SkeletonAnimation>()->SetSkeletonData(data);
    auto shot = Frame();
    // The square covers the middle half of the screen, the texture's top row at the top.
    EXPECT_PRED3(Near, shot->GetPixel(20, 20), kRed, 8);
    EXPECT_PRED3(Near, shot->GetPixel(44, 20), kGreen, 8);
    EXPECT_PRED3(Near, shot->GetPixel(20, 44), kBlue, 8);
    EXPECT_PRED3(Near, shot->GetPixel(44, 44), kWhite, 8);
    EXPECT_PRED3(Near, shot->GetPixel(6, 6), kBlack, 8);
    EXPECT_EQ(renderer->stats().skeletons, 1);

    // A layer the camera does not see is not drawn.
    go->layer = 5;
    camera->cullingMask = ~(1 << 5);
    shot = Frame();
    EXPECT_PRED3(Near, shot->GetPixel(32, 32), kBlack, 8);
}

}  // namespace
}  // namespace RenderTest
