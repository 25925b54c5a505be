#pragma once
// The update tests' world: an installed content folder and a content server folder made by the
// content build, a download folder, real stored preferences, a recording host activity, the
// first scene "Update" (next scene "Boot") and a fresh player per start of the application.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corvane/bridge/external_interface.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/pack/pack.h"
#include "corvane/update/auto_update.h"
#include "corvane/update/update_scene.h"
#include "foundation/temp_folder.h"
#include "platform/engine/activity_bridge.h"
#include "platform/engine/engine.h"
#include "platform/ui/ui.h"
#include "update/content_server.h"

namespace UpdateTest {

namespace fs = std::filesystem;
using Corvane::Core::AssetBundleLoader;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Names of the files directly inside `dir`, sorted.
inline std::vector<std::string> FileNames(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

/// Records every request of the game to the host activity.
class Activity : public Engine::HostActivity {
public:
    std::vector<std::pair<std::string, std::string>> calls;
    std::optional<std::string> call_by_game(const std::string& type,
                                            const std::string& data) override {
        calls.emplace_back(type, data);
        return std::nullopt;
    }
};

// --- runs killed in a child process ------------------------------------------------------------

/// Starts this test program again, as a child process that runs only the disabled test
/// `ChildRun.DISABLED_<test>` with CORVANE_CHILD_DIR set to `dir` and CORVANE_CHILD_URL to `url`
/// (its output goes nowhere); gives its process id, or -1. The child is spawned, not forked: a
/// fork would copy the locks that this process's server and transfer threads hold.
inline pid_t SpawnChildRun(const std::string& test, const fs::path& dir,
                           const std::string& url = "") {
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ChildRun.DISABLED_" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    std::vector<std::string> settings = {"CORVANE_CHILD_DIR=" + dir.string(),
                                         "CORVANE_CHILD_URL=" + url};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (auto& setting : settings)
        env.push_back(setting.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

/// In a child of `SpawnChildRun`: its folder (the parent's test folder), else empty (the test
/// was run for itself and skips).
inline fs::path ChildDir() {
    const char* dir = std::getenv("CORVANE_CHILD_DIR");
    return dir && *dir ? fs::path(dir) : fs::path();
}

/// What the update screen showed over a run, sampled after every frame.
struct ScreenTrace {
    std::set<int> statePages, errorPages;
    std::vector<std::string> loadingTexts;  // each change of "txt_loading"
    std::optional<bool> firstVisible;
    std::string errorText;
    bool buttonsShownOnError = false;
};

/// How a run of the first scene ended.
enum class Outcome { Entered, Error, Stopped };

class UpdateFixture : public ::testing::Test {
protected:
    static constexpr const char* kActivityClass = "com.corvane.test.CorvanePlayerActivity";

    void SetUp() override {
        installed = tmp.Path() / "installed";
        data = tmp.Path() / "data";
        serverRoot = tmp.Path() / "server";
        for (const auto& d : {installed, data, serverRoot})
            fs::create_directories(d);
        server = std::make_unique<ContentServer>(serverRoot);
        activity = std::make_shared<Activity>();
        ConfigureDevice(tmp.Path(), activity);
        NewRun();
    }

public:
    /// The device of the tests in folder `root` (installed/, data/, prefs.db), its host activity
    /// and the first scene "Update" with its next scene "Boot".
    static void ConfigureDevice(const fs::path& root, std::shared_ptr<Activity> activity) {
        Engine::DeviceProfile profile;
        profile.streamingAssetsPath = (root / "installed").string();
        profile.persistentDataPath = (root / "data").string();
        profile.preferencesPath = (root / "prefs.db").string();
        profile.identifier = "com.corvane.test";
        Engine::Application::Configure(profile);
        Engine::Preferences::Close();
        Engine::ActivityClassBridge::RegisterClass(kActivityClass, std::move(activity));
        Engine::SceneManager::RegisterBuiltIn(
            "Boot", [](Engine::Scene&) { Engine::GameObject::Create("BootMarker"); });
        App::UpdateSceneOptions options;
        options.nextScene = "Boot";
        App::RegisterUpdateScene(options);
    }

protected:
    void TearDown() override {
        EndRun();
        Engine::Preferences::Close();
        Engine::ActivityClassBridge::UnregisterClass(kActivityClass);
        Engine::Application::SetSystemLanguage(Engine::SystemLanguage::English);
        server.reset();
    }

    /// Ends the running application, if any.
    void EndRun() {
        player.reset();
        AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
        AssetBundleLoader::ResetInstance();
        UI::Package::RemoveAllPackages();
    }

    /// A fresh start of the application: new player and bundle loader, nothing resolved yet.
    void NewRun() {
        EndRun();
        AssetBundleLoader::IsUsing = false;
        AssetBundleLoader::DebugLog = false;
        AssetBundleLoader::Platform.clear();
        AssetBundleLoader::Version.clear();
        Corvane::External::ExternalInterface::ResetForTesting();
        activity->calls.clear();
        log.Clear();
        trace = {};
        player.emplace();
    }

    // --- content ---------------------------------------------------------------------------

    /// Writes the game project: "Configs/hello.txt" (its own data file "base.bin") says `hello`,
    /// "Texts/notes.txt" goes to "data.bin".
    void WriteProject(const std::string& version, const std::string& hello, bool withQuery) {
        nlohmann::json project = {{"version", version},
                                  {"downloadRoot", server->Url("/files/")},
                                  {"updateURL", withQuery ? server->Url("/version") : ""},
                                  {"tag", "beta"},
                                  {"words", {"tip one"}},
                                  {"dataFiles",
                                   {{{"name", "base.bin"}, {"bundles", {"app/configs"}}},
                                    {{"name", "data.bin"}, {"bundles", {"*"}}}}}};
        WriteFile(tmp.Path() / "game/project.json", project.dump());
        WriteFile(tmp.Path() / "game/content/Configs/hello.txt", hello);
        WriteFile(tmp.Path() / "game/content/Texts/notes.txt", "notes");
    }
    /// Builds the installed content of `version`.
    void PackInstalled(bool withQuery = true, bool base64 = false) {
        WriteProject("1.0.0", "hello", withQuery);
        Corvane::Pack::PackOptions o;
        o.project = tmp.Path() / "game";
        o.out = installed;
        o.base64VersionFile = base64;
        // These tests change the plain files on the server; the frames and patches have tests
        // of their own.
        o.compress = false;
        Corvane::Pack::RunPack(o);
    }
    /// Builds the server's update 1.0.1 over the installed content ("base-1.0.1.bin").
    void PackUpdate() {
        WriteProject("1.0.1", "hello again", true);
        Corvane::Pack::PackOptions o;
        o.project = tmp.Path() / "game";
        o.out = serverRoot;
        o.since = installed;
        o.compress = false;
        Corvane::Pack::RunPack(o);
    }
    /// Changes the server's version record.
    template <class F>
    void EditServerRecord(F&& edit) {
        nlohmann::json record = nlohmann::json::parse(ReadFile(serverRoot / "update.txt"));
        edit(record);
        WriteFile(serverRoot / "update.txt", record.dump());
    }

    // --- running ---------------------------------------------------------------------------

    /// Starts the update on this device in a child process (with a player of its own: the
    /// test's goes) and kills it once a stalled body has sent its first half. False when no
    /// body stalled within 20 s.
    bool KillAChildRunOnceStalled() {
        player.reset();
        const pid_t child = SpawnChildRun("UpdateUntilKilled", tmp.Path());
        if (child <= 0) return false;
        for (int i = 0; i < 20000 && !server->stalled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        return server->stalled();
    }

    /// Loads the first scene and runs frames until the next scene is loaded, the screen shows
    /// an error, or `frames` frames have passed.
    Outcome RunUpdate(int frames = 4000) {
        Engine::SceneManager::LoadScene("Update");
        return Drive(frames);
    }
    /// Runs frames of 0.05 s until the next scene is loaded, the screen shows an error, or
    /// `frames` frames have passed.
    Outcome Drive(int frames = 4000) {
        for (int i = 0; i < frames; ++i) {
            player->Step(0.05f);
            Observe();
            if (Entered()) return Outcome::Entered;
            if (ErrorShown()) return Outcome::Error;
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // let the server run
        }
        return Outcome::Stopped;
    }
    /// Whether the next scene was loaded.
    bool Entered() const { return Engine::SceneManager::GetSceneByName("Boot") != nullptr; }
    /// The update controller, or none.
    Engine::Ref<App::AutoUpdate> Controller() const {
        auto go = Engine::GameObject::Find("/Update");
        return go ? go->GetComponent<App::AutoUpdate>() : nullptr;
    }
    /// The update screen, or none.
    UI::Ref<UI::Component> Screen() const {
        auto go = Engine::GameObject::Find("/Update");
        auto panel = go ? go->GetComponent<UI::Panel>() : nullptr;
        return panel ? panel->ui() : nullptr;
    }
    /// The selected page of the screen's controller `name`, or -1.
    int Page(const char* name) const {
        auto screen = Screen();
        auto c = screen ? screen->GetController(name) : nullptr;
        return c ? c->selectedIndex() : -1;
    }
    bool ErrorShown() const { return Page("is_error") == 1; }
    /// Clicks the screen's button `name`.
    void Click(const char* name) {
        auto screen = Screen();
        ASSERT_TRUE(screen);
        auto button = screen->GetChild(name);
        ASSERT_TRUE(button) << name;
        button->FireClick();
    }

    /// The data files the bundle loader started on, in order.
    std::vector<std::string> StartedFiles() const {
        auto collection = AssetBundleLoader::Instance()->assetCollection;
        std::vector<std::string> out;
        if (collection) {
            for (const auto& f : collection->files.CopyKeys())
                out.push_back(f);
        }
        return out;
    }
    /// The text of "Configs/hello.txt" as the started bundle loader reads it.
    std::string Hello() const {
        auto bundle = AssetBundleLoader::Instance()->Load("app/configs");
        if (!bundle) return "<no bundle>";
        auto text = bundle->LoadAsset<Engine::TextAsset>("Assets/App/Configs/hello.txt");
        return text ? text->text() : "<no text>";
    }
    /// The version record saved in the download folder.
    App::AutoUpdateConfig SavedRecord() const {
        auto record = App::AutoUpdateConfig::FromJson(ReadFile(data / "update.txt"));
        return record ? *record : App::AutoUpdateConfig{};
    }
    static std::vector<std::string> FilesOf(const App::AutoUpdateConfig& record) {
        std::vector<std::string> out;
        for (const auto& e : record.list)
            out.push_back(e.file);
        return out;
    }
    std::string D(const std::string& name) const { return (data / name).string(); }
    std::string I(const std::string& name) const { return (installed / name).string(); }

    Corvane::Testing::TempFolder tmp;
    fs::path installed, data, serverRoot;
    std::unique_ptr<ContentServer> server;
    std::shared_ptr<Activity> activity;
    Engine::LogCapture log;
    ScreenTrace trace;
    std::optional<Engine::Player> player;

private:
    void Observe() {
        auto screen = Screen();
        if (!screen) return;
        trace.statePages.insert(Page("state"));
        trace.errorPages.insert(Page("is_error"));
        if (auto loading = screen->GetChild("txt_loading")) {
            if (trace.loadingTexts.empty() || trace.loadingTexts.back() != loading->text())
                trace.loadingTexts.push_back(loading->text());
        }
        if (auto first = screen->GetChild("first")) trace.firstVisible = first->visible();
        if (ErrorShown()) {
            if (auto error = screen->GetChild("txt_error")) trace.errorText = error->text();
            auto retry = screen->GetChild("btn_error");
            auto reset = screen->GetChild("btn_reset");
            trace.buttonsShownOnError = retry && reset && retry->IsShown() && reset->IsShown();
        }
    }
};

}  // namespace UpdateTest
