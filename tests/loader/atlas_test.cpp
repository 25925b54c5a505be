// Atlas page names from the atlas menu, and sprites out of packed atlas pages.

#include <gtest/gtest.h>

#include "corvane/loader/atlas.h"
#include "corvane/loader/loader.h"
#include "loader/loader_fixture.h"

using namespace Corvane;
using namespace Corvane::LoaderTesting;
using Engine::Ref;

namespace {

// The menu lives for the process, so each case below uses atlas names of its own.
TEST(AtlasMenuTest, PageNamesFollowTheMenu) {
    Atlas::Parser(
        "orphan\n"
        "*t_a$1\n"
        "sword\n"
        "loose \t\r\n"
        "  lead\n"
        "\n"
        "*t_bare\n"
        "shield\n"
        "*t_many$1$2\n"
        "bow");
    Atlas::Parser("*t_a$4\nsword\n");  // a later entry replaces an earlier one

    struct Case {
        const char* atlas;
        const char* file;
        const char* page;
    };
    const Case cases[] = {
        {"t_a", "sword", "t_a$4"},         {"t_a", "unlisted", "t_a$0"},
        {"t_a", "loose", "t_a$1"},         {"t_a", "  lead", "t_a$1"},
        {"t_a", "lead", "t_a$0"},          {"t_bare", "shield", "t_bare"},
        {"t_many", "bow", "t_many$1$2"},   {"", "orphan", ""},
        {"t_unknown", "x", "t_unknown$0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Atlas::GetName(c.atlas, c.file), c.page) << c.atlas << "/" << c.file;
}

TEST(AtlasMenuTest, IsAtlasTakesIconNamesOnly) {
    EXPECT_TRUE(Atlas::IsAtlas("icon/a"));
    EXPECT_FALSE(Atlas::IsAtlas("Icon/a"));
    EXPECT_FALSE(Atlas::IsAtlas("ui/icon/a"));
}

TEST_F(LoaderTest, GetSpriteAnswersAtOnceFromACachedPageAndLaterOtherwise) {
    AddLoader();  // reads the packed menu: bow $0, shield $1, sword $2
    std::vector<Ref<Engine::Sprite>> got;
    auto record = [&](Ref<Engine::Sprite> s) { got.push_back(s); };

    Atlas::GetSprite("icon/item/shield", record);
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(StepUntil([&] { return !got.empty(); }));
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->name(), "shield");
    EXPECT_TRUE(Loader::cacheManager.Find("Atlas/icon_item$1.spriteatlas"));

    Atlas::GetSprite("icon/item/shield", record);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], got[0]);

    // A page that does not exist never answers.
    Atlas::GetSprite("icon/nothing/x", record);
    player.StepFrames(10, 1.0f / 60);
    EXPECT_EQ(got.size(), 2u);
}

}  // namespace
