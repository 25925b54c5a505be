// Building grids: the grid text, lookups inside and outside the grid, positions, the short-line
// error and the start-up step.

#include <gtest/gtest.h>

#include "corvane/world/building_grids.h"
#include "platform/engine/engine.h"

namespace {

using namespace Engine;
using Corvane::Render::BuildingGrids;
using Corvane::Render::BuildingGridsAsset;

TEST(BuildingGridsAsset, ReadsCellsAndAnswersTenOutsideTheGrid) {
    struct Case {
        const char* text;
    } cases[] = {{"0120\n3456"}, {"0120\r\n3456\r"}, {"0120  \n3456789"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BuildingGridsAsset grid;
        grid.Parse(c.text);
        ASSERT_EQ(grid.grids.size(), 2u);
        EXPECT_EQ(grid.grids[1].size(), 4u);  // the width of the first line, trimmed
        EXPECT_EQ(grid.ValueOf(2, 0), 2);
        EXPECT_EQ(grid.ValueOf(0, 1), 3);
        EXPECT_EQ(grid.ValueOf(3, 1), 6);
        for (auto [x, y] : {std::pair{4, 0}, {0, 2}, {-1, 0}, {0, -1}})
            EXPECT_EQ(grid.ValueOf(x, y), 10) << x << "," << y;
    }
    BuildingGridsAsset colon;
    colon.Parse("0:");
    EXPECT_EQ(colon.ValueOf(1, 0), 10);
}

TEST(BuildingGridsAsset, DigitsRoundTripAndLargerValuesDoNot) {
    BuildingGridsAsset grid;
    grid.Parse("0123\n4567\n8900");
    EXPECT_EQ(grid.Stringify(), "0123\n4567\n8900");
    auto zeros = BuildingGridsAsset::Init(3, 2);
    EXPECT_EQ(zeros->Stringify(), "000\n000");
    zeros->grids[0][1] = 12;
    EXPECT_EQ(zeros->Stringify(), "0120\n000");

    BuildingGridsAsset unchanged;
    unchanged.grids = {{1}};
    unchanged.Parse("");
    EXPECT_EQ(unchanged.Stringify(), "1");
}

TEST(BuildingGridsAsset, AShortLineIsAnIndexErrorNamingItAndLaterRowsStayUnset) {
    BuildingGridsAsset grid;
    try {
        grid.Parse("123\n456\n12\n789");
        FAIL() << "no error";
    } catch (const IndexError& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
    EXPECT_EQ(grid.ValueOf(1, 1), 5);   // rows before the short line were read
    EXPECT_EQ(grid.ValueOf(0, 2), 10);  // unset rows answer like cells outside the grid
    EXPECT_EQ(grid.ValueOf(0, 3), 10);
    // A final line feed leaves an empty last line, which is short too.
    EXPECT_THROW(grid.Parse("12\n34\n"), IndexError);
}

TEST(BuildingGrids, StartParsesTheAssetUnlessDataIsSetAndPlacesCells) {
    Player player;
    auto go = GameObject::Create("area");
    auto grids = go->AddComponent<BuildingGrids>();
    grids->asset = std::make_shared<TextAsset>("grid", std::vector<std::uint8_t>{'7', '8'});
    grids->startPoint = {10, 0, 20};
    EXPECT_EQ(grids->ToPosition(4, 2), Vector3(11, 0, 22));
    EXPECT_EQ(grids->GetValue(0, 0), 10);  // before start there is no grid
    player.Step(1.0f / 60);
    EXPECT_EQ(grids->GetValue(1, 0), 8);

    auto preset = GameObject::Create("preset")->AddComponent<BuildingGrids>();
    auto kept = BuildingGridsAsset::Init(1, 1);
    preset->data = kept;
    preset->asset = grids->asset;
    player.Step(1.0f / 60);
    EXPECT_EQ(preset->data.get(), kept.get());
    EXPECT_EQ(preset->GetValue(0, 0), 0);
}

}  // namespace
