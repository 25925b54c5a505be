// The repository's material sampler (examples/art/material_sampler) packed by the content build,
// loaded from its bundle, placed by its object template and drawn by the lit renderer: the
// textured ball, the cut-out leaf, the blended glass with its metal pin, in the sun's shadow and
// a lamp's light, as the reference picture shows. A changed material must not pass for it.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "corvane/bundles/content_settings.h"
#include "graphics/render_fixture.h"
#include "graphics/support/picture.h"
#include "pack/packed_project.h"
#include "platform/engine/assets/lighting.h"

namespace RenderTest {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> SamplerModel() {
    // The reference folder is tests/graphics/references of the source tree.
    const fs::path path =
        fs::path(CORVANE_REFERENCE_DIR).parent_path().parent_path().parent_path() /
        "examples/art/material_sampler/material_sampler.glb";
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Ref<Material> MaterialOf(const Ref<GameObject>& top, const char* path) {
    Transform* t = top->transform()->Find(path);
    auto r = t ? t->gameObject()->GetComponent<MeshRenderer>() : nullptr;
    return r ? r->material : Ref<Material>();
}

class SamplerPictureTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        if (!renderer) return;
        savedAmbient = Light::ambientLight;
        Light::ambientLight = {0.22f, 0.24f, 0.28f, 1};
        Screen::SetSize(200, 150);
    }
    void TearDown() override {
        if (renderer) Light::ambientLight = savedAmbient;
        if (Corvane::Core::AssetBundleLoader::IsUsing) {
            Corvane::Core::AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
            Corvane::Core::AssetBundleLoader::ResetInstance();
            Corvane::Core::AssetBundleLoader::IsUsing = false;
        }
        RenderFixture::TearDown();
    }

    // The sampler packed into a fresh project, its template instantiated over a floor, lit by
    // the sun (casting shadows) and a lamp; `change` alters the instance before the frame.
    std::shared_ptr<Texture2D> Sampler(const std::function<void(const Ref<GameObject>&)>& change =
                                           [](const Ref<GameObject>&) {}) {
        const std::vector<std::uint8_t> model = SamplerModel();
        if (model.empty()) {
            ADD_FAILURE() << "the material sampler is missing";
            return nullptr;
        }
        content = Corvane::Testing::PackProject([&](const fs::path& p) {
            Corvane::Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
            Corvane::Testing::Put(p / "content/Models/material_sampler.glb", model);
        });
        download = std::make_unique<Corvane::Testing::TempFolder>();
        if (!Corvane::Testing::StartLoaderOn(content, download->Path().string())) {
            ADD_FAILURE() << "the bundle loader did not start";
            return nullptr;
        }
        auto bundle = Corvane::Core::AssetBundleLoader::Instance()->Load("app/models");
        auto tmpl = bundle ? bundle->LoadAsset<ObjectTemplate>(
                                 std::string("Assets/App/Models/material_sampler") +
                                 Corvane::Core::ContentSettings::kTemplateExtension)
                           : nullptr;
        auto top = tmpl ? tmpl->Instantiate() : nullptr;
        if (!top) {
            ADD_FAILURE() << "the sampler's template did not load";
            return nullptr;
        }
        change(top);

        auto camera = MakeCamera("cam", {0, 1.95f, -3.35f}, false, {0.07f, 0.08f, 0.11f, 1});
        camera->transform()->SetRotation(Math::Euler({15, 0, 0}));
        auto sunObject = GameObject::Create("sun");
        sunObject->transform()->SetRotation(Math::Euler({50, -35, 0}));
        auto sun = sunObject->AddComponent<Light>();
        sun->type = LightType::Directional;
        sun->color = {1, 0.96f, 0.88f, 1};
        sun->intensity = 0.9f;
        sun->shadows = true;
        auto lampObject = GameObject::Create("lamp");
        lampObject->transform()->SetPosition({0.2f, 1.9f, -1.2f});
        auto lamp = lampObject->AddComponent<Light>();
        lamp->type = LightType::Point;
        lamp->color = {0.55f, 0.75f, 1, 1};
        lamp->intensity = 1.6f;
        lamp->range = 4;

        auto floor = GameObject::Create("floor");
        auto mesh = std::make_shared<Mesh>("floor");
        mesh->vertices = {{-4, 0, -3}, {-4, 0, 4}, {4, 0, 4}, {4, 0, -3}};
        mesh->normals.assign(4, Vector3{0, 1, 0});
        mesh->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        mesh->triangles = {0, 1, 2, 0, 2, 3};
        mesh->RecalculateBounds();
        floor->AddComponent<MeshFilter>()->mesh = mesh;
        auto stone = std::make_shared<Material>("stone");
        stone->shader = "Standard";
        stone->color = {0.62f, 0.6f, 0.56f, 1};
        stone->roughness = 0.85f;
        floor->AddComponent<MeshRenderer>()->material = stone;
        return Frame();
    }

    Color savedAmbient;
    Corvane::Testing::PackedContent content;
    std::unique_ptr<Corvane::Testing::TempFolder> download;
};

TEST_F(SamplerPictureTest, PackedMaterialSamplerMatchesItsReference) {
    auto shot = Sampler();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(MatchesReference(*shot, "sampler_packed"));
}

// One material value changed on the instance: the comparison must see it. (The ball's normal
// map is too fine to show at this size: without it the picture stays within the tolerance.)
struct SamplerChange {
    const char* name;
    void (*change)(const Ref<GameObject>& top);
};

void PrintTo(const SamplerChange& c, std::ostream* out) {
    *out << c.name;
}

class ChangedSamplerPictureTest : public SamplerPictureTest,
                                  public ::testing::WithParamInterface<SamplerChange> {};

TEST_P(ChangedSamplerPictureTest, DoesNotPassForTheReference) {
    auto shot = Sampler(GetParam().change);
    ASSERT_TRUE(shot);
    EXPECT_FALSE(MatchesReference(*shot, "sampler_packed", {}, /*mayUpdate=*/false));
}

INSTANTIATE_TEST_SUITE_P(
    Materials, ChangedSamplerPictureTest,
    ::testing::Values(SamplerChange{"BallBaseColour",
                                    [](const Ref<GameObject>& top) {
                                        MaterialOf(top, "Sampler/Ball")->color = {0.3f, 1, 0.3f, 1};
                                    }},
                      SamplerChange{"BallWithoutGlow",
                                    [](const Ref<GameObject>& top) {
                                        MaterialOf(top, "Sampler/Ball")->emissive = Color::Black();
                                    }},
                      SamplerChange{"LeafNotCutOut",
                                    [](const Ref<GameObject>& top) {
                                        MaterialOf(top, "Sampler/Leaf")->alphaMode =
                                            AlphaMode::Opaque;
                                    }}),
    [](const ::testing::TestParamInfo<SamplerChange>& info) { return info.param.name; });

}  // namespace
}  // namespace RenderTest
