/*
 * Tests what the bridge forwards to the script's entry type and when: creation, throttled updates,
 * pause, destruction, messages, events and global exceptions. `Boot` creates the bridge, `player`
 * advances the frames or pauses, and `Calls` shows what arrived since the last look. Further tests
 * leave out the domain, the entry type or an optional method and expect no failure beyond a logged
 * error.
 */
#include "bridge_fixture.h"

using namespace Engine;
using Corvane::Game;

namespace {

class GameTest : public BridgeTest::BridgeFixture {};

TEST_F(GameTest, AwakeRunsInsideCreationAndFindsInheritedMethods) {
    Boot();
    EXPECT_EQ(Calls(), "Awake");
    EXPECT_TRUE(Game::IsLive());
    EXPECT_EQ(Game::sharedGame, game);
}

TEST_F(GameTest, UpdateIsThrottledByIntervalOnTheGameClock) {
    Boot();
    Calls();
    // 60 frames per second: the clock reaches 0.033 on the second frame, then every second one.
    std::string seen;
    for (int frame = 1; frame <= 6; ++frame) {
        player.Step(1.0f / 60);
        // `Calls` empties the record each time, so every character stands for exactly one frame.
        seen += Calls().empty() ? '.' : 'U';
    }
    EXPECT_EQ(seen, ".U.U.U");

    // t + 0.02 forwards nothing, t + 0.04 forwards.
    player.Step(0.02f);
    EXPECT_EQ(Calls(), "");
    player.Step(0.02f);
    EXPECT_EQ(Calls(), "Update");

    Time::SetTimeScale(0);
    // A full second of unscaled time, about thirty intervals, passes while the game clock stands
    // still.
    player.StepFrames(10, 0.1f);
    EXPECT_EQ(Calls(), "");
    Time::SetTimeScale(1);
}

TEST_F(GameTest, PauseAndDestructionAreForwardedAtOnce) {
    Boot();
    Calls();
    // No frame is stepped between the two changes, so neither waits for the update throttle.
    player.SetPaused(true);
    player.SetPaused(false);
    EXPECT_EQ(Calls(), "Pause true|Pause false");
    Script::Domain domain = Game::appdomain;
    Object::DestroyImmediate(gameObject.shared());
    EXPECT_FALSE(Game::appdomain);
    EXPECT_TRUE(domain.IsReleased());
    // The static still holds the destroyed bridge, and it reads as absent.
    EXPECT_FALSE(Game::sharedGame.IsNull());
    EXPECT_FALSE(Game::IsLive());
    // The fixture's own reference still reaches the destroyed bridge, whose domain is gone.
    game->DispatchMessage("{}");  // no domain: nothing happens, nothing fails
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
}

TEST_F(GameTest, OptionalEntryPointsAreSkippedSilently) {
    Boot(false);
    Calls();
    game->DispatchMessage("{\"a\":1}");
    EXPECT_EQ(Calls(), "");
    EXPECT_TRUE(log.Entries().empty());

    // Called by hand to remove the first bridge and clear the statics before the second `Boot`;
    // the framework's later call then handles the second bridge.
    TearDown();
    Boot(true);
    Calls();
    game->DispatchMessage("{\"a\":1}");
    EXPECT_EQ(Calls(), "Message {\"a\":1}");
}

TEST_F(GameTest, EventsCarryTypeAndThreeElementArray) {
    Boot();
    Calls();
    auto sender = GameObject::Create("button");
    game->DispatchEvent("42", {Script::Value(sender), Script::Value("click"), Script::Value("ok")});
    // An empty first value is nil in the script, yet the other two keep positions 2 and 3. The
    // empty last text leaves the trailing space expected below.
    game->DispatchEvent("43", {Script::Value(), Script::Value("tick"), Script::Value("")});
    EXPECT_EQ(Calls(), "Event 42 true click ok|Event 43 false tick ");
}

TEST_F(GameTest, NoDomainMeansEveryCallIsANoOp) {
    gameObject = GameObject::Create("Game");
    game = gameObject->AddComponent<Game>();
    game->DispatchEvent("1", {});
    game->DispatchGlobalException("a", "b");
    player.StepFrames(3, 0.1f);
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
}

TEST_F(GameTest, ProjectSelectsTheEntryType) {
    Boot(false, "Elsewhere");
    // The assembly has only `OstelProject` types, so `Elsewhere.Game` is not found and is reported
    // once.
    EXPECT_EQ(log.Count(LogLevel::Error, "Elsewhere.Game"), 1);
    player.StepFrames(3, 0.1f);  // nothing to call, nothing fails
}

TEST_F(GameTest, GlobalExceptionErrorIsOnlyLogged) {
    Boot();
    Calls();
    game->DispatchGlobalException("boom", "bad");
    // The recorder logs before it raises its error. A single entry shows that the handler's own
    // failure is not sent back to it.
    EXPECT_EQ(Calls(), "Global bad boom");
    EXPECT_EQ(log.Count(LogLevel::Error, "handler failed too"), 1);
}

}  // namespace
