// Building navigation with real Recast: rebuilds around building boxes on the worker pool,
// ground meshes collected from direct children only, rebuilds asked while inactive, and
// overlapping rebuilds.

#include "corvane/world/building_nav.h"
#include "nav/nav_fixture.h"
#include "platform/engine/assets/graphics.h"

namespace {

using namespace NavTest;
using Corvane::Render::BuildingNav;
using Corvane::Render::BuildingUnit;
using Boxes = std::optional<std::vector<Ref<BoxCollider>>>;

// Checks building navigation by the paths it yields: two corners mean a straight line, more mean a
// detour. The fixture sets up a ground mesh and two building boxes that lie across the line
// between these two points. A test asks for a rebuild with or without the boxes, steps frames
// until it is no longer pending, and queries the global NavMesh. Because that registry and the
// hold on builds are shared by all tests, TearDown clears both.
const Vector3 kFrom{-8, 0, 0}, kTo{8, 0, 0};

class BuildingNavTest : public ::testing::Test {
protected:
    void SetUp() override {
        area = GameObject::Create("area");
        auto ground = GameObject::Create("ground");
        ground->transform()->SetParent(area->transform(), false);
        ground->AddComponent<MeshFilter>()->mesh = Plane(20);
        // A child without a mesh filter, and a grandchild ground far away: neither counts.
        auto empty = GameObject::Create("empty");
        empty->transform()->SetParent(area->transform(), false);
        auto far = GameObject::Create("far");
        far->transform()->SetParent(empty->transform(), false);
        far->transform()->SetPosition({60, 0, 0});
        far->AddComponent<MeshFilter>()->mesh = Plane(10);

        nav = area->AddComponent<BuildingNav>();
        nav->bounds = Bounds{{0, 0, 0}, {20, 0, 20}};
        // The buildings aren't children of the area, so they matter only through the boxes handed
        // to a rebuild. Each spans 2 in x and 8 in z: the one at x = 3 covers x from 2 to 4 and z
        // from -4 to 4, so a path along z = 0 has to go round its end.
        for (float x : {-3.0f, 3.0f}) {
            auto building = GameObject::Create("building");
            building->transform()->SetPosition({x, 1, 0});
            auto box = building->AddComponent<BoxCollider>();
            box->size = {2, 2, 8};
            boxes.push_back(box);
        }
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT may leave builds on hold, which would stall the
        // rebuilds of later tests.
        NavMeshBuilder::HoldBuilds(false);
        NavMesh::RemoveAllNavMeshData();
    }

    // A stepped frame waits for the build it started: one frame always finishes a rebuild.
    bool Rebuild(const Boxes& list) {
        // Passing std::nullopt asks for a mesh of the ground alone.
        nav->UpdateDataAsync(list);
        player.Step(1.0f / 60);
        return !nav->rebuildPending();
    }

    // The result of the query isn't passed on; with no route the corners stay empty, and the tests
    // look at that.
    NavMeshPath Path() {
        NavMeshPath path;
        NavMesh::CalculatePath(kFrom, kTo, NavMesh::AllAreas, path);
        return path;
    }

    Player player;
    Ref<GameObject> area;
    Ref<BuildingNav> nav;
    std::vector<Ref<BoxCollider>> boxes;
};

TEST_F(BuildingNavTest, PathGoesAroundBuildingsAndIsStraightAgainWithoutThem) {
    EXPECT_EQ(nav->copyData().get(), nav->data.get());
    EXPECT_EQ(nav->data->name(), "area");
    EXPECT_TRUE(nav->dataInstance().valid());
    EXPECT_TRUE(Path().corners.empty());  // the empty base data

    ASSERT_TRUE(Rebuild(std::nullopt));
    // One source proves that only the direct child with a mesh was collected, and not the distant
    // grandchild.
    EXPECT_EQ(nav->baseSources().size(), 1u);
    EXPECT_EQ(Path().corners.size(), 2u);
    EXPECT_TRUE(nav->data->tile().empty());  // the base data is never rebuilt
    NavMeshHit hit;
    EXPECT_FALSE(NavMesh::SamplePosition({60, 0, 0}, hit, 1, NavMesh::AllAreas));

    ASSERT_TRUE(Rebuild(boxes));
    NavMeshPath around = Path();
    EXPECT_EQ(around.status, NavMeshPathStatus::PathComplete);
    ASSERT_GT(around.corners.size(), 2u);
    for (Vector3 c : around.corners)
        for (const auto& box : boxes)
            EXPECT_FALSE(InsideBox(c, box->transform()->position(), box->size));

    // A straight path again shows that the boxes of the previous rebuild weren't kept.
    ASSERT_TRUE(Rebuild(std::nullopt));
    EXPECT_EQ(Path().corners.size(), 2u);
    // Each rebuild has to replace the earlier registration; adding to it would leave several after
    // three rebuilds.
    EXPECT_EQ(NavMesh::dataCount(), 1);
}

TEST_F(BuildingNavTest, RebuildAskedWhileInactiveRunsOnceOnActivation) {
    area->SetActive(false);
    EXPECT_FALSE(nav->dataInstance().valid());  // disabling unregisters
    nav->UpdateDataAsync(boxes);
    player.StepFrames(3, 1.0f / 60);
    EXPECT_TRUE(nav->rebuildPending());
    EXPECT_EQ(nav->copyData().get(), nav->data.get());  // nothing built yet

    area->SetActive(true);
    // Taken before any frame is stepped, so activation itself must start the rebuild with its new
    // data.
    const NavMeshData* rebuilt = nav->copyData().get();
    EXPECT_NE(rebuilt, nav->data.get());
    ASSERT_TRUE(StepUntil(player, [&] { return !nav->rebuildPending(); }));
    player.StepFrames(3, 1.0f / 60);
    // A second rebuild would have put other data in place, so the same pointer after further
    // frames shows that it ran once.
    EXPECT_EQ(nav->copyData().get(), rebuilt);
    EXPECT_EQ(NavMesh::GetData(nav->dataInstance()).get(), rebuilt);
    EXPECT_EQ(NavMesh::dataCount(), 1);
    EXPECT_GT(Path().corners.size(), 2u);
}

TEST_F(BuildingNavTest, FramesGoOnDuringARebuildAndOverlappingRebuildsRegisterTheLater) {
    ASSERT_TRUE(Rebuild(std::nullopt));
    // Held builds can't finish, so both requests below are sure to overlap.
    NavMeshBuilder::HoldBuilds(true);
    nav->UpdateDataAsync(boxes);
    nav->UpdateDataAsync(std::nullopt);
    // Read after the second call, so this is the data of the later request.
    const NavMeshData* later = nav->copyData().get();
    const auto frame = Time::frameCount();
    player.StepFrames(10, 1.0f / 60);
    EXPECT_EQ(Time::frameCount(), frame + 10);
    EXPECT_TRUE(nav->rebuildPending());
    EXPECT_EQ(Path().corners.size(), 2u);  // the previous registration still answers

    NavMeshBuilder::HoldBuilds(false);
    ASSERT_TRUE(StepUntil(player, [&] {
        // Registration alone isn't enough: the tile must be filled too, and the data must be that
        // of the later request.
        return !nav->rebuildPending() && !NavMesh::GetData(nav->dataInstance())->tile().empty() &&
               NavMesh::GetData(nav->dataInstance()).get() == later;
    }));
    // Further frames give the earlier build, which had boxes, the chance to replace the later one,
    // which it must not do.
    player.StepFrames(5, 1.0f / 60);
    EXPECT_EQ(NavMesh::GetData(nav->dataInstance()).get(), later);
    EXPECT_EQ(NavMesh::dataCount(), 1);
    EXPECT_EQ(Path().corners.size(), 2u);  // the later request had no boxes
}

TEST(BuildingUnit, HidesItsBoxOutsideEditMode) {
    Player player;
    // In the third case the unit has no box, so the separate box object must stay active even
    // outside edit mode.
    struct Case {
        bool isEdit;
        bool withBox;
        bool boxActive;
    } cases[] = {{false, true, false}, {true, true, true}, {false, false, true}};
    for (const Case& c : cases) {
        auto boxObject = GameObject::Create("box");
        auto unit = GameObject::Create("unit")->AddComponent<BuildingUnit>();
        unit->isEdit = c.isEdit;
        if (c.withBox) unit->box = boxObject->AddComponent<BoxCollider>();
        player.Step(1.0f / 60);
        EXPECT_EQ(boxObject->activeSelf(), c.boxActive) << c.isEdit << c.withBox;
    }
}

}  // namespace
