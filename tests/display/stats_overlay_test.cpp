// The stats overlay: the lines and graph figures its model gives for the frames it saw, and on
// the headless renderer the panel drawn over the frame (above the game's own UI) when shown and
// nothing when hidden.

#include "corvane/display/stats_overlay.h"

#include <cmath>
#include <limits>

#include "graphics/render_fixture.h"

namespace {

using Corvane::Support::StatsModel;
using Corvane::Support::StatsOverlay;
using Corvane::Support::StatsSample;

StatsSample Sample(double ms, bool rendering = true) {
    StatsSample s;
    s.frameSeconds = ms / 1000;
    s.rendering = rendering;
    s.drawCalls = 50;
    s.triangles = 536;
    s.textureBytes = 40 * 1024;
    s.luaBytes = 3 * 1024 * 1024 / 2;
    s.bundles = 12;
    s.cacheEntries = 7;
    s.transfers = 2;
    return s;
}

TEST(StatsModelTest, LinesShowTheLatestFrameWithTheMeanAndWorstOfTheGraph) {
    StatsModel model;
    EXPECT_TRUE(model.Lines().empty());
    model.Add(Sample(10));
    model.Add(Sample(30));
    model.Add(Sample(20));
    EXPECT_EQ(model.Lines(), (std::vector<std::string>{
                                 "frame 20.00 ms, mean 20.00, worst 30.00",
                                 "50 draw calls, 536 triangles", "textures 40 KiB, Lua 1.5 MiB",
                                 "12 bundles, 7 cache entries", "2 transfers in flight"}));
    // Without a renderer the draw figures are left out.
    model.Add(Sample(20, false));
    EXPECT_EQ(model.Lines()[1], "rendering off");
    EXPECT_EQ(model.Lines()[2], "Lua 1.5 MiB");
}

TEST(StatsModelTest, TheGraphKeepsTheLastFramesAndScalesToTheWorstOfThem) {
    StatsModel model;
    EXPECT_DOUBLE_EQ(model.graphTop(), 2.0 / 60);  // at least two frames at 60 per second
    model.Add(Sample(100));
    EXPECT_DOUBLE_EQ(model.graphTop(), 0.1);
    for (std::size_t i = 0; i < StatsModel::kHistory; ++i)
        model.Add(Sample(5));
    // The long frame has left the graph, and the scale with it.
    ASSERT_EQ(model.frameTimes().size(), StatsModel::kHistory);
    EXPECT_DOUBLE_EQ(model.frameTimes().front(), 0.005);
    EXPECT_DOUBLE_EQ(model.graphTop(), 2.0 / 60);
    // A frame time that is no number (a clock gone wrong) counts as 0 and spreads nowhere.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0}) {
        StatsSample s = Sample(0);
        s.frameSeconds = bad;
        model.Add(s);
        EXPECT_EQ(model.frameTimes().back(), 0);
        EXPECT_DOUBLE_EQ(model.graphTop(), 2.0 / 60);
        EXPECT_EQ(model.Lines()[0].rfind("frame 0.00 ms, mean ", 0), 0u) << model.Lines()[0];
    }
}

using StatsOverlayTest = RenderTest::RenderFixture;

// Pixels of the top-left panel area that are white glyphs, and green graph bars.
struct Counts {
    int white = 0, green = 0;
};
Counts CountPanel(Render::Renderer& renderer) {
    auto screen = renderer.ReadScreen();
    Counts c;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 270; ++x) {
            auto p = screen->GetPixel(x, y);
            if (p.r > 200 && p.g > 200 && p.b > 200) ++c.white;
            if (p.g > 150 && p.r < 140 && p.b < 160) ++c.green;
        }
    return c;
}

TEST_F(StatsOverlayTest, ThePanelIsDrawnAboveTheGameWhenShownAndNotWhenHidden) {
    Engine::Screen::SetSize(480, 640);
    StatsOverlay overlay;
    auto frame = [&] {
        overlay.Update(Sample(8));
        player->Step(1.0f / 60);
    };
    frame();
    EXPECT_FALSE(overlay.panel());  // nothing is made while hidden
    const Counts hidden = CountPanel(*renderer);
    EXPECT_EQ(hidden.white, 0);
    EXPECT_EQ(hidden.green, 0);

    overlay.SetShown(true);
    for (std::size_t i = 0; i < StatsModel::kHistory; ++i)
        frame();  // a full graph
    // The game's UI added after the panel: the panel still draws on top of it.
    Box(300, Plain({200, 30, 30, 255}));
    frame();
    const Counts shown = CountPanel(*renderer);
    EXPECT_GT(shown.white, 150) << "the panel's text";
    EXPECT_GT(shown.green, 1000) << "the graph's bars";
    ASSERT_TRUE(overlay.panel());
    auto root = UI::Root::Instance();
    EXPECT_EQ(root->GetChildAt(root->numChildren() - 1), overlay.panel());

    overlay.Toggle();
    frame();
    const Counts off = CountPanel(*renderer);
    EXPECT_EQ(off.white, 0);
    EXPECT_EQ(off.green, 0);
}

}  // namespace
