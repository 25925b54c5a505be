// Navigation data made by the content build from a scene's ground meshes: loaded out of the
// packed scene bundle, registered and queried; and the project mistakes that stop the build.

#include <gtest/gtest.h>

#include <functional>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/pack/pack.h"
#include "pack/packed_project.h"
#include "platform/engine/engine.h"
#include "platform/nav/nav_mesh.h"

namespace {

using namespace Corvane;
using Core::AssetBundleLoader;
namespace fs = std::filesystem;

// A 20 m square on y = 0.
const char* kGroundMesh =
    R"({"vertices":[-10,0,-10, -10,0,10, 10,0,10, 10,0,-10],"triangles":[0,1,2, 0,2,3]})";

// The area lies at x = 10, its ground one level below it, and names the data the build makes;
// "Far" has a mesh of its own that is not named as ground.
const char* kScene = R"({"objects":[
    {"name":"Area","transform":{"position":[10,0,0]},
     "components":[{"type":"Holder","fields":{"data":{"asset":"Scenes/Main.navmesh"}}}],
     "children":[
        {"name":"Ground","components":[{"type":"MeshFilter","fields":{"mesh":{"asset":"Models/ground.mesh"}}}]}]},
    {"name":"Far","transform":{"position":[100,0,0]},
     "components":[{"type":"MeshFilter","fields":{"mesh":{"asset":"Models/ground.mesh"}}}]}]})";

// The navigation text goes into the project file as raw JSON, so a test can pass a list, a single
// object or a wrongly typed value without another helper.
void MakeProject(const fs::path& p, const std::string& navigation) {
    Testing::Put(p / "project.json", R"({"version":"1.0.0","navigation":)" + navigation + "}");
    Testing::Put(p / "content/Models/ground.mesh", kGroundMesh);
    Testing::Put(p / "content/Scenes/Main.scene", kScene);
}

class PackNavigationTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Registered navigation data is global, and a test may leave its data registered, so it is
        // cleared here before the bundles it came from are unloaded and the loader is dropped.
        Engine::NavMesh::RemoveAllNavMeshData();
        AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
        AssetBundleLoader::ResetInstance();
    }
    // As a fixture member the player exists before the test body starts and outlasts TearDown.
    Engine::Player player;
};

TEST_F(PackNavigationTest, SceneBundleCarriesDataBuiltFromItsGround) {
    auto content = Testing::PackProject([](const fs::path& p) {
        // "Area" has no mesh itself; the ground is on its child, so naming an object takes in what
        // lies below it.
        MakeProject(p, R"([{"scene":"Scenes/Main.scene","ground":["Area"],"agentRadius":0.2}])");
    });
    ASSERT_TRUE(Testing::StartLoaderOn(content, content.out.string()));
    auto bundle = AssetBundleLoader::Instance()->Load("app/scenes/main");
    ASSERT_TRUE(bundle);
    // The data sits in the scene's own bundle under the scene's path with the extension changed,
    // the same name that the Holder component in kScene refers to.
    auto data = bundle->LoadAsset<Engine::NavMeshData>("Assets/App/Scenes/Main.navmesh");
    ASSERT_TRUE(data);
    // The lookup goes by type as well as name: asking for a mesh under this name finds nothing.
    EXPECT_FALSE(bundle->LoadAsset<Engine::Mesh>("Assets/App/Scenes/Main.navmesh"));
    // The square spans x −10 to 10 and its parent moves it by 10, giving 0 to 20: centre 10, size
    // 20. With "Far" counted in, the span would be 0 to 110 and the centre 55.
    EXPECT_NEAR(data->sourceBounds.center.x, 10, 1e-4);
    EXPECT_NEAR(data->sourceBounds.size.x, 20, 1e-4);

    auto instance = Engine::NavMesh::AddNavMeshData(data);
    Engine::NavMeshPath path;
    // Both ends lie at least 2 m inside the square, well clear of the 0.2 m agent radius that
    // narrows the walkable area at its edges.
    ASSERT_TRUE(
        Engine::NavMesh::CalculatePath({2, 0, -3}, {18, 0, 5}, Engine::NavMesh::AllAreas, path));
    EXPECT_EQ(path.status, Engine::NavMeshPathStatus::PathComplete);
    ASSERT_EQ(path.corners.size(), 2u);  // straight across the plane
    EXPECT_NEAR(path.corners.back().x, 18, 0.2);
    // The mesh of "Far" is not ground.
    Engine::NavMeshHit hit;
    // The search reaches 1 m, and the nearest ground ends at x 20, 80 m away.
    EXPECT_FALSE(Engine::NavMesh::SamplePosition({100, 0, 0}, hit, 1, Engine::NavMesh::AllAreas));
    instance.Remove();
}

TEST_F(PackNavigationTest, WithoutAGroundListEveryMeshOfTheSceneIsGround) {
    auto content = Testing::PackProject(
        [](const fs::path& p) { MakeProject(p, R"([{"scene":"Scenes/Main.scene"}])"); });
    ASSERT_TRUE(Testing::StartLoaderOn(content, content.out.string()));
    auto bundle = AssetBundleLoader::Instance()->Load("app/scenes/main");
    ASSERT_TRUE(bundle);
    auto data = bundle->LoadAsset<Engine::NavMeshData>("Assets/App/Scenes/Main.navmesh");
    ASSERT_TRUE(data);
    // The returned handle is dropped, and the queries below rely on the data staying registered
    // all the same; TearDown removes it.
    Engine::NavMesh::AddNavMeshData(data);
    Engine::NavMeshHit hit;
    // Without a "ground" key both squares are taken, so a point on each is found, the one at x 100
    // included.
    EXPECT_TRUE(Engine::NavMesh::SamplePosition({100, 0, 0}, hit, 1, Engine::NavMesh::AllAreas));
    EXPECT_TRUE(Engine::NavMesh::SamplePosition({10, 0, 0}, hit, 1, Engine::NavMesh::AllAreas));
}

TEST_F(PackNavigationTest, MistakesInTheNavigationListStopTheBuild) {
    // A null spoil means the navigation text alone is the mistake. Otherwise the navigation entry
    // is well formed and spoil damages the content it refers to.
    struct Case {
        const char* navigation;
        const char* message;
        std::function<void(const fs::path&)> spoil;
    } cases[] = {
        {R"({"scene":"Scenes/Main.scene"})", "must be an array", nullptr},
        {R"([{"ground":["Area"]}])", "needs a \"scene\"", nullptr},
        {R"([{"scene":"Scenes/None.scene"}])", "Scenes/None.scene", nullptr},
        {R"([{"scene":"Models/ground.mesh"}])", "not a scene", nullptr},
        {R"([{"scene":"Scenes/Main.scene","ground":["Area/Roof"]}])", "no object Area/Roof",
         nullptr},
        {R"([{"scene":"Scenes/Main.scene","agentRadius":"wide"}])", "agentRadius", nullptr},
        {R"([{"scene":"Scenes/Main.scene","voxelSize":0}])", "voxelSize", nullptr},
        {R"([{"scene":"Scenes/Main.scene"}])", "Models/gone.mesh",
         [](const fs::path& p) {
             // This replaces the scene that MakeProject wrote, so the build meets a mesh reference
             // with no file behind it.
             Testing::Put(p / "content/Scenes/Main.scene",
                          R"({"objects":[{"name":"A","components":[{"type":"MeshFilter",
                              "fields":{"mesh":{"asset":"Models/gone.mesh"}}}]}]})");
         }},
        {R"([{"scene":"Scenes/Main.scene"}])", "no ground meshes",
         [](const fs::path& p) {
             Testing::Put(p / "content/Scenes/Main.scene", R"({"objects":[{"name":"A"}]})");
         }},
        {R"([{"scene":"Scenes/Main.scene"}])", "name clash",
         [](const fs::path& p) { Testing::Put(p / "content/Scenes/Main.navmesh", "mine"); }},
    };
    Engine::LogCapture quiet;
    for (const auto& c : cases) {
        try {
            Testing::PackProject([&](const fs::path& p) {
                MakeProject(p, c.navigation);
                // Spoil has to run after MakeProject, which would otherwise overwrite its files.
                // The test for empty is needed because calling an empty std::function throws an
                // exception that the handler below does not catch.
                if (c.spoil) c.spoil(p);
            });
            // Reached only when the build succeeds; the failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.navigation << ": no error";
        } catch (const Pack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.navigation << ": " << e.what();
        }
    }
}

}  // namespace
