/*
 * Tests the traffic between scripts and the host activity in both directions. `Call` passes a type
 * and data to the activity registered under `_javaClassName` and returns its optional text, while
 * `SendMessage` takes JSON to the script's `OnMessage` through a live bridge. Two recording
 * activities under different names show which one was reached. The resolved class is static state,
 * so it is reset before and after each test.
 */
#include "corvane/bridge/external_interface.h"
#include "bridge_fixture.h"
#include "corvane/bridge/bridge_bindings.h"
#include "platform/engine/activity_bridge.h"

using namespace Engine;
using Corvane::External::ExternalInterface;

namespace {

// Notes each request before choosing the outcome, so failed and empty ones are recorded too.
// `Fail` throws, `Nothing` gives no value, and another type such as `Init` gives `ok Init`.
class Recording : public HostActivity {
public:
    std::vector<std::string> requests;
    std::optional<std::string> call_by_game(const std::string& type,
                                            const std::string& data) override {
        requests.push_back(type + ":" + data);
        if (type == "Fail") throw std::runtime_error("activity failed");
        if (type == "Nothing") return std::nullopt;
        return "ok " + type;
    }
};

class ExternalInterfaceTest : public BridgeTest::BridgeFixture {
protected:
    std::shared_ptr<Recording> first = std::make_shared<Recording>();
    std::shared_ptr<Recording> second = std::make_shared<Recording>();
    void SetUp() override {
        // The reset comes first, so a class resolved by an earlier test cannot hide the name set
        // next.
        ExternalInterface::ResetForTesting();
        ExternalInterface::_javaClassName = "com.example.First";
        ActivityClassBridge::RegisterClass("com.example.First", first);
        ActivityClassBridge::RegisterClass("com.example.Second", second);
    }
    void TearDown() override {
        ExternalInterface::ResetForTesting();
        ActivityClassBridge::UnregisterClass("com.example.First");
        ActivityClassBridge::UnregisterClass("com.example.Second");
        // This override hides the base version, so it has to call it, or the bridge and its
        // statics would stay behind.
        BridgeFixture::TearDown();
    }
};

TEST_F(ExternalInterfaceTest, ClassResolvesOnceAndKeepsIt) {
    // The counter runs on across tests, so only the difference counts.
    int before = ActivityClassBridge::resolveCount();
    EXPECT_EQ(ExternalInterface::Call("Init", "tag-1"), "ok Init");
    ExternalInterface::_javaClassName = "com.example.Second";  // too late: already resolved
    EXPECT_EQ(ExternalInterface::Call("CopyFile", "a.dat"), "ok CopyFile");
    EXPECT_EQ(ActivityClassBridge::resolveCount() - before, 1);
    // Compared before the two calls below, which would add their own requests to the list.
    EXPECT_EQ(first->requests, (std::vector<std::string>{"Init:tag-1", "CopyFile:a.dat"}));
    EXPECT_TRUE(second->requests.empty());
    EXPECT_EQ(ExternalInterface::Call("Nothing", ""), std::nullopt);
    EXPECT_THROW(ExternalInterface::Call("Fail", ""), std::runtime_error);
}

TEST_F(ExternalInterfaceTest, MissingClassIsTheCallersError) {
    // The name is replaced before the first `Call`; the error comes from that call, not from the
    // assignment.
    ExternalInterface::_javaClassName = "com.example.Missing";
    EXPECT_THROW(ExternalInterface::Call("Init", ""), ArgumentError);
}

TEST_F(ExternalInterfaceTest, SendMessageReachesOnMessageOnlyWithALiveBridge) {
    ExternalInterface::SendMessage("{\"early\":true}");  // no bridge yet: dropped
    Boot(true);
    Calls();
    ExternalInterface::SendMessage("{\"pay\":1}");
    EXPECT_EQ(Calls(), "Message {\"pay\":1}");
    Object::DestroyImmediate(gameObject.shared());
    ExternalInterface::SendMessage("{\"late\":true}");
    // Neither the early nor the late message leaves a log entry; both are dropped silently.
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace

namespace {

// The work is done in `Awake`, so it also shows that `sharedGame` is already set at that moment.
// The missing result is turned into the text `nil`, because storing a real nil would add no entry.
const char* kCallerSource = R"lua(
local Game = {}
local seen = {}
function Game.Awake()
    local bridge = Corvane.Game.sharedGame
    bridge.interval = 0.25
    seen[#seen + 1] = Corvane.Game.version
    seen[#seen + 1] = Corvane.External.ExternalInterface.Call("Init", "from-script") or "nil"
    seen[#seen + 1] = tostring(Corvane.External.ExternalInterface.Call("Nothing", ""))
end
function Game.Update() end
function Game.OnDestroy() end
function Game.OnApplicationPause(p) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
function Game.OnMessage(json) seen[#seen + 1] = "message " .. json end
function Game.Dump() return table.concat(seen, "|") end
return { ["OstelProject.Game"] = Game }
)lua";

TEST_F(ExternalInterfaceTest, ScriptsReachTheBridgeAndTheActivity) {
    Script::Domain domain = Script::Domain::Create();
    // `Boot` does not install these bindings, and without them `Corvane` would be unknown to the
    // script. The test therefore builds its own domain but fills the fixture's fields, so
    // `TearDown` still cleans up.
    Corvane::BindBridge(domain);
    Script::AssemblyModule module{"main", kCallerSource};
    domain.LoadAssembly(Script::WriteAssembly({&module, 1}));
    Corvane::Game::appdomain = domain;
    gameObject = GameObject::Create("Game");
    game = gameObject->AddComponent<Corvane::Game>();
    EXPECT_FLOAT_EQ(game->interval, 0.25f);
    ExternalInterface::SendMessage("{}");
    auto dump = domain.GetType("OstelProject.Game").GetMethod("Dump", 0).Begin().InvokeForResult();
    EXPECT_EQ(dump.AsText(), "3.3.1|ok Init|nil|message {}");
    EXPECT_EQ(first->requests, (std::vector<std::string>{"Init:from-script", "Nothing:"}));
}

}  // namespace
