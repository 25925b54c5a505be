// The demo project of examples/demo end to end: packed with the content build, served by the
// content server, booted like a device boots it, and played through its scripted session. The
// scripts log one summary line of everything they loaded and then quit; the tests read that
// line. The second test builds the 1.0.1 update from examples/demo/update and boots the
// installed content with the update's data file after it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/components.h"
#include "app/enter.h"
#include "corvane/bridge/game.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/pack/pack.h"
#include "corvane/server/content_server.h"
#include "platform/engine/engine.h"

namespace fs = std::filesystem;
using namespace Engine;

namespace {

// The demo project in the source tree, or empty when the tree is not known.
fs::path DemoProject() {
#ifdef CORVANE_SOURCE_DIR
    return fs::path(CORVANE_SOURCE_DIR) / "examples/demo";
#else
    const char* dir = std::getenv("CORVANE_SOURCE_DIR");
    return dir ? fs::path(dir) / "examples/demo" : fs::path();
#endif
}

void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class DemoTest : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() /
                    ("corvane-demo-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path game = root / "game";
    fs::path installed = root / "installed";
    LogCapture log;
    std::unique_ptr<Corvane::Server::ContentServer> server;

    void SetUp() override {
        const fs::path project = DemoProject();
        if (project.empty() || !fs::exists(project / "project.json"))
            GTEST_SKIP() << "the source tree is not known (CORVANE_SOURCE_DIR)";
        fs::remove_all(root);
        fs::create_directories(installed);
        // Pack a copy: the build writes the script signing key into the project folder.
        fs::copy(project, game, fs::copy_options::recursive);
        fs::remove_all(game / "update");
        fs::remove_all(game / ".keys");
        Corvane::Server::ServerOptions options;
        options.root = installed.string();
        options.log = [](const std::string&) {};
        server = std::make_unique<Corvane::Server::ContentServer>(options);
        // What the demo command does at pack time: publish a web file and tell the scripts its
        // address.
        Put(installed / "web/greeting.txt", "hello from the content server\n");
        Put(game / "content/Configs/demo.txt", server->baseUrl() + "/web/greeting.txt\n");
        App::RegisterComponents();
    }
    void TearDown() override {
        Corvane::Game::sharedGame.Reset();
        Corvane::Game::appdomain = Script::Domain();
        Corvane::Core::AssetBundleLoader::ResetInstance();
        Application::Configure(DeviceProfile{});
        server.reset();
        fs::remove_all(root);
    }

    static Corvane::Pack::PackSummary Pack(const fs::path& project, const fs::path& out,
                                           std::optional<fs::path> since = std::nullopt) {
        Corvane::Pack::PackOptions options;
        options.project = project;
        options.out = out;
        options.since = std::move(since);
        return Corvane::Pack::RunPack(options);
    }

    // Boots on `dataFiles` (in order, a later one winning) and plays the session until the scripts
    // quit or 20 seconds of game time have passed. Returns the scripts' summary line.
    std::string Play(const std::vector<std::string>& dataFiles) {
        DeviceProfile profile;
        profile.streamingAssetsPath = installed.string();
        profile.persistentDataPath = (root / "data").string();
        profile.preferencesPath = (root / "prefs.db").string();
        Application::Configure(profile);

        Player player;
        // Real time as exact as the steps, so the frame-rate display reads on time.
        player.SetRealtimeClock([] { return Engine::Time::frameCount() / 30.0; });
        auto* loader = Corvane::Core::AssetBundleLoader::Instance();
        Corvane::Core::AssetBundleLoader::IsUsing = true;
        Corvane::Core::AssetBundleLoader::Platform = "Android";
        loader->Startup(dataFiles, [] {});
        GameObject::Create("Boot")->AddComponent<App::Enter>();
        for (int frame = 0; frame < 600 && !player.quitRequested(); ++frame) {
            player.Step(1.0f / 30);
            // The web fetch is answered by the server's thread in real time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(player.quitRequested()) << "the scripts never quit";
        for (auto& e : log.Entries())
            if (e.level == LogLevel::Error) ADD_FAILURE() << e.message;
        std::string summary;
        for (auto& e : log.Entries())
            if (e.message.rfind("[Demo] motd=", 0) == 0) summary = e.message;
        EXPECT_EQ(log.Count(LogLevel::Info, "[Demo] motd="), 1);
        return summary;
    }

    static std::vector<std::string> Files(const fs::path& dir,
                                          const Corvane::Pack::PackSummary& summary) {
        std::vector<std::string> files;
        for (auto& name : summary.dataFileNames)
            files.push_back((dir / name).string());
        return files;
    }

    // The game time the summary reports.
    static double TimeOf(const std::string& summary) {
        const auto at = summary.find(" time=");
        return at == std::string::npos ? -1 : std::stod(summary.substr(at + 6));
    }
};

TEST_F(DemoTest, PackedDemoPlaysItsSessionAndReportsEveryKindOfContent) {
    const auto packed = Pack(game, installed);
    EXPECT_EQ(packed.version, "1.0.0");
    EXPECT_EQ(packed.dataFileNames, (std::vector<std::string>{"ui.bin", "data.bin"}));
    EXPECT_FALSE(packed.scriptsSkipped);

    const std::string summary = Play(Files(installed, packed));
    ASSERT_FALSE(summary.empty());
    for (const char* part : {
             "motd=\"Fresh content: version 1.0.0\"",
             "hello=\"Welcome, Ada!\"",
             "zh=\"\xe5\x89\x91\"",  // the Chinese name of the sword
             "goods=3 sold=Sword,Shield,Potion gold=225",
             "view=main/closed parts=2 tween=popped",
             "sprite=sword:8x8",
             "art=16x8 cached",
             "audio=200@8000Hz",
             "ui=Hud/225 skeleton=wave/",
             "scene=Arena",
             "web=ok",
         })
        EXPECT_NE(summary.find(part), std::string::npos) << part << " not in: " << summary;
    // Ended by the session's length, not by giving up on something that never answered.
    EXPECT_GE(TimeOf(summary), 3.0) << summary;
    EXPECT_LT(TimeOf(summary), 5.0) << summary;
}

TEST_F(DemoTest, UpdateCarriesOnlyWhatChangedAndWinsOverTheInstalledContent) {
    const auto packed = Pack(game, installed);
    // The next version: the same project (and signing key) with update/ laid over it.
    const fs::path next = root / "game-1.0.1";
    fs::copy(game, next, fs::copy_options::recursive);
    fs::copy(DemoProject() / "update", next,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path update = root / "update";
    const auto built = Pack(next, update, installed);
    ASSERT_FALSE(built.nothingChanged);
    EXPECT_EQ(built.version, "1.0.1");
    // The UI package did not change, so nothing of ui.bin is repeated.
    EXPECT_EQ(built.dataFileNames, (std::vector<std::string>{"data-1.0.1.bin"}));
    EXPECT_LT(fs::file_size(update / "data-1.0.1.bin"), fs::file_size(installed / "data.bin"));

    std::vector<std::string> files = Files(installed, packed);
    files.push_back((update / "data-1.0.1.bin").string());
    const std::string summary = Play(files);
    EXPECT_NE(summary.find("motd=\"Fresh content: version 1.0.1\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("view=main/closed parts=3"), std::string::npos) << summary;
    EXPECT_NE(summary.find("web=ok"), std::string::npos) << summary;
}

}  // namespace
