// The navigation system on real Recast/Detour: builds, registration, path and position queries,
// area masks, data read back from its bundle payload, and builds on the worker thread.

#include <DetourNavMesh.h>

#include <cstddef>
#include <cstring>
#include <limits>

#include "nav/nav_fixture.h"

namespace {

using namespace NavTest;

class NavMeshTest : public ::testing::Test {
protected:
    void TearDown() override { NavMesh::RemoveAllNavMeshData(); }
    NavMeshBuildSettings settings = NavMesh::GetSettingsByIndex(0);
    Engine::LogCapture log;
};

TEST_F(NavMeshTest, PathIsStraightOnOpenGroundAndGoesAroundAWall) {
    auto ground = Plane(20);
    auto open = NavMeshBuilder::BuildNavMeshData(settings, {GroundSource(ground)}, Bounds{});
    ASSERT_FALSE(open->tile().empty());
    EXPECT_NEAR(open->sourceBounds.size.x, 20, 1e-4);
    auto instance = NavMesh::AddNavMeshData(open);
    NavMeshPath path;
    ASSERT_TRUE(NavMesh::CalculatePath({-8, 0, 0}, {8, 0, 0}, NavMesh::AllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
    ASSERT_EQ(path.corners.size(), 2u);
    EXPECT_NEAR(path.corners.back().x, 8, 0.2);

    // A wall across the middle with gaps at both ends: the path bends around one end.
    const Vector3 wall{0, 1, 0}, wallSize{1, 2, 14};
    auto walled = NavMeshBuilder::BuildNavMeshData(
        settings, {GroundSource(ground), BoxSource(wall, wallSize)}, Bounds{});
    instance.Remove();
    NavMesh::AddNavMeshData(walled);
    ASSERT_TRUE(NavMesh::CalculatePath({-8, 0, 0}, {8, 0, 0}, NavMesh::AllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
    EXPECT_GT(path.corners.size(), 2u);
    for (Vector3 c : path.corners)
        EXPECT_FALSE(InsideBox(c, wall, wallSize)) << c.x << "," << c.z;

    // Nothing walkable under the wall: the nearest point on the mesh lies beside it.
    NavMeshHit hit;
    ASSERT_TRUE(NavMesh::SamplePosition({0, 0, 0}, hit, 2, NavMesh::AllAreas));
    EXPECT_GT(std::abs(hit.position.x), 0.5f);
    EXPECT_EQ(hit.mask, 1);
    EXPECT_FALSE(NavMesh::SamplePosition({0, 0, 0}, hit, 0.1f, NavMesh::AllAreas));
}

TEST_F(NavMeshTest, QueriesAnswerNothingWithoutDataOrOutsideTheMask) {
    NavMeshPath path;
    NavMeshHit hit;
    EXPECT_FALSE(NavMesh::CalculatePath({0, 0, 0}, {1, 0, 0}, NavMesh::AllAreas, path));
    EXPECT_EQ(path.status, NavMeshPathStatus::PathInvalid);
    EXPECT_FALSE(NavMesh::SamplePosition({0, 0, 0}, hit, 5, NavMesh::AllAreas));

    NavMesh::AddNavMeshData(
        NavMeshBuilder::BuildNavMeshData(settings, {GroundSource(Plane(10))}, {}));
    // The ground is area 0; a mask without bit 0 sees none of it.
    EXPECT_FALSE(NavMesh::CalculatePath({-3, 0, 0}, {3, 0, 0}, 1 << 2, path));
    EXPECT_TRUE(NavMesh::CalculatePath({-3, 0, 0}, {3, 0, 0}, 1, path));
    // Far from the ground no start polygon is found.
    EXPECT_FALSE(NavMesh::CalculatePath({40, 0, 0}, {3, 0, 0}, NavMesh::AllAreas, path));
}

TEST_F(NavMeshTest, DataComesBackFromItsPayloadAndBrokenTilesAreRefused) {
    auto built = NavMeshBuilder::BuildNavMeshData(settings, {GroundSource(Plane(10), {100, 0, 0})},
                                                  {}, {100, 0, 0});
    auto bytes = built->Serialize();
    auto read = std::make_shared<NavMeshData>();
    std::string error;
    ASSERT_TRUE(read->Deserialize(bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(read->tile(), built->tile());
    EXPECT_EQ(read->position, Vector3(100, 0, 0));
    NavMesh::AddNavMeshData(read);
    NavMeshPath path;
    // The data lies at x = 100: queries are in world space.
    ASSERT_TRUE(NavMesh::CalculatePath({97, 0, 0}, {103, 0, 0}, NavMesh::AllAreas, path));
    EXPECT_NEAR(path.corners.front().x, 97, 0.2);

    // Header numbers that would turn every query point into NaN are refused by name.
    {
        const struct {
            const char* what;
            int number;  // of the 16 after magic and version
            float value;
            const char* reason;
        } headerCases[] = {
            {"position NaN", 6, std::numeric_limits<float>::quiet_NaN(), "header number 6"},
            {"position beyond a world", 8, 1e30f, "header number 8"},
            {"bounds infinite", 3, std::numeric_limits<float>::infinity(), "header number 3"},
        };
        for (const auto& c : headerCases) {
            SCOPED_TRACE(c.what);
            auto broken = bytes;
            std::memcpy(broken.data() + 8 + 4 * c.number, &c.value, sizeof c.value);
            EXPECT_FALSE(NavMeshData().Deserialize(broken.data(), broken.size(), error));
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
        auto still = bytes;
        const float zero = 0;
        for (int i = 9; i <= 12; ++i)
            std::memcpy(still.data() + 8 + 4 * i, &zero, sizeof zero);
        EXPECT_FALSE(NavMeshData().Deserialize(still.data(), still.size(), error));
        EXPECT_NE(error.find("rotation has no length"), std::string::npos) << error;
    }

    // Damage inside the tile (same length, so the envelope passes) is found when the asset is
    // read, not by every query failing later.
    constexpr std::size_t kTile = 4 + 4 + 16 * 4 + 4;  // where the tile starts in the payload
    struct Case {
        const char* what;
        std::size_t at;  // byte of the tile to change
        const char* reason;
    } cases[] = {{"magic", 0, "no tile header"},
                 {"version", 4, "another version"},
                 {"polygon count", 24, "counts"},
                 {"vertex count", 28, "counts"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto broken = bytes;
        broken[kTile + c.at] ^= 0x5a;
        auto data = std::make_shared<NavMeshData>("arena");
        EXPECT_FALSE(data->Deserialize(broken.data(), broken.size(), error));
        EXPECT_NE(error.find("tile 0 is damaged"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A polygon whose detail mesh holds no triangle: height queries would read its nearest
    // detail edge through a null pointer.
    {
        auto broken = bytes;
        dtMeshHeader h;
        std::memcpy(&h, broken.data() + kTile, sizeof h);
        auto align = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
        const std::size_t details = kTile + align(sizeof(dtMeshHeader)) + align(12u * h.vertCount) +
                                    align(sizeof(dtPoly) * h.polyCount) +
                                    align(sizeof(dtLink) * h.maxLinkCount);
        broken[details + offsetof(dtPolyDetail, triCount)] = 0;
        EXPECT_FALSE(NavMeshData().Deserialize(broken.data(), broken.size(), error));
        EXPECT_NE(error.find("a polygon without detail triangles"), std::string::npos) << error;

        // A vertex that is not a number: no edge would ever be nearest.
        broken = bytes;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(broken.data() + kTile + align(sizeof(dtMeshHeader)), &nan, sizeof nan);
        EXPECT_FALSE(NavMeshData().Deserialize(broken.data(), broken.size(), error));
        EXPECT_NE(error.find("a vertex that is not a finite number"), std::string::npos) << error;

        // A detail triangle on one corner.
        broken = bytes;
        dtPolyDetail first;
        std::memcpy(&first, broken.data() + details, sizeof first);
        const std::size_t tris = details + align(sizeof(dtPolyDetail) * h.polyCount) +
                                 align(12u * h.detailVertCount) + 4u * first.triBase;
        broken[tris + 1] = broken[tris];
        EXPECT_FALSE(NavMeshData().Deserialize(broken.data(), broken.size(), error));
        EXPECT_NE(error.find("a degenerate detail triangle"), std::string::npos) << error;

        // A polygon whose detail triangles mark none of their edges as its boundary: a point
        // beside it would be moved onto an edge that is not there.
        broken = bytes;
        for (unsigned t = 0; t < first.triCount; ++t)
            broken[tris + 4u * t + 3] = 0;
        EXPECT_FALSE(NavMeshData().Deserialize(broken.data(), broken.size(), error));
        EXPECT_NE(error.find("marks no boundary edge"), std::string::npos) << error;

        // A search tree node whose escape distance is the most negative index.
        if (h.bvNodeCount > 0) {
            broken = bytes;
            const std::size_t nodes = tris - 4u * first.triBase + align(4u * h.detailTriCount);
            const int lowest = std::numeric_limits<int>::min();
            std::memcpy(broken.data() + nodes + offsetof(dtBVNode, i), &lowest, sizeof lowest);
            EXPECT_FALSE(NavMeshData().Deserialize(broken.data(), broken.size(), error));
            EXPECT_NE(error.find("a search tree node out of range"), std::string::npos) << error;
        }
    }
    // The envelope's own faults: a tile cut short, a wrong length.
    for (std::size_t cut : {std::size_t{10}, std::size_t{40}}) {
        auto broken = bytes;
        broken.resize(broken.size() - cut);
        EXPECT_FALSE(NavMeshData().Deserialize(broken.data(), broken.size(), error));
    }
    // Data made in code is checked as it is added: refused, said so, never queried.
    NavMesh::RemoveAllNavMeshData();
    auto made = std::make_shared<NavMeshData>("made");
    auto tile = built->tile();
    tile[0] ^= 1;
    made->SetTile(tile, built->sourceBounds);
    EXPECT_FALSE(NavMesh::AddNavMeshData(made).valid());
    EXPECT_EQ(log.Count(LogLevel::Error, "navigation data made: tile 0 is damaged"), 1);
    EXPECT_EQ(NavMesh::dataCount(), 0);
}

TEST_F(NavMeshTest, AsyncBuildCompletesOnTheMainThreadWhileFramesGoOn) {
    Player player;
    auto data = std::make_shared<NavMeshData>("async");
    NavMesh::AddNavMeshData(data);
    NavMeshBuilder::HoldBuilds(true);
    auto op = NavMeshBuilder::UpdateNavMeshDataAsync(data, settings, {GroundSource(Plane(10))}, {});
    const auto version = data->version();
    player.StepFrames(5, 1.0f / 60);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(data->version(), version);  // untouched until the build finishes
    NavMeshBuilder::HoldBuilds(false);
    // A stepped frame waits for the build: it completes in the very next frame, every run.
    const auto frame = Time::frameCount();
    int completedIn = -1;
    op->OnCompleted([&](AsyncOperation&) { completedIn = static_cast<int>(Time::frameCount()); });
    player.Step(1.0f / 60);
    ASSERT_TRUE(op->isDone());
    EXPECT_EQ(completedIn, frame + 1);
    NavMeshPath path;
    EXPECT_TRUE(NavMesh::CalculatePath({-3, 0, 0}, {3, 0, 0}, NavMesh::AllAreas, path));
    EXPECT_THROW(NavMeshBuilder::UpdateNavMeshDataAsync(Ref<NavMeshData>(), settings, {}, {}),
                 ArgumentError);
}

}  // namespace
