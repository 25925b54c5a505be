// The update controller's local phase: the installed version file, the stored preferences, the
// clearing of the download folder after a new installation and the copies of installed files.

#include "corvane/bundles/content_settings.h"
#include "update/update_fixture.h"

namespace UpdateTest {
namespace {

using Engine::Preferences;

class LocalPhaseTest : public UpdateFixture {};

TEST_F(LocalPhaseTest, FirstRunClearsTheDownloadFolderCopiesInstalledFilesAndEnters) {
    PackInstalled(/*withQuery=*/false);
    // Two more installed pairs that the local phase must never copy.
    for (const char* name : {"never.bin", "far.bin"}) {
        fs::copy_file(installed / "data.bin", installed / name);
        fs::copy_file(installed / "data.bin.des", installed / (std::string(name) + ".des"));
    }
    nlohmann::json record = nlohmann::json::parse(ReadFile(installed / "update.txt"));
    record["list"].push_back({{"file", "never.bin"}, {"size", -1}, {"ver", "1.0.0"}});
    record["list"].push_back(
        {{"file", "far.bin"}, {"size", 10}, {"ver", "1.0.0"}, {"remote", true}});
    WriteFile(installed / "update.txt", record.dump());
    const std::string installedText = ReadFile(installed / "update.txt");
    // Left by an earlier installation: files directly inside go, subfolders stay.
    WriteFile(data / "stale.bin", "old");
    WriteFile(data / "WebCache/keep.txt", "cached");

    Engine::Screen::SetSleepTimeout(Engine::SleepTimeout::SystemSetting);
    ASSERT_EQ(RunUpdate(), Outcome::Entered);

    // The screen stays awake while the update runs.
    EXPECT_EQ(Engine::Screen::sleepTimeout(), Engine::SleepTimeout::NeverSleep);
    EXPECT_TRUE(log.Contains("Delete:" + D("stale.bin")));
    EXPECT_TRUE(fs::exists(data / "WebCache/keep.txt"));
    EXPECT_EQ(FileNames(data), (std::vector<std::string>{"base.bin", "base.bin.des", "data.bin",
                                                         "data.bin.des", "update.txt"}));
    for (const char* name : {"base.bin", "base.bin.des", "data.bin", "data.bin.des"})
        EXPECT_EQ(ReadFile(data / name), ReadFile(installed / name)) << name;
    EXPECT_EQ(trace.firstVisible, true);

    EXPECT_EQ(Preferences::GetString("ostel.install_version"), "1.0.0");
    EXPECT_EQ(Preferences::GetString("ostel.local"), installedText);
    EXPECT_FALSE(Preferences::HasKey("ostel.remote"));
    EXPECT_EQ(activity->calls,
              (std::vector<std::pair<std::string, std::string>>{{"Init", "beta"},
                                                                {"CopyFile", "base.bin"},
                                                                {"CopyFile", "data.bin"},
                                                                {"Auto", "beta"}}));
    EXPECT_EQ(server->Requests().size(), 0u);  // no query address: nothing asked

    // The installed record is saved as it is (nothing in it is newer than itself).
    EXPECT_EQ(FilesOf(SavedRecord()),
              (std::vector<std::string>{"base.bin", "data.bin", "never.bin", "far.bin"}));
    EXPECT_EQ(AssetBundleLoader::Version, "1.0.0");
    EXPECT_EQ(StartedFiles(), (std::vector<std::string>{D("base.bin"), D("data.bin"),
                                                        I("never.bin"), I("far.bin")}));
    EXPECT_EQ(Hello(), "hello");

    // The next start of the same installation deletes nothing and copies only what is missing:
    // here the describe file of a pair whose copy ended half-way.
    NewRun();
    WriteFile(data / "marker.bin", "mine");
    fs::remove(data / "data.bin.des");
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    EXPECT_FALSE(log.Contains("Delete:"));
    EXPECT_TRUE(fs::exists(data / "marker.bin"));
    EXPECT_EQ(ReadFile(data / "data.bin.des"), ReadFile(installed / "data.bin.des"));
    EXPECT_TRUE(log.Contains("copy:" + D("data.bin.des")));
    EXPECT_FALSE(log.Contains("copy:" + D("data.bin") + " "));
    EXPECT_TRUE(log.Contains("LastVersion:1.0.0"));
    EXPECT_EQ(trace.firstVisible, false);
    EXPECT_EQ(Hello(), "hello");
}

TEST_F(LocalPhaseTest, ANewInstallationReplacesWhatTheOldOneLeft) {
    PackInstalled(false);
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    // The application is updated in place: new installed content, old download folder.
    WriteProject("2.0.0", "installed two", false);
    Corvane::Pack::PackOptions o;
    o.project = tmp.Path() / "game";
    o.out = installed;
    Corvane::Pack::RunPack(o);

    NewRun();
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    EXPECT_TRUE(log.Contains("Delete:" + D("base.bin")));
    EXPECT_EQ(Preferences::GetString("ostel.install_version"), "2.0.0");
    EXPECT_EQ(SavedRecord().version, "2.0.0");
    EXPECT_EQ(Hello(), "installed two");
}

TEST_F(LocalPhaseTest, AnUnreadableInstalledRecordHaltsWithTheReasonShown) {
    struct Case {
        const char* what;
        const char* text;  // none: no version file at all
        const char* reason;
    };
    const Case cases[] = {
        {"missing", nullptr, "update.txt"},
        {"neither JSON nor Base64", "not base64 !", "neither JSON nor Base64"},
        {"JSON of the wrong shape", R"({"version": 1})", "cannot be read"},
        // The host activity has no class under this package name: its "Init" call fails.
        {"unknown host activity", R"({"version": "1.0.0", "identifier": "com.elsewhere"})",
         "com.elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(installed / "update.txt");
        if (c.text) WriteFile(installed / "update.txt", c.text);
        NewRun();
        EXPECT_EQ(RunUpdate(200), Outcome::Error);
        EXPECT_GE(log.Count(Engine::LogLevel::Error, c.reason), 1);
        EXPECT_NE(trace.errorText.find(c.reason), std::string::npos) << trace.errorText;
        EXPECT_FALSE(AssetBundleLoader::IsUsing);
        EXPECT_TRUE(FileNames(data).empty());
    }
}

TEST_F(LocalPhaseTest, AnAbsentVersionDiffersEvenFromAnotherAbsentOne) {
    // Neither a stored nor an installed version: the download folder is still cleared.
    WriteFile(installed / "update.txt", R"({"list": []})");
    WriteFile(data / "stale.bin", "old");
    RunUpdate(200);
    EXPECT_TRUE(log.Contains("Delete:" + D("stale.bin")));
    EXPECT_FALSE(fs::exists(data / "stale.bin"));
}

TEST_F(LocalPhaseTest, TheProjectsFirstKeyAndPlatformReachTheBundleLoader) {
    WriteProject("1.0.0", "hello", false);
    auto project = nlohmann::json::parse(ReadFile(tmp.Path() / "game/project.json"));
    project["firstKey"] = "Qz9!";
    project["platform"] = "Desk";
    WriteFile(tmp.Path() / "game/project.json", project.dump());
    Corvane::Pack::PackOptions o;
    o.project = tmp.Path() / "game";
    o.out = installed;
    Corvane::Pack::RunPack(o);
    ASSERT_EQ(RunUpdate(), Outcome::Entered);
    EXPECT_EQ(AssetBundleLoader::Platform, "Desk");
    EXPECT_EQ(Hello(), "hello");

    // Host settings that name another platform than the content's: refused, and said so.
    auto host = nlohmann::json::parse(ReadFile(installed / "host.json"));
    host["platform"] = "Android";
    WriteFile(installed / "host.json", host.dump());
    NewRun();
    ASSERT_EQ(RunUpdate(), Outcome::Error);
    EXPECT_NE(trace.errorText.find("no manifest bundle \"Android\""), std::string::npos)
        << trace.errorText;
    EXPECT_NE(trace.errorText.find("packed for \"Desk\""), std::string::npos) << trace.errorText;
    EXPECT_FALSE(Entered());
    Corvane::Core::AssetCollection::SetFirstKey(Corvane::Core::ContentSettings::kDefaultFirstKey);
}

}  // namespace
}  // namespace UpdateTest

namespace UpdateTest {
namespace {

// The host settings ship in the read-only installed folder and no update can fetch them again:
// damage there is said plainly, naming the file, rather than read as other settings.
TEST_F(LocalPhaseTest, DamagedHostSettingsHaltWithTheFileNamed) {
    PackInstalled(/*withQuery=*/false);
    const std::string good = ReadFile(installed / "host.json");
    const auto json = nlohmann::json::parse(good);
    auto with = [&](const char* member, const std::string& value) {
        auto edited = json;
        edited[member] = value;
        return edited.dump();
    };
    const std::string key = "XXEOARYFN8afG1HsjdGvgyrbTb4rhkRzcpixtolVAHM=";  // 32 bytes
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() / 2), "host.json cannot be read"},
        {"a key that is no Base64", with("scriptPublicKey", "!" + key.substr(1)),
         "\"scriptPublicKey\" is not"},
        {"a key of the wrong length", with("scriptPublicKey", key.substr(4)),
         "\"scriptPublicKey\" is not"},
        {"a first key of the wrong length", with("firstKey", "Cv4"), "\"firstKey\" is not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(installed / "host.json", c.text);
        NewRun();
        EXPECT_EQ(RunUpdate(200), Outcome::Error);
        EXPECT_NE(trace.errorText.find(c.reason), std::string::npos) << trace.errorText;
        EXPECT_GE(log.Count(Engine::LogLevel::Error, c.reason), 1);
        EXPECT_FALSE(Entered());
    }
    WriteFile(installed / "host.json", good);
    NewRun();
    EXPECT_EQ(RunUpdate(), Outcome::Entered);
}

}  // namespace
}  // namespace UpdateTest
