// Lighting: the lightmap slot from one renderer or a loaded scene's root objects, the table
// replaced or appended, probes and ambient colour. Sector meshes: vertex layout and counts. A
// screenshot of a sector mesh beside a lightmapped quad.

#include "corvane/world/lighting.h"
#include "corvane/world/sector.h"
#include "graphics/render_fixture.h"
#include "platform/engine/assets/lighting.h"

namespace {

using namespace RenderTest;
using Corvane::Render::Lighting;
using Corvane::Render::Sector;

// Checks how lighting settings reach the global lightmap table, how sector meshes are laid out,
// and how both look when rendered. The lighting tests fill the table, activate a configured
// component and read the slot it chose. That table, the probes and the ambient colour are static
// and outlast a test, so each user must put them back. The mesh test reads vertices directly, and
// the last test compares single pixels before and after a lightmap is installed.
std::shared_ptr<Texture2D> Solid(Color32 colour, const char* name) {
    auto t = std::make_shared<Texture2D>(1, 1, name);
    t->SetPixel(0, 0, colour);
    t->Apply();
    return t;
}

class LightingTest : public ::testing::Test {
protected:
    void TearDown() override {
        LightmapSettings::Reset();
        // The saved colour was read when the fixture was constructed, before the test body could
        // change it.
        Light::ambientLight = saved;
    }
    // Replaces the whole table with entries that have no textures, so any texture found later was
    // installed by the component.
    static void Table(int entries) {
        std::vector<LightmapData> table(static_cast<std::size_t>(entries));
        LightmapSettings::SetLightmaps(table);
    }
    Ref<Lighting> Install(const std::function<void(Lighting&)>& setup) {
        auto go = GameObject::Create("lighting");
        // The object is inactive while the component is added and filled, so that its activation
        // sees finished settings.
        go->SetActive(false);
        auto lighting = go->AddComponent<Lighting>();
        lighting->lightmap = true;
        lighting->lightmapColor = colour;
        lighting->lightProbes = probes;
        lighting->ambient = true;
        lighting->ambientLight = {0.5f, 0.25f, 0, 1};
        // Runs after the defaults so that a test can override any of them, for example to clear
        // the probes.
        setup(*lighting);
        go->SetActive(true);
        return lighting;
    }
    static Ref<MeshRenderer> RendererWithIndex(const char* name, int index) {
        auto r = GameObject::Create(name)->AddComponent<MeshRenderer>();
        r->lightmapIndex = index;
        return r;
    }

    Player player;
    Color saved = Light::ambientLight;
    std::shared_ptr<Texture2D> colour = Solid(kGreen, "baked");
    std::shared_ptr<LightProbes> probes = std::make_shared<LightProbes>();
};

TEST_F(LightingTest, OneRendererGivesTheSlotReplacedOrAppended) {
    // Entries before, the renderer's index, then the expected size and slot. With 5 entries, index
    // 2 is replaced in place. With 2 entries, index 2 lies past the end and a third entry is
    // added. With none, index 4 doesn't pad the table: the entry lands in slot 0.
    struct Case {
        int entries;
        int index;
        int size;
        int at;
    } cases[] = {{5, 2, 5, 2}, {2, 2, 3, 2}, {0, 4, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        Table(c.entries);
        auto renderer = RendererWithIndex("r", c.index);
        Install([&](Lighting& l) { l.oneRenderer = renderer; });
        auto table = LightmapSettings::lightmaps();
        ASSERT_EQ(static_cast<int>(table.size()), c.size);
        EXPECT_EQ(table[static_cast<std::size_t>(c.at)].lightmapColor.get(), colour.get());
        // The other slots must still be empty, so neither replacing nor appending may touch them.
        for (int i = 0; i < c.size; ++i)
            if (i != c.at) {
                EXPECT_FALSE(table[static_cast<std::size_t>(i)].lightmapColor);
            }
        EXPECT_EQ(LightmapSettings::lightProbes().get(), probes.get());
        EXPECT_EQ(Light::ambientLight, (Color{0.5f, 0.25f, 0, 1}));
    }
}

TEST_F(LightingTest, NothingIsInstalledWithoutARendererOrAKnownScene) {
    // Sets values that differ from what Install would apply, so an unwanted change can't go
    // unnoticed.
    Table(1);
    LightmapSettings::SetLightProbes(probes);
    Light::ambientLight = {1, 1, 1, 1};
    for (const char* scene : {"", "Nowhere"}) {
        auto lighting = Install([&](Lighting& l) {
            l.sceneName = scene;
            l.lightProbes = {};
        });
        EXPECT_EQ(lighting->FindIndex(), -1);
        EXPECT_FALSE(LightmapSettings::lightmaps()[0].lightmapColor);
        EXPECT_EQ(LightmapSettings::lightProbes().get(), probes.get());
        EXPECT_EQ(Light::ambientLight, (Color{1, 1, 1, 1}));
    }
}

TEST_F(LightingTest, SceneSearchGoesPastRootsWithoutLightmapsInOrder) {
    SceneManager::RegisterBuiltIn("Lit", [](Scene&) {
        GameObject::Create("empty");
        RendererWithIndex("unlit", -1);
        auto holder = GameObject::Create("holder");
        auto child = RendererWithIndex("child", 3);
        // Once under the holder, the renderer is no longer a root object and is found only if the
        // search also looks below the roots.
        child->transform()->SetParent(holder->transform(), false);
        RendererWithIndex("later", 1);
    });
    SceneManager::LoadScene("Lit", LoadSceneMode::Additive);
    Table(4);
    auto lighting = Install([](Lighting& l) { l.sceneName = "Lit"; });
    // The index 3 comes from the child. The root with -1 is passed over, and the later root with
    // index 1 comes too late.
    EXPECT_EQ(lighting->FindIndex(), 3);
    EXPECT_EQ(LightmapSettings::lightmaps()[3].lightmapColor.get(), colour.get());
}

TEST(SectorMesh, DefaultsQualityAndYawShapeTheFan) {
    Player player;
    auto go = GameObject::Create("fan");
    go->AddComponent<MeshFilter>();
    auto sector = go->AddComponent<Sector>();
    // The reference is used again after the second Render, so that call must refill this same
    // mesh.
    const Mesh& mesh = *sector->mesh();
    EXPECT_EQ(go->GetComponent<MeshFilter>()->mesh.get(), &mesh);
    EXPECT_EQ(mesh.name(), "fan");
    // 32 segments have 33 edges, each with an inner and an outer vertex: 2 * 33 = 66. Even indices
    // are inner, odd ones outer.
    ASSERT_EQ(mesh.vertices.size(), 66u);
    EXPECT_EQ(mesh.triangles.size(), 6u * 32);
    // The sine and cosine of 45 degrees, so the default fan spans 90 degrees with an outer radius
    // of 1.
    const float r = std::sqrt(0.5f);
    EXPECT_NEAR(glm::length(mesh.vertices[0]), 0, 1e-6);
    EXPECT_NEAR(mesh.vertices[1].x, r, 1e-5);  // +45 degrees, towards +x
    EXPECT_NEAR(mesh.vertices[1].z, r, 1e-5);
    EXPECT_NEAR(mesh.vertices[65].x, -r, 1e-5);
    // Across the fan u falls from 1 to 0, while v is 0 at the inner radius and 1 at the outer.
    EXPECT_EQ(mesh.uv[0], Vector2(1, 0));
    EXPECT_EQ(mesh.uv[1], Vector2(1, 1));
    EXPECT_EQ(mesh.uv[65], Vector2(0, 1));
    EXPECT_EQ(mesh.normals[7], Vector3(0, 1, 0));
    EXPECT_EQ(std::vector<int>(mesh.triangles.begin(), mesh.triangles.begin() + 6),
              (std::vector<int>{0, 2, 1, 2, 3, 1}));

    // One segment leaves two edges, hence 4 vertices and 6 indices.
    sector->quality = 1;
    sector->clipMin = 1;
    sector->clipMax = 2;
    go->transform()->SetRotation(Math::Euler(0, 45, 0));
    sector->Render();
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.triangles.size(), 6u);
    // The yaw turns the fan: the first pair lies at 90 degrees, on +x.
    EXPECT_NEAR(mesh.vertices[0].x, 1, 1e-5);
    // The last edge moves from -45 to 0 degrees, so its outer vertex lies on +z at the outer
    // radius of 2.
    EXPECT_NEAR(mesh.vertices[3].z, 2, 1e-5);
}

using LightmapPicture = RenderFixture;

TEST_F(LightmapPicture, ShowsASectorMeshAndALightmappedQuad) {
    auto camera = MakeCamera("top", {0, 5, 0}, true);
    camera->transform()->SetRotation(Math::Euler(90, 0, 0));
    // Half the height of the view, so 10 world units fill 64 pixels, or 6.4 pixels per unit.
    camera->orthographicSize = 5;

    auto fan = GameObject::Create("fan");
    fan->AddComponent<MeshFilter>();
    auto fanRenderer = fan->AddComponent<MeshRenderer>();
    fanRenderer->material = std::make_shared<Material>("red");
    fanRenderer->material->shader = "Unlit/Color";
    fanRenderer->material->color = {1, 0, 0, 1};
    auto sector = fan->AddComponent<Sector>();
    sector->clipMin = 1;
    sector->clipMax = 4;
    sector->Render();

    auto quad = MakeQuad("quad", {-3, 0, -3}, nullptr);
    quad->transform()->SetRotation(Math::Euler(90, 0, 0));
    auto quadRenderer = quad->GetComponent<MeshRenderer>();
    quadRenderer->material->shader = "Standard";
    quadRenderer->lightmapIndex = 0;
    // Only the right half of a two-texel lightmap is used: green.
    auto baked = std::make_shared<Texture2D>(2, 1, "baked");
    baked->SetPixel(0, 0, kBlue);
    baked->SetPixel(1, 0, kGreen);
    baked->Apply();
    // The quad's u from 0 to 1 maps to 0.625 to 0.875, inside the right texel. Its middle lands on
    // 0.5 * 0.25 + 0.625 = 0.75, the centre of that texel.
    quadRenderer->lightmapScaleOffset = {0.25f, 1, 0.625f, 0};
    auto previous = Light::ambientLight;
    // With black ambient light, any colour on the quad has to come from the lightmap.
    Light::ambientLight = Color::Black();

    auto dark = Frame();
    // 32 - 3 * 6.4 = 12.8 gives column 13, and 32 + 3 * 6.4 = 51.2 gives row 51.
    const int qx = 13, qy = 51;  // world (-3, -3) on the 64-pixel screen (rows from the top)
    EXPECT_PRED3(Near, dark->GetPixel(qx, qy), kBlack, 8);  // no light, no lightmap yet

    auto lighting = GameObject::Create("lighting")->AddComponent<Lighting>();
    // The component stays disabled while its fields are set, so that enabling it applies them
    // together.
    lighting->SetEnabled(false);
    lighting->oneRenderer = quadRenderer;
    lighting->lightmap = true;
    lighting->lightmapColor = baked;
    lighting->SetEnabled(true);
    auto shot = Frame();
    EXPECT_PRED3(Near, shot->GetPixel(qx, qy), kGreen, 8);
    // The fan points up the screen (+z), between radius 1 and 4.
    EXPECT_PRED3(Near, shot->GetPixel(32, 32 - 16), kRed, 8);
    // The centre is at radius 0, while the red pixel checked above lies 16 / 6.4 = 2.5 units out.
    EXPECT_PRED3(Near, shot->GetPixel(32, 32), kBlack, 8);  // inside the inner radius
    // This fixture isn't LightingTest, so the test restores the shared settings itself.
    Light::ambientLight = previous;
    LightmapSettings::Reset();
}

}  // namespace
