// Live reload on a booted game: an edited script takes over within a few frames while the scene
// keeps running, and an edit that does not build, load or start leaves the running scripts in
// force with the error logged.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/components.h"
#include "app/enter.h"
#include "app/live_reload.h"
#include "corvane/bridge/game.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/loader/loader.h"
#include "corvane/pack/pack.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/engine.h"
#include "platform/ui/package.h"

namespace fs = std::filesystem;
using namespace Engine;

namespace {

// The entry type; `version` is what the frames log, `awake` runs at the end of "Awake".
std::string GameScript(const std::string& version, const std::string& awake = "") {
    return R"lua(
local Game = {}
local version = ")lua" +
           version + R"lua("
function Game.Awake()
    local hero = Engine.GameObject.Find("/Hero")
    if not hero then hero = Engine.GameObject.new("Hero") end
    Engine.Log.Info("awake " .. version .. " with hero " .. hero:GetInstanceID())
    )lua" + awake +
           R"lua(
end
function Game.Update() Engine.Log.Info("tick " .. version) end
function Game.OnDestroy() Engine.Log.Info("ondestroy " .. version) end
function Game.OnApplicationPause(paused) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
return { ["OstelProject.Game"] = Game }
)lua";
}

// Where `text` first appears in the log (-1 when nowhere).
int Position(const LogCapture& log, const std::string& text) {
    const auto entries = log.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].message.find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

// The stream is a temporary, closed at the end of the statement, so the whole text is on disk
// before the caller polls for changes.
void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Packs a small project, boots it through the Enter component and leaves it running for the test.
// The tests then edit the source files under `scripts`, not the installed pack, and let a
// ScriptReloader notice the difference.
class LiveReloadTest : public ::testing::Test {
protected:
    // The process ID and the test's name keep parallel runs and neighbouring tests out of each
    // other's folders.
    fs::path root = fs::temp_directory_path() /
                    ("corvane-reload-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Must stay declared after `root`, since members are initialised in declaration order and this
    // one is built from it.
    fs::path scripts = root / "game/scripts";
    LogCapture log;
    Player player;

    void SetUp() override {
        fs::remove_all(root);
        Put(root / "game/project.json", R"({"version": "1.0.0"})");
        Put(root / "game/content/Configs/hello.txt", "hello");
        Put(scripts / "Game.lua", GameScript("v1"));
        App::RegisterComponents();
        // A development build: the assembly is not signed.
        Corvane::Pack::PackOptions options;
        options.project = root / "game";
        options.out = root / "installed";
        options.signScripts = false;
        Corvane::Pack::RunPack(options);
        DeviceProfile profile;
        profile.streamingAssetsPath = (root / "installed").string();
        profile.persistentDataPath = (root / "data").string();
        profile.preferencesPath = (root / "prefs.db").string();
        Application::Configure(profile);
        // Goes with signScripts = false above: the pack carries no signature, so Enter has to be
        // told to accept it.
        App::Enter::allowUnsignedScripts = true;
        auto* loader = Corvane::Core::AssetBundleLoader::Instance();
        Corvane::Core::AssetBundleLoader::IsUsing = true;
        Corvane::Core::AssetBundleLoader::Platform = "Android";
        loader->Startup({(root / "installed/data.bin").string()}, [] {});
        GameObject::Create("Boot")->AddComponent<App::Enter>();
        // Booting is spread over frames. After these five the first scripts should have run Awake
        // and Update, which the first test asserts before it edits anything.
        player.StepFrames(5, 0.05f);
    }
    void TearDown() override {
        // The flag, the shared game, the domain and the loader are all static and outlive the
        // fixture, so each is put back here or the next test would start with this one's state.
        App::Enter::allowUnsignedScripts = false;
        if (auto game = GameObject::Find("/Game")) Object::DestroyImmediate(game.shared());
        Corvane::Game::sharedGame.Reset();
        Corvane::Game::appdomain = Script::Domain();
        Corvane::Core::AssetBundleLoader::ResetInstance();
        Application::Configure(DeviceProfile{});
        fs::remove_all(root);
    }

    // Polls once a frame, as the host does, until the frames log `tick`; the frames it took.
    int FramesUntil(App::ScriptReloader& reloader, const std::string& tick, int limit = 5) {
        for (int frame = 1; frame <= limit; ++frame) {
            // Clearing before each frame means a tick counts only when this very frame logged it.
            // On return the log therefore holds just the last frame, including the Awake line of a
            // reload that happened in it.
            log.Clear();
            // Polling comes before the step, so new scripts already run in the same frame and a
            // successful edit gives 1. If the limit passes without the tick the result is -1.
            reloader.Poll();
            player.Step(0.05f);
            if (log.Contains(tick)) return frame;
        }
        return -1;
    }
};

TEST_F(LiveReloadTest, AnEditTakesOverWithinAFrameAndTheSceneStays) {
    ASSERT_TRUE(Corvane::Game::IsLive());
    ASSERT_TRUE(log.Contains("awake v1"));
    auto hero = GameObject::Find("/Hero");
    ASSERT_TRUE(hero);
    const Script::Domain first = Corvane::Game::appdomain;
    App::ScriptReloader reloader(scripts, &Corvane::Pack::WriteLuaModules);
    EXPECT_EQ(reloader.Poll(), App::ScriptReloader::Result::Unchanged);

    Put(scripts / "Game.lua", GameScript("v2"));
    EXPECT_EQ(FramesUntil(reloader, "tick v2"), 1);
    EXPECT_EQ(reloader.reloads(), 1);
    // The same bridge and scene: the hero made by the first scripts is the one the new ones find.
    EXPECT_TRUE(log.Contains("awake v2 with hero " + std::to_string(hero->GetInstanceID())));
    // The old scripts were told they end before the new ones started.
    EXPECT_GE(Position(log, "ondestroy v1"), 0);
    EXPECT_LT(Position(log, "ondestroy v1"), Position(log, "awake v2"));
    EXPECT_TRUE(GameObject::Find("/Hero") == hero);
    EXPECT_TRUE(first.IsReleased());
    EXPECT_FALSE(Corvane::Game::appdomain.IsReleased());

    // A new module counts as a change too.
    Put(scripts / "util/helper.lua", "return { [\"OstelProject.Helper\"] = {} }");
    EXPECT_EQ(reloader.Poll(), App::ScriptReloader::Result::Reloaded);
    EXPECT_TRUE(Corvane::Game::appdomain.GetType("OstelProject.Helper"));
}

TEST_F(LiveReloadTest, ABrokenEditKeepsTheRunningScripts) {
    App::ScriptReloader reloader(scripts, &Corvane::Pack::WriteLuaModules);
    Put(scripts / "Game.lua", GameScript("v2"));
    ASSERT_EQ(FramesUntil(reloader, "tick v2"), 1);

    // `restarted`: the running scripts were told they end and start over.
    struct Case {
        const char* what;
        std::string source;
        const char* error;
        bool restarted;
    } cases[] = {
        {"does not compile", "local Game = {", "expected", false},
        {"fails in Awake", GameScript("v3", "error('boom in awake')"), "boom in awake", true},
        {"has no entry type", "return {}", "no type OstelProject.Game", false},
        {"lacks an entry method", "return { [\"OstelProject.Game\"] = { Awake = function() end } }",
         "no entry method Update", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Script::Domain running = Corvane::Game::appdomain;
        Put(scripts / "Game.lua", c.source);
        log.Clear();
        EXPECT_EQ(reloader.Poll(), App::ScriptReloader::Result::Failed);
        EXPECT_NE(reloader.lastError().find(c.error), std::string::npos) << reloader.lastError();
        EXPECT_EQ(log.Count(LogLevel::Error, "[Reload] the changed scripts are not used"), 1);
        EXPECT_EQ(log.Contains("ondestroy v2"), c.restarted);
        EXPECT_EQ(log.Count(LogLevel::Info, "awake v2"), c.restarted ? 1 : 0);
        // Reported once: the next look at the same files is quiet.
        EXPECT_EQ(reloader.Poll(), App::ScriptReloader::Result::Unchanged);
        log.Clear();
        player.StepFrames(2, 0.05f);
        EXPECT_TRUE(log.Contains("tick v2"));
        EXPECT_FALSE(log.Contains("tick v3"));
        EXPECT_FALSE(running.IsReleased());
        EXPECT_TRUE(Corvane::Game::appdomain.GetType("OstelProject.Game"));
    }
    Put(scripts / "Game.lua", GameScript("v4"));
    EXPECT_EQ(FramesUntil(reloader, "tick v4"), 1);
}

}  // namespace

namespace {

// The log's lines, for failure messages.
std::string Lines(const LogCapture& log) {
    std::string text;
    for (const auto& entry : log.Entries())
        text += entry.message + "\n";
    return text;
}

// A PNG of `size` × `size` pixels of one colour.
std::string Png(Color32 colour, int size = 4) {
    Texture2D t(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            t.SetPixel(x, y, colour);
    auto bytes = t.EncodeToPNG();
    return std::string(bytes.begin(), bytes.end());
}

// The scene "Arena": one object of the given name showing the sprite Arts/logo.png.
std::string ArenaScene(const std::string& object) {
    return R"({"objects": [{"name": ")" + object +
           R"(", "components": [{"type": "SpriteRenderer", "fields": {"sprite": {"asset": "Arts/logo.png"}}}]}]})";
}

// The UI package "Hud" with one component item of the given name.
std::string HudPackage(const std::string& item) {
    return R"({"version": 1, "id": "hud", "items": [{"id": "c0", "name": ")" + item +
           R"(", "type": "component", "width": 10, "height": 10}]})";
}

// A packed game that runs the scene Arena from its content, with a texture, a data table and a
// scene of its own; the reloader packs it as the run did.
class ContentReloadTest : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() /
                    ("corvane-content-reload-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path game = root / "game";
    LogCapture log;
    Player player;
    Corvane::Core::AssetBundleLoader* loader = nullptr;

    static Corvane::Pack::PackOptions Build(const fs::path& project, const fs::path& out) {
        Corvane::Pack::PackOptions options;
        options.project = project;
        options.out = out;
        options.signScripts = false;
        return options;
    }

    void SetUp() override {
        fs::remove_all(root);
        Put(game / "project.json", R"({"version": "1.0.0"})");
        Put(game / "content/Arts/logo.png", Png({255, 0, 0, 255}));
        Put(game / "content/Configs/items.table.csv", "3,5\n1,Sword\n");
        Put(game / "content/Scenes/Arena.scene", ArenaScene("Tower"));
        Put(game / "ui/Hud/Hud.json", HudPackage("Panel"));
        App::RegisterComponents();
        Corvane::Pack::RunPack(Build(game, root / "installed"));
        DeviceProfile profile;
        profile.streamingAssetsPath = (root / "installed").string();
        profile.persistentDataPath = (root / "data").string();
        profile.preferencesPath = (root / "prefs.db").string();
        Application::Configure(profile);
        loader = Corvane::Core::AssetBundleLoader::Instance();
        Corvane::Core::AssetBundleLoader::IsUsing = true;
        Corvane::Core::AssetBundleLoader::Platform = "Android";
        loader->Startup({(root / "installed/data.bin").string()}, [] {});
        ASSERT_TRUE(loader->Load("app/scenes/arena"));
        SceneManager::LoadScene("Arena");
        player.Step(0.05f);
        ASSERT_TRUE(GameObject::Find("/Tower"));
        Corvane::Loader::LoadGUI("Hud", nullptr);
        ASSERT_TRUE(UI::Package::GetByName("Hud"));
    }
    void TearDown() override {
        Corvane::Loader::SharedCache().Clear();
        Corvane::Core::AssetBundleLoader::ResetInstance();
        Application::Configure(DeviceProfile{});
        fs::remove_all(root);
    }

    App::ContentReloader Reloader() {
        return App::ContentReloader(
            game, game / "scripts", game / ".corvane/reload",
            [this](const fs::path& out) { Corvane::Pack::RunPack(Build(game, out)); });
    }

    std::string Table() {
        auto bundle = loader->Load("app/configs");
        auto text = bundle ? bundle->LoadAsset<TextAsset>("Assets/App/Configs/items.bytes")
                           : Ref<TextAsset>();
        return text ? text->text() : std::string();
    }
};

TEST_F(ContentReloadTest, AChangedFileIsPackedAndOnlyItsBundleSwappedIn) {
    auto reloader = Reloader();
    EXPECT_EQ(reloader.Poll(), App::ContentReloader::Result::Unchanged);
    auto logo = loader->Load("app/arts")->LoadAsset<Texture2D>("Assets/App/Arts/logo.png");
    ASSERT_TRUE(logo);
    const auto version = logo->version();

    // An image of the same size: the texture the game holds takes the new pixels, the scene
    // stays.
    auto tower = GameObject::Find("/Tower");
    Put(game / "content/Arts/logo.png", Png({0, 0, 255, 255}));
    log.Clear();
    ASSERT_EQ(reloader.Poll(), App::ContentReloader::Result::Reloaded) << reloader.lastError();
    player.Step(0.05f);
    EXPECT_EQ(reloader.changedBundles(), std::vector<std::string>{"app/arts"});
    EXPECT_EQ(logo->GetPixel(1, 1), (Color32{0, 0, 255, 255}));
    EXPECT_GT(logo->version(), version);
    EXPECT_TRUE(log.Contains("[Reload] Arts/logo.png: reloaded in place"));
    EXPECT_FALSE(log.Contains("is reloaded"));
    EXPECT_TRUE(GameObject::Find("/Tower") == tower);

    // A data table: its bundle alone changes, the scene is loaded again and later loads read
    // the new table.
    const std::string table = Table();
    Put(game / "content/Configs/items.table.csv", "3,5\n1,Sword\n2,Shield\n");
    log.Clear();
    ASSERT_EQ(reloader.Poll(), App::ContentReloader::Result::Reloaded) << reloader.lastError();
    player.Step(0.05f);
    EXPECT_EQ(reloader.changedBundles(), std::vector<std::string>{"app/configs"});
    EXPECT_TRUE(
        log.Contains("[Reload] content/Configs/items.table.csv: the scene Arena is reloaded"))
        << Lines(log);
    EXPECT_NE(Table(), table);
    EXPECT_NE(Table().find("Shield"), std::string::npos);

    // The scene itself, and an image of another size (its sprites are remade with the scene).
    Put(game / "content/Scenes/Arena.scene", ArenaScene("Castle"));
    Put(game / "content/Arts/logo.png", Png({0, 255, 0, 255}, 8));
    log.Clear();
    ASSERT_EQ(reloader.Poll(), App::ContentReloader::Result::Reloaded) << reloader.lastError();
    player.Step(0.05f);
    EXPECT_EQ(reloader.changedBundles(),
              (std::vector<std::string>{"app/arts", "app/scenes/arena"}));
    EXPECT_TRUE(log.Contains("the scene Arena is reloaded")) << Lines(log);
    EXPECT_FALSE(GameObject::Find("/Tower"));
    auto castle = GameObject::Find("/Castle");
    ASSERT_TRUE(castle);
    auto sprite = castle->GetComponent<SpriteRenderer>();
    ASSERT_TRUE(sprite && sprite->sprite);
    EXPECT_EQ(sprite->sprite->texture()->width(), 8);

    // A UI package: registered again from its new bundle.
    Put(game / "ui/Hud/Hud.json", HudPackage("Menu"));
    ASSERT_EQ(reloader.Poll(), App::ContentReloader::Result::Reloaded) << reloader.lastError();
    EXPECT_EQ(reloader.changedBundles(), std::vector<std::string>{"gui/hud"});
    auto hud = UI::Package::GetByName("Hud");
    ASSERT_TRUE(hud);
    EXPECT_TRUE(hud->GetItemByName("Menu"));
    EXPECT_FALSE(hud->GetItemByName("Panel"));
    EXPECT_EQ(reloader.reloads(), 4);
}

TEST_F(ContentReloadTest, ABrokenFileIsReportedAndTheLoadedContentStays) {
    auto reloader = Reloader();
    const std::string table = Table();
    auto logo = loader->Load("app/arts")->LoadAsset<Texture2D>("Assets/App/Arts/logo.png");
    struct Case {
        const char* file;
        std::string text;
        const char* error;
    } cases[] = {
        {"content/Configs/items.table.csv", "3,5\nnot a number,Sword\n", "items.table.csv"},
        {"content/Arts/logo.png", Png({0, 0, 255, 255}).substr(0, 30), "logo.png"},
        {"content/Scenes/Arena.scene", "{\"objects\": [", "Arena.scene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string good = [&] {
            std::ifstream in(game / c.file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        Put(game / c.file, c.text);
        log.Clear();
        EXPECT_EQ(reloader.Poll(), App::ContentReloader::Result::Failed);
        EXPECT_NE(reloader.lastError().find(c.error), std::string::npos) << reloader.lastError();
        EXPECT_EQ(log.Count(LogLevel::Error, std::string("[Reload] ") + c.file +
                                                 ": the changed content is not used"),
                  1)
            << Lines(log);
        // Reported once; the game goes on with what it had.
        EXPECT_EQ(reloader.Poll(), App::ContentReloader::Result::Unchanged);
        player.Step(0.05f);
        EXPECT_EQ(Table(), table);
        EXPECT_EQ(logo->GetPixel(0, 0), (Color32{255, 0, 0, 255}));
        EXPECT_TRUE(GameObject::Find("/Tower"));
        Put(game / c.file, good);
        EXPECT_EQ(reloader.Poll(), App::ContentReloader::Result::Reloaded);
        EXPECT_TRUE(reloader.changedBundles().empty());  // the same bytes as before
    }
}

}  // namespace
