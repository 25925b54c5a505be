// Lit reference scenes rendered headless and compared with the pictures in references/:
// materials from dielectric to metal and smooth to rough, a normal-mapped floor, point and spot
// lights with the sun's shadow, cut-out and blended surfaces; and the lit program's own rules
// (the per-object light limit, multisampling by quality level).

#include <cmath>
#include <functional>
#include <numbers>

#include "graphics/render_fixture.h"
#include "graphics/support/picture.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/lighting.h"

namespace RenderTest {
namespace {

// A sphere of radius 1 with normals and uvs (u around, v from the south pole up).
std::shared_ptr<Mesh> Sphere(int rings = 24, int segments = 48) {
    auto mesh = std::make_shared<Mesh>("sphere");
    const float pi = std::numbers::pi_v<float>;
    for (int r = 0; r <= rings; ++r) {
        const float theta = pi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s <= segments; ++s) {
            const float phi = 2 * pi * static_cast<float>(s) / static_cast<float>(segments);
            const Vector3 p{std::sin(theta) * std::cos(phi), std::cos(theta),
                            std::sin(theta) * std::sin(phi)};
            mesh->vertices.push_back(p);
            mesh->normals.push_back(p);
            mesh->uv.push_back({static_cast<float>(s) / static_cast<float>(segments),
                                1 - static_cast<float>(r) / static_cast<float>(rings)});
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const int a = r * (segments + 1) + s, b = a + segments + 1;
            for (int i : {a, b, a + 1, a + 1, b, b + 1})
                mesh->triangles.push_back(i);
        }
    mesh->RecalculateBounds();
    return mesh;
}

// A square floor of side `size` facing +Y, its uvs repeating `repeat` times.
std::shared_ptr<Mesh> Floor(float size, float repeat = 1) {
    auto mesh = std::make_shared<Mesh>("floor");
    const float h = size / 2;
    mesh->vertices = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
    mesh->normals.assign(4, Vector3{0, 1, 0});
    mesh->uv = {{0, 0}, {0, repeat}, {repeat, repeat}, {repeat, 0}};
    mesh->triangles = {0, 1, 2, 0, 2, 3};
    mesh->RecalculateBounds();
    return mesh;
}

// A tangent-space normal map of round bumps, `cells` × `cells` of them.
std::shared_ptr<Texture2D> BumpMap(int size, int cells) {
    auto t = std::make_shared<Texture2D>(size, size, "bumps");
    const float cell = static_cast<float>(size) / static_cast<float>(cells);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Offsets from the cell's centre, -1..1, with +y up the image.
            const float dx = (std::fmod(static_cast<float>(x) + 0.5f, cell) / cell) * 2 - 1;
            const float dy = -((std::fmod(static_cast<float>(y) + 0.5f, cell) / cell) * 2 - 1);
            const float r2 = dx * dx + dy * dy;
            Vector3 n{0, 0, 1};
            if (r2 < 0.8f) n = glm::normalize(Vector3{dx * 1.2f, dy * 1.2f, 1});
            auto byte = [](float v) {
                return static_cast<std::uint8_t>(std::lround((v * 0.5f + 0.5f) * 255));
            };
            t->SetPixel(x, y, {byte(n.x), byte(n.y), byte(n.z), 255});
        }
    t->Apply();
    return t;
}

class LitPictureTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        if (!renderer) return;
        savedAmbient = Light::ambientLight;
        Light::ambientLight = {0.2f, 0.22f, 0.26f, 1};
        Screen::SetSize(160, 120);
    }
    void TearDown() override {
        Light::ambientLight = savedAmbient;
        LightmapSettings::Reset();
        QualitySettings::SetQualityLevel(2);
        RenderFixture::TearDown();
    }

    static Ref<Camera> LookingDown(Vector3 position, float pitch, Color background) {
        auto camera = MakeCamera("cam", position, false, background);
        camera->transform()->SetRotation(Math::Euler({pitch, 0, 0}));
        return camera;
    }

    static std::shared_ptr<Material> Lit(Color color, float metallic = 0, float roughness = 1) {
        auto material = std::make_shared<Material>("lit");
        material->shader = "Standard";
        material->color = color;
        material->metallic = metallic;
        material->roughness = roughness;
        return material;
    }

    static Ref<GameObject> Place(const char* name, std::shared_ptr<Mesh> mesh,
                                 std::shared_ptr<Material> material, Vector3 position,
                                 float scale = 1) {
        auto go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        go->transform()->SetLocalScale({scale, scale, scale});
        go->AddComponent<MeshFilter>()->mesh = mesh;
        go->AddComponent<MeshRenderer>()->material = material;
        return go;
    }

    static Ref<Light> MakeLight(const char* name, LightType type, Vector3 position,
                                Vector3 rotation, Color color, float intensity) {
        auto go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        go->transform()->SetRotation(Math::Euler(rotation));
        auto light = go->AddComponent<Light>();
        light->type = type;
        light->color = color;
        light->intensity = intensity;
        return light;
    }

    // Four columns from dielectric to metal, three rows from smooth to rough; `change` alters
    // one sphere's material before the frame.
    std::shared_ptr<Texture2D> MaterialGrid(const std::function<void(Material&)>& change =
                                                [](Material&) {}) {
        LookingDown({0, 0, -7}, 0, {0.05f, 0.05f, 0.08f, 1});
        auto sun = MakeLight("sun", LightType::Directional, {}, {35, 30, 0}, Color::White(), 1);
        sun->shadows = false;
        MakeLight("fill", LightType::Point, {-3, 2, -3}, {}, {1, 0.6f, 0.3f, 1}, 3)->range = 12;
        auto sphere = Sphere();
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) {
                auto material = Lit({0.9f, 0.55f, 0.2f, 1}, static_cast<float>(col) / 3,
                                    0.15f + 0.4f * static_cast<float>(row));
                if (row == 1 && col == 1) change(*material);
                Place("ball", sphere, material,
                      {-2.4f + 1.6f * static_cast<float>(col),
                       1.6f - 1.6f * static_cast<float>(row), 0},
                      0.65f);
            }
        return Frame();
    }

    Color savedAmbient;
};

TEST_F(LitPictureTest, MaterialsFromDielectricToMetalMatchTheirReference) {
    EXPECT_TRUE(MatchesReference(*MaterialGrid(), "lit_materials"));
}

TEST_F(LitPictureTest, AChangedMaterialDoesNotPassForTheReference) {
    // One sphere of the grid made smooth metal: the comparison must see it.
    auto shot = MaterialGrid([](Material& m) {
        m.metallic = 1;
        m.roughness = 0.1f;
    });
    EXPECT_FALSE(MatchesReference(*shot, "lit_materials", {}, /*mayUpdate=*/false));
}

TEST_F(LitPictureTest, NormalMappedFloorMatchesItsReference) {
    LookingDown({0, 3, -4}, 40, {0.1f, 0.1f, 0.12f, 1});
    MakeLight("sun", LightType::Directional, {}, {25, 60, 0}, {1, 0.95f, 0.85f, 1}, 1)->shadows =
        false;
    MakeLight("lamp", LightType::Point, {1, 0.6f, 0.5f}, {}, {0.4f, 0.7f, 1, 1}, 2)->range = 4;
    auto material = Lit({0.75f, 0.75f, 0.75f, 1}, 0, 0.45f);
    material->normalTexture = BumpMap(64, 4);
    Place("floor", Floor(6, 3), material, {0, 0, 0});
    EXPECT_TRUE(MatchesReference(*Frame(), "lit_normal_map"));
}

TEST_F(LitPictureTest, PointAndSpotLightsAndTheSunsShadowMatchTheirReference) {
    LookingDown({0, 4, -6}, 35, {0.02f, 0.02f, 0.03f, 1});
    Light::ambientLight = {0.08f, 0.08f, 0.1f, 1};
    // A low sun casting the ball's shadow towards the camera's right.
    MakeLight("sun", LightType::Directional, {}, {40, -50, 0}, Color::White(), 0.35f);
    MakeLight("red", LightType::Point, {-2, 0.8f, 0}, {}, {1, 0.2f, 0.1f, 1}, 4)->range = 4;
    auto spot = MakeLight("spot", LightType::Spot, {1.5f, 3, 1}, {90, 0, 0}, {0.3f, 0.5f, 1, 1}, 6);
    spot->range = 6;
    spot->spotAngle = 50;
    Place("floor", Floor(10), Lit({0.8f, 0.8f, 0.8f, 1}, 0, 0.7f), {0, 0, 0});
    Place("ball", Sphere(), Lit({0.9f, 0.9f, 0.9f, 1}, 0, 0.4f), {0, 0.7f, 0.5f}, 0.7f);
    EXPECT_TRUE(MatchesReference(*Frame(), "lit_lights_shadow"));
}

TEST_F(LitPictureTest, CutOutAndBlendedSurfacesMatchTheirReference) {
    LookingDown({0, 0, -5}, 0, {0.15f, 0.15f, 0.2f, 1});
    MakeLight("sun", LightType::Directional, {}, {20, 20, 0}, Color::White(), 1)->shadows = false;
    // A checker of holes (alpha 0 or 1) cut out of a green card, behind two blended panes
    // enabled front one first: the far (blue) pane must still be drawn first.
    auto holes = std::make_shared<Texture2D>(8, 8, "holes");
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            holes->SetPixel(x, y,
                            {255, 255, 255, static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0)});
    holes->Apply();
    auto card = Lit({0.3f, 0.9f, 0.3f, 1}, 0, 0.8f);
    card->mainTexture = holes;
    card->alphaMode = AlphaMode::Mask;
    card->doubleSided = true;
    auto quad = Square();
    Place("card", quad, card, {-0.9f, 0, 2}, 1.2f);
    auto red = Lit({1, 0.2f, 0.2f, 0.5f}, 0, 0.5f);
    red->alphaMode = AlphaMode::Blend;
    auto blue = Lit({0.2f, 0.3f, 1, 0.5f}, 0, 0.5f);
    blue->alphaMode = AlphaMode::Blend;
    Place("near red", quad, red, {0.6f, 0.3f, 0.5f}, 0.8f);
    Place("far blue", quad, blue, {1.1f, -0.3f, 1.2f}, 0.8f);
    EXPECT_TRUE(MatchesReference(*Frame(), "lit_alpha"));
}

// Five lamps around one small object: the dimmest one is left out, whichever order the lights
// were enabled in; an object out of every lamp's range is lit by none.
TEST_F(LitPictureTest, EachObjectTakesItsBrightestLightsUpToTheLimit) {
    static_assert(Light::kMaxLightsPerObject == 4);
    Screen::SetSize(64, 64);
    Light::ambientLight = Color::Black();
    auto camera = MakeCamera("cam", {0, 0, -3}, true, Color::Black());
    camera->orthographicSize = 1;
    auto material = Lit(Color::White());
    Place("card", Square(), material, {0, 0, 0}, 0.5f);
    auto lamp = [&](Color color, float intensity) {
        auto light = MakeLight("lamp", LightType::Point, {0, 0, -1}, {}, color, intensity);
        light->range = 5;
        return light;
    };
    // A dim blue one first, then four bright red ones.
    lamp({0, 0, 1, 1}, 0.5f);
    for (int i = 0; i < 4; ++i)
        lamp({1, 0, 0, 1}, 0.3f);
    auto lit = Frame()->GetPixel(32, 32);
    EXPECT_GT(lit.r, 100) << lit;
    EXPECT_LT(lit.b, 4) << lit;  // the fifth, dimmest light is not applied
    for (Light* l : std::vector<Light*>(Light::all().begin(), Light::all().end()))
        l->range = 0.5f;  // none reaches the card now
    EXPECT_PRED3(Near, Frame()->GetPixel(32, 32), kBlack, 2);
}

// With light probes installed each object takes the ambient light of the probe nearest it;
// without them the ambient colour.
TEST_F(LitPictureTest, AmbientComesFromTheNearestProbe) {
    Screen::SetSize(64, 32);
    auto camera = MakeCamera("cam", {0, 0, -3}, true, Color::Black());
    camera->orthographicSize = 1;
    auto material = Lit(Color::White());
    Place("left", Square(), material, {-1, 0, 0}, 0.9f);
    Place("right", Square(), material, {1, 0, 0}, 0.9f);
    auto probes = std::make_shared<LightProbes>();
    probes->positions = {{-2, 0, 0}, {2, 0, 0}};
    probes->colors = {{0.8f, 0, 0, 1}, {0, 0, 0.8f, 1}};
    LightmapSettings::SetLightProbes(probes);
    auto shot = Frame();
    const Color32 left = shot->GetPixel(16, 16), right = shot->GetPixel(48, 16);
    EXPECT_GT(left.r, 150) << left;
    EXPECT_LT(left.b, 10) << left;
    EXPECT_GT(right.b, 150) << right;
    EXPECT_LT(right.r, 10) << right;
    LightmapSettings::SetLightProbes(nullptr);
    Light::ambientLight = {0.5f, 0.5f, 0.5f, 1};
    EXPECT_PRED3(Near, Frame()->GetPixel(16, 16), (Color32{128, 128, 128, 255}), 12);
}

// Meshes sharing a mesh and a material are drawn in one instanced call and look exactly as
// when each is drawn on its own; a point light reaching only some of them splits the run.
TEST_F(LitPictureTest, SharedMeshAndMaterialDrawInstancedAndLookTheSame) {
    LookingDown({0, 3, -6}, 30, {0.05f, 0.05f, 0.08f, 1});
    MakeLight("sun", LightType::Directional, {}, {40, 20, 0}, Color::White(), 0.8f)->shadows =
        false;
    MakeLight("lamp", LightType::Point, {2.5f, 1, 0}, {}, {1, 0.5f, 0.2f, 1}, 3)->range = 2.5f;
    auto bumps = BumpMap(32, 2);
    auto make = [&] {
        auto material = Lit({0.4f, 0.6f, 0.9f, 1}, 0.3f, 0.5f);
        material->normalTexture = bumps;
        return material;
    };
    auto shared = make();
    auto sphere = Sphere(12, 24);
    std::vector<Ref<GameObject>> balls;
    for (int i = 0; i < 6; ++i)
        balls.push_back(Place("ball", sphere, shared,
                              {-2.5f + static_cast<float>(i), 0.5f, static_cast<float>(i % 2)},
                              0.45f));
    auto together = Frame();
    const int together_calls = renderer->stats().drawCalls;
    for (auto& ball : balls) {
        ball->GetComponent<MeshRenderer>()->material = make();
    }
    auto apart = Frame();
    EXPECT_EQ(renderer->stats().drawCalls, 6);
    // The balls out of the lamp's reach share one call; the lit ones their own.
    EXPECT_LT(together_calls, 6);
    EXPECT_GT(together_calls, 1);
    int differing = 0;
    for (int y = 0; y < apart->height(); ++y)
        for (int x = 0; x < apart->width(); ++x)
            differing += Near(together->GetPixel(x, y), apart->GetPixel(x, y), 2) ? 0 : 1;
    EXPECT_EQ(differing, 0);
}

// The lowest quality level draws hard edges; the higher ones multisample them.
TEST_F(LitPictureTest, QualityLevelsChooseMultisampling) {
    Screen::SetSize(64, 64);
    auto camera = MakeCamera("cam", {0, 0, -3}, true, Color::Black());
    camera->orthographicSize = 1;
    auto card = MakeQuad("card", {0, 0, 0}, nullptr);
    card->transform()->SetRotation(Math::Euler({0, 0, 30}));
    card->transform()->SetLocalScale({0.6f, 0.6f, 1});
    auto inBetween = [&] {
        auto shot = Frame();
        int count = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int r = shot->GetPixel(x, y).r;
                count += r > 8 && r < 247 ? 1 : 0;
            }
        return count;
    };
    QualitySettings::SetQualityLevel(0);
    EXPECT_EQ(inBetween(), 0);
    QualitySettings::SetQualityLevel(2);
    EXPECT_GT(inBetween(), 20);
    // Unlit interiors keep their exact colour either way.
    EXPECT_EQ(Frame()->GetPixel(32, 32), kWhite);
}

}  // namespace
}  // namespace RenderTest
