// The boot path end to end: a project packed with the content build (scripts, a view template and
// a text asset) is started with the bundle loader; the boot component verifies and loads the
// script assembly; the scripts' "Awake" loads the text through the loader facade and the view
// template asynchronously; the view announces itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/components.h"
#include "app/enter.h"
#include "corvane/bridge/game.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/loader/loader.h"
#include "corvane/pack/pack.h"
#include "platform/engine/engine.h"

namespace fs = std::filesystem;
using namespace Engine;

namespace {

// The scripts report through the log, and the tests look for these very prefixes, so the texts
// must change together. The chunk returns a table that maps the class name to its functions; the
// functions with empty bodies are there for the host to call.
const char* kGame = R"lua(
local Game = {}
function Game.Awake()
    Engine.Log.Info("awake: " .. Corvane.Loader.LoadText("hello", ".txt"))
    Engine.Log.Info("mapper: " .. Corvane.Json.Encode(Corvane.Json.Decode('{"b": [1], "a": true}')))
    local context = Corvane.Loader.LoadAssetAsync(Engine.ObjectTemplate, "Prefabs/MainView.prefab")
    context.completed = function(c)
        Engine.Log.Info("template: " .. c.status)
        c.result:Instantiate()
    end
end
function Game.Update() end
function Game.OnDestroy() end
function Game.OnApplicationPause(paused) end
function Game.StartView(id, name, object)
    Engine.Log.Info("view started: " .. name .. " on " .. object.name)
end
function Game.CloseView(id, name) end
return { ["OstelProject.Game"] = Game }
)lua";

// Replaces a file that already exists, which one test uses to swap a packed file. The stream is a
// temporary, so it is closed and its text written out when the statement ends.
void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Each test works in a directory of its own: game holds the project, installed the packed result
// and data what the running program stores. A test calls Pack first and Boot after it.
class BootTest : public ::testing::Test {
protected:
    // Process id and test name together keep tests that run at the same time out of each other's
    // files.
    fs::path root = fs::temp_directory_path() /
                    ("corvane-boot-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    LogCapture log;

    void SetUp() override {
        // A process id can be reused, so an aborted run may have left a directory of the same
        // name.
        fs::remove_all(root);
        const fs::path p = root / "game";
        Put(p / "project.json", R"({"version": "1.0.0"})");
        Put(p / "content/Configs/hello.txt", "hello from the content");
        // The object's name and the viewName field differ on purpose of the check: they come back
        // as "view started: main on MainView", which shows which is which.
        Put(p / "content/Prefabs/MainView.prefab", R"({"name": "MainView",
            "components": [{"type": "View", "fields": {"type": 1, "viewName": "main"}}]})");
        Put(p / "scripts/Game.lua", kGame);
        App::RegisterComponents();
    }
    // The game, its script domain, the loader, the device profile and the unsigned-scripts flag
    // are shared by the whole process and would leak into the next test. The files go last, once
    // the loader and the profile no longer refer to them.
    void TearDown() override {
        App::Enter::allowUnsignedScripts = false;
        Corvane::Game::sharedGame.Reset();
        Corvane::Game::appdomain = Script::Domain();
        Corvane::Core::AssetBundleLoader::ResetInstance();
        Application::Configure(DeviceProfile{});
        fs::remove_all(root);
    }

    // Packs the project and then points the device profile at the result. Saved data and
    // preferences also go below root, so TearDown removes them with the rest.
    void Pack() {
        Corvane::Pack::PackOptions options;
        options.project = root / "game";
        options.out = root / "installed";
        Corvane::Pack::RunPack(options);
        DeviceProfile profile;
        profile.streamingAssetsPath = (root / "installed").string();
        profile.persistentDataPath = (root / "data").string();
        profile.preferencesPath = (root / "prefs.db").string();
        Application::Configure(profile);
    }

    // Starts the bundle loader on the packed data file, then boots in a scene of its own.
    void Boot(Player& player) {
        auto* loader = Corvane::Core::AssetBundleLoader::Instance();
        Corvane::Core::AssetBundleLoader::IsUsing = true;
        Corvane::Core::AssetBundleLoader::Platform = "Android";
        // The completion callback does nothing; the test gives the work time by stepping frames
        // instead.
        loader->Startup({(root / "installed/data.bin").string()}, [] {});
        auto boot = GameObject::Create("Boot");
        boot->AddComponent<App::Enter>();
        // Ten frames of 0.05 s make half a second of game time in which the boot and the
        // asynchronous template load must finish.
        player.StepFrames(10, 0.05f);
    }
};

TEST_F(BootTest, ScriptsBootFromPackedContentAndTheViewAnnouncesItself) {
    Pack();
    Player player;
    Boot(player);
    EXPECT_TRUE(Corvane::Game::IsLive());
    EXPECT_TRUE(log.Contains("awake: hello from the content"));
    // The script decodes an object with b before a and with spaces; the encoder writes it back
    // with a first and without spaces.
    EXPECT_TRUE(log.Contains(R"(mapper: {"a":true,"b":[1]})"));
    EXPECT_TRUE(log.Contains("template: 1"));
    EXPECT_TRUE(log.Contains("view started: main on MainView"));
    EXPECT_TRUE(GameObject::Find("/Game"));
    // The expected lines could appear beside a failure elsewhere, so each logged error also fails
    // the test, with its message.
    for (auto& e : log.Entries())
        if (e.level == LogLevel::Error) ADD_FAILURE() << e.message;
}

// Boots twice from the same changed installation. The flag is what differs between the two runs,
// so it alone accounts for the second one going live.
TEST_F(BootTest, TamperedAssemblyIsRefusedUnlessUnsignedScriptsAreAllowed) {
    Pack();
    // A host whose trusted key is another one: the packed signature no longer verifies.
    Put(root / "installed/host.json",
        R"({"scriptPublicKey": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})");
    {
        // The inner scope ends this player before the second one is made.
        Player player;
        Boot(player);
        EXPECT_FALSE(Corvane::Game::IsLive());
        EXPECT_FALSE(GameObject::Find("/Game"));
        // Exactly one error: the refusal is not repeated on the frames that follow.
        EXPECT_EQ(log.Count(LogLevel::Error, "signature does not verify"), 1);
    }
    // Drops the loader started by the first boot, so that Boot can start a new one. The log keeps
    // its earlier entries, which is why the last check counts a different message.
    Corvane::Core::AssetBundleLoader::ResetInstance();
    App::Enter::allowUnsignedScripts = true;
    Player player;
    Boot(player);
    EXPECT_TRUE(Corvane::Game::IsLive());
    EXPECT_EQ(log.Count(LogLevel::Warning, "unsigned scripts allowed"), 1);
}

TEST_F(BootTest, SecondVisitBootsNothing) {
    Pack();
    Player player;
    Boot(player);
    ASSERT_TRUE(Corvane::Game::IsLive());
    auto again = GameObject::Create("Boot again");
    auto enter = again->AddComponent<App::Enter>();
    player.StepFrames(3, 0.05f);
    // With a game already live, the boot component switches itself off.
    EXPECT_FALSE(enter->enabled());
    EXPECT_EQ(log.Count(LogLevel::Info, "awake:"), 1);  // the scripts started once
    // The game's object may sit in a loaded scene or in the persistent one, so both are searched;
    // a second copy in either place raises the count above 1. Each comparison adds 1 when the name
    // matches and 0 otherwise.
    int games = 0;
    for (auto* scene : SceneManager::GetLoadedScenes())
        for (auto& r : scene->GetRootGameObjects())
            games += r->name() == "Game";
    for (auto& r : SceneManager::PersistentScene()->GetRootGameObjects())
        games += r->name() == "Game";
    EXPECT_EQ(games, 1);
}

}  // namespace
