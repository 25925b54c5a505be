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

// A script failing every frame: the same error is written once a second with its count, and
// another error at once (after the count of the one before).
TEST_F(GameTest, ARepeatedErrorIsWrittenOnceASecondWithItsCount) {
    Script::Domain domain = Script::Domain::Create();
    Script::AssemblyModule module{"main", R"lua(
local Game = {}
local calls = 0
function Game.Awake() end
function Game.Update()
    calls = calls + 1
    if calls <= 10 then error("update failed") end
    error("another failure")
end
function Game.OnDestroy() end
function Game.OnApplicationPause(paused) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
return { ["OstelProject.Game"] = Game }
)lua"};
    domain.LoadAssembly(Script::WriteAssembly({&module, 1}));
    Game::appdomain = domain;
    gameObject = GameObject::Create("Game");
    game = gameObject->AddComponent<Game>();
    // One call a frame, 0.3 s apart on the injected real-time clock: the first at 0.3, counted
    // repeats at 1.5 and 2.7, the remaining one (3.0) written when the other error comes at 3.3.
    player.SetRealtimeClock([] { return Engine::Time::time(); });
    player.StepFrames(11, 0.3f);
    std::vector<std::string> lines;
    for (const auto& entry : log.Entries())
        if (entry.level == LogLevel::Error) lines.push_back(entry.message.substr(0, 40));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].find("[Game] "), 0u);
    EXPECT_NE(lines[0].find("update failed"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].find("[Game] repeated 4 times: "), 0u) << lines[1];
    EXPECT_EQ(lines[2].find("[Game] repeated 4 times: "), 0u) << lines[2];
    EXPECT_EQ(lines[3].find("[Game] repeated 1 time: "), 0u) << lines[3];
    EXPECT_NE(lines[4].find("another failure"), std::string::npos) << lines[4];
}

}  // namespace
