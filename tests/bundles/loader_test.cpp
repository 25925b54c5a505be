// The bundle loader over packed content made by the content build's writers.

#include <gtest/gtest.h>

#include "bundles/content.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/foundation/file_util.h"
#include "platform/engine/engine.h"

using namespace Corvane;
using namespace Corvane::Testing;
using Core::AssetBundleLoader;
using Core::Bundle;
using Engine::LogCapture;
using Engine::LogLevel;

namespace {

// Records requests and answers none of them. A test replies by calling the stored callback itself,
// so it decides when a download ends and with which bundle.
class FakeDownloader : public Core::IDownloader<Bundle> {
public:
    struct Call {
        std::string uri;
        std::function<void(Bundle)> callback;
    };
    std::vector<Call> calls;
    void Append(const std::string& uri, std::function<void(Bundle)> callback) override {
        calls.push_back({uri, std::move(callback)});
    }
};

// Gives each test a fresh loader over two temporary folders. The loader and its settings are
// static, so anything changed here reaches later tests unless it is set again or reset.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old instance is dropped before the settings change, and the new one is fetched only
        // when they are all in place.
        AssetBundleLoader::ResetInstance();
        AssetBundleLoader::SetDir(installed.Path().string());
        AssetBundleLoader::SetDownloadDir(download.Path().string());
        AssetBundleLoader::Platform = "Android";
        AssetBundleLoader::DebugLog = true;
        loader = AssetBundleLoader::Instance();
    }
    void TearDown() override {
        // Unloading goes through the instance, so it has to come before the reset.
        loader->UnLoadAll(std::nullopt, false, 0);
        AssetBundleLoader::ResetInstance();
        AssetBundleLoader::DebugLog = false;
    }

    // Packs app/base, app/ui (depending on app/base), app/scenes/main and the manifest.
    std::string StandardContent() {
        // The manifest lists app/remote, but the data file has no such bundle. Tests use it for
        // content that has to come from the extra source or the downloader.
        return WriteDataFile(download, "data.bin",
                             {{"app/base", TextBundle("app/base", "base")},
                              {"app/ui", TextBundle("app/ui", "ui")},
                              {"app/extra", TextBundle("app/extra", "extra")},
                              {"Android", ManifestBundle("Android", {{"app/base", {}},
                                                                     {"app/ui", {"app/base"}},
                                                                     {"app/extra", {}},
                                                                     {"app/remote", {}}})}});
    }

    // A failed ASSERT here returns from this helper only, and the calling test goes on.
    void Start(const std::vector<std::string>& files) {
        bool loaded = false;
        // Startup has to call back before it returns: the lambda holds a reference to a local, and
        // the result is read at once.
        loader->Startup(files, [&] { loaded = true; });
        ASSERT_TRUE(loaded);
    }

    TempFolder installed;
    TempFolder download;
    Engine::Player player;
    AssetBundleLoader* loader = nullptr;
};

TEST_F(LoaderTest, StartupReadsTheManifestAndNamesResolveByCuttingSegments) {
    LogCapture log;
    Start({StandardContent()});
    EXPECT_EQ(log.Count(LogLevel::Info, "[AssetBundleLoader] LoadManifest: Android"), 1);
    EXPECT_EQ(log.Count(LogLevel::Info, "[AssetBundleLoader] Manifest's AssetBundles: 4"), 1);
    EXPECT_EQ(loader->assets.Size(), 4);
    // Names are compared in lower case, and segments are cut from the end until one is registered:
    // app/ui/main/panel, then app/ui/main, then app/ui.
    EXPECT_EQ(loader->GetName("App/UI/Main/Panel"), "app/ui");
    EXPECT_EQ(loader->GetName("app/ui"), "app/ui");
    // Whole segments are cut, so sharing the letters of "app/ui" is not enough for "app/uix".
    EXPECT_EQ(loader->GetName("app/uix/a"), std::nullopt);
    EXPECT_EQ(log.Count(LogLevel::Info, "[AssetBundleLoader] app/uix/a has no name!"), 1);
    // Setting a list for an unknown name registers it, which makes "/top" resolvable. The leading
    // slash is part of the name.
    loader->SetDependencies("/top", std::vector<std::string>{}, false);
    EXPECT_EQ(loader->GetName("/top"), "/top");
    EXPECT_EQ(loader->GetName("/top/x"), "/top");
    EXPECT_EQ(loader->GetName("/other"), std::nullopt);

    // A second start forgets every item and dependency list registered before it.
    loader->SetDependencies("app/ui", std::vector<std::string>{"app/extra"}, true);
    Start({StandardContent()});
    EXPECT_FALSE(loader->GetAsset("/top"));
    // Both halves of the earlier call are gone: the list is the manifest's again, and the
    // important mark below is cleared.
    EXPECT_EQ(loader->GetDependencies("app/ui"), std::vector<std::string>{"app/base"});
    EXPECT_FALSE(loader->GetAsset("app/ui")->important);
}

TEST_F(LoaderTest, MissingManifestLogsAndSkipsOnLoaded) {
    std::string data =
        WriteDataFile(download, "d.bin", {{"app/base", TextBundle("app/base", "b")}});
    LogCapture log;
    bool loaded = false;
    loader->Startup({data}, [&] { loaded = true; });
    EXPECT_FALSE(loaded);
    // The failure travels as an exception caught around a callback without arguments, hence the 0.
    // The reason is also kept in startupError for the caller, because onLoaded is not run.
    EXPECT_TRUE(log.Contains("Invoke(0) ERROR!"));
    EXPECT_TRUE(log.Contains("no manifest bundle \"Android\""));
    EXPECT_EQ(loader->startupError, "the content has no manifest bundle \"Android\"");

    // Content packed for another platform: the reason names the one it was packed for.
    data = WriteDataFile(
        download, "e.bin",
        {{"app/base", TextBundle("app/base", "b")}, {"Desk", TextBundle("Desk", "m")}});
    // The same loader can be started again after a failure. "Desk" holds a text asset and no
    // manifest, so the name in the reason has to come from the bundle's name.
    loader->Startup({data}, [&] { loaded = true; });
    EXPECT_FALSE(loaded);
    EXPECT_NE(loader->startupError.find("packed for \"Desk\""), std::string::npos)
        << loader->startupError;
}

TEST_F(LoaderTest, SynchronousLoadBringsDependenciesFirst) {
    Start({StandardContent()});
    LogCapture log;
    // Moves the clock off zero, so that the load times compared below cannot pass by being unset.
    player.Step(0.5f);
    Bundle ui = loader->Load("app/ui/panels/Main");
    EXPECT_EQ(TextOf(ui), "ui");
    auto base = loader->GetAsset("app/base");
    EXPECT_EQ(TextOf(base->bundle), "base");
    EXPECT_FLOAT_EQ(base->t, 0.5f);
    EXPECT_FLOAT_EQ(AssetBundleLoader::LoadTime, 0.5f);
    auto lines = log.Entries();
    ASSERT_GE(lines.size(), 2u);
    // Only the beginning is compared, since the line ends with an id. Seeing app/base in the first
    // entry and app/ui in the second proves the order.
    EXPECT_EQ(lines[0].message.rfind("[AssetBundleLoader] app/base -> ", 0), 0u);
    EXPECT_EQ(lines[1].message,
              "[AssetBundleLoader] app/ui -> " + std::to_string(ui->GetInstanceID()));
    EXPECT_EQ(loader->Load("app/ui").get(), ui.get());  // kept loaded
    EXPECT_FALSE(loader->Load("app/remote"));           // listed, but no source has it
    EXPECT_FALSE(loader->Load("nothing"));

    // The extra source is asked once the collections have nothing. The load of app/remote that
    // failed above is not remembered as final, so the same name now succeeds.
    loader->AssetExtra = [](const std::string& name) {
        return Engine::AssetBundle::LoadFromMemory(TextBundle(name, "extra source"));
    };
    EXPECT_EQ(TextOf(loader->Load("app/remote")), "extra source");
}

TEST_F(LoaderTest, AsynchronousCallbacksWaitForTheEndOfTheFrame) {
    Start({StandardContent()});
    std::vector<std::string> got;
    auto record = [&](Bundle b) { got.push_back(TextOf(b)); };
    loader->LoadAsync("app/ui", record);
    // The packed bundle and its dependency are read inside the call; only the callback waits.
    EXPECT_TRUE(loader->GetAsset("app/ui")->bundle);
    EXPECT_TRUE(loader->GetAsset("app/base")->bundle);
    loader->LoadAsync("app/ui", record);  // already loaded: still deferred
    // A name that resolves to nothing and a listed bundle without a source both still get their
    // callback, with an empty bundle.
    loader->LoadAsync("unknown", record);
    loader->LoadAsync("app/remote", record);
    EXPECT_TRUE(got.empty());
    player.Step(0.016f);
    EXPECT_EQ(got, (std::vector<std::string>{"ui", "ui", "<none>", "<none>"}));
}

TEST_F(LoaderTest, DownloaderFetchesWhatIsNotPacked) {
    Start({StandardContent()});
    auto downloader = std::make_shared<FakeDownloader>();
    loader->AssetDownloader = downloader;
    // Gives a packed bundle a dependency that is not packed, so a single load has to use both
    // sources.
    loader->SetDependencies("app/extra", std::vector<std::string>{"app/remote"}, false);
    loader->UnLoadAll(std::nullopt, false, 0);
    std::vector<std::string> got;
    loader->LoadAsync("app/extra", [&](Bundle b) { got.push_back(TextOf(b)); });
    // One request only: app/extra waits for its dependency and is never asked for itself.
    ASSERT_EQ(downloader->calls.size(), 1u);  // the dependency first
    EXPECT_EQ(downloader->calls[0].uri, "app/remote");
    downloader->calls[0].callback(
        Engine::AssetBundle::LoadFromMemory(TextBundle("app/remote", "r")));
    EXPECT_EQ(TextOf(loader->GetAsset("app/remote")->bundle), "r");
    player.Step(0.016f);
    EXPECT_EQ(got, std::vector<std::string>{"extra"});  // app/extra itself is packed

    // A bundle no collection has goes to the downloader; its reply calls back directly.
    loader->UnLoad("app/remote", false);
    got.clear();
    loader->LoadAsync("app/remote", [&](Bundle b) { got.push_back(TextOf(b)); });
    // Still two requests in total, so finishing app/extra did not fetch anything more.
    ASSERT_EQ(downloader->calls.size(), 2u);
    downloader->calls[1].callback(
        Engine::AssetBundle::LoadFromMemory(TextBundle("app/remote", "r2")));
    EXPECT_EQ(got, std::vector<std::string>{"r2"});
}

TEST_F(LoaderTest, PrefixUnloadKeepsImportantAndRecentBundles) {
    Start({StandardContent()});
    // The last argument marks app/base as important, which the prefix unloads below respect.
    loader->SetDependencies("app/base", std::vector<std::string>{}, true);
    player.Step(1.0f);
    loader->Load("app/base");
    loader->Load("app/extra");
    player.Step(4.0f);
    loader->Load("app/ui");  // touches app/base again at t = 5, app/ui at 5
    // The last argument is a point in time, not an age. With 4, app/extra was last used at t = 1
    // and goes, while app/ui at t = 5 is too recent. With 10, as below, t = 5 is old enough as
    // well.
    EXPECT_EQ(loader->UnLoadAll(std::string("app/"), false, 4.0f), 1);  // only app/extra
    EXPECT_FALSE(loader->GetAsset("app/extra")->bundle);
    EXPECT_TRUE(loader->GetAsset("app/ui")->bundle);
    EXPECT_EQ(loader->UnLoadAll(std::string("app/"), false, 10.0f),
              1);  // app/ui; base is important
    EXPECT_TRUE(loader->GetAsset("app/base")->bundle);
    EXPECT_EQ(loader->UnLoadAll(std::string("gui/"), false, 10.0f), 0);
    // Without a prefix neither the important mark nor the time counts: app/base was used at t = 5
    // and still goes with a time of 0.
    EXPECT_EQ(loader->UnLoadAll(std::nullopt, false, 0), 1);  // everything, important or not
    EXPECT_FALSE(loader->GetAsset("app/base")->bundle);
    // The count covers bundles really unloaded, so one that is not loaded gives 0.
    EXPECT_EQ(loader->UnLoad("app/base", false), 0);
}

TEST_F(LoaderTest, UnloadWithObjectsDestroysThemAndDependenciesStay) {
    Start({StandardContent()});
    Bundle ui = loader->Load("app/ui");
    auto text = ui->LoadAsset<Engine::TextAsset>("Assets/App/app/ui.txt");
    ASSERT_TRUE(text);
    // The name is resolved as in Load, so a path below the bundle unloads it. With true, the
    // assets read from it are destroyed too, and both references held here turn empty.
    EXPECT_EQ(loader->UnLoad("App/UI/x", true), 1);
    EXPECT_FALSE(text);
    EXPECT_FALSE(ui);
    EXPECT_TRUE(loader->GetAsset("app/base")->bundle);
}

TEST_F(LoaderTest, SetDependenciesReplacesTheManifestList) {
    Start({StandardContent()});
    loader->SetDependencies("app/ui", std::vector<std::string>{}, false);
    loader->Load("app/ui");
    EXPECT_FALSE(loader->GetAsset("app/base")->bundle);  // the empty list is used
    // No list at all differs from an empty one: nullopt removes the override and the manifest's
    // list applies again, while the empty list above meant no dependencies.
    loader->SetDependencies("app/ui", std::nullopt, false);
    EXPECT_EQ(loader->GetDependencies("app/ui"), std::vector<std::string>{"app/base"});
}

TEST_F(LoaderTest, SearchFilePrefersTheDownloadFolderAndStaysInside) {
    Utils::FileSystem::WriteAllText(download / "both.txt", "d");
    Utils::FileSystem::WriteAllText(installed / "both.txt", "i");
    Utils::FileSystem::WriteAllText(installed / "only.txt", "i");
    EXPECT_EQ(loader->SearchFile("both.txt"), download / "both.txt");
    EXPECT_EQ(loader->SearchFile("only.txt"), installed / "only.txt");
    EXPECT_EQ(loader->SearchFile("none.txt"), std::nullopt);
    // The capture starts after the search for none.txt, so the two errors counted below come from
    // the refused names alone.
    LogCapture log;
    EXPECT_EQ(loader->SearchFile("../" + installed.Path().filename().string() + "/only.txt"),
              std::nullopt);
    // A full path is refused even though it points at a file in one of the two folders.
    EXPECT_EQ(loader->SearchFile(installed / "only.txt"), std::nullopt);
    EXPECT_EQ(log.Count(LogLevel::Error), 2);
}

TEST_F(LoaderTest, LooseBundleFilesPlainAndScrambled) {
    // A loose file is a header line ended by a newline and then the bundle. Here the header is the
    // bundle's own name and the bytes after it are unchanged.
    auto bundle = TextBundle("app/loose", "plain");
    std::string header = "app/loose\n";
    std::vector<std::uint8_t> plain(header.begin(), header.end());
    plain.insert(plain.end(), bundle.begin(), bundle.end());
    Utils::FileSystem::WriteAllBytes(download / "loose.ab", plain);

    auto secret = TextBundle("app/secret", "scrambled");
    std::string key = "k*y";
    // The key repeats from the first byte of the bundle, header not counted: bytes 0, 1 and 2 meet
    // k, * and y, and byte 3 meets k again.
    for (std::size_t i = 0; i < secret.size(); ++i)
        secret[i] ^= static_cast<std::uint8_t>(key[i % key.size()]);
    std::vector<std::uint8_t> scrambled(key.begin(), key.end());
    scrambled.push_back('\n');
    scrambled.insert(scrambled.end(), secret.begin(), secret.end());
    Utils::FileSystem::WriteAllBytes(download / "secret.ab", scrambled);

    LogCapture log;
    Bundle a = loader->LoadFromFile("app/loose", "loose.ab");
    EXPECT_EQ(TextOf(a), "plain");
    EXPECT_EQ(log.Count(LogLevel::Info,
                        "[AssetBundleLoader] app/loose -> " + std::to_string(a->GetInstanceID())),
              1);
    EXPECT_EQ(loader->LoadFromFile("app/loose", "").get(), a.get());  // known: no file read
    // A full path is accepted as long as it stays inside the download folder.
    EXPECT_EQ(TextOf(loader->LoadFromFile("app/secret", download / "secret.ab")), "scrambled");
    EXPECT_FALSE(loader->LoadFromFile("app/none", "none.ab"));
    // A failed load must not leave an asset behind, or the name would count as known from then on.
    EXPECT_FALSE(loader->GetAsset("app/none"));

    Utils::FileSystem::WriteAllText(download / "junk.ab", "app/junk\nnot a bundle");
    EXPECT_FALSE(loader->LoadFromFile("app/junk", "junk.ab"));
    EXPECT_FALSE(loader->GetAsset("app/junk"));

    // A replaced reader serves loose files that are not on the disk, header line included.
    const auto savedRead = Utils::FileUtil::ReadAllBytes;
    const auto savedExists = Utils::FileUtil::Exists;
    const std::string virtualFile = download / "virtual.ab";
    // The file hooks are static, and these lambdas refer to locals of this test. They are put back
    // right after the one load, before any expectation, so nothing later can call them.
    Utils::FileUtil::Exists = [&](const std::string& p) { return p == virtualFile; };
    Utils::FileUtil::ReadAllBytes = [&](const std::string& p) {
        if (p != virtualFile) throw Engine::FileNotFoundError(p);
        return scrambled;
    };
    // The short name has to reach both hooks as the full path in the download folder, since they
    // compare it with virtualFile exactly.
    Bundle served = loader->LoadFromFile("app/served", "virtual.ab");
    Utils::FileUtil::ReadAllBytes = savedRead;
    Utils::FileUtil::Exists = savedExists;
    EXPECT_EQ(TextOf(served), "scrambled");

    // Names that climb out of the download folder are refused.
    Utils::FileSystem::WriteAllBytes(installed / "loose.ab", plain);
    std::string escape = "../" + installed.Path().filename().string() + "/loose.ab";
    EXPECT_FALSE(loader->LoadFromFile("app/escape", escape));
    // This name begins with the download folder's own path and climbs out only afterwards, so
    // comparing the beginning of the text would not be enough to refuse it.
    EXPECT_FALSE(loader->LoadFromFile("app/escape", download / ("../" + escape)));
}

TEST_F(LoaderTest, DelayCallRunsGuardedAtTheEndOfTheFrame) {
    int value = 0;
    AssetBundleLoader::DelayCall<int>([&](int v) { value = v; }, 7);
    EXPECT_EQ(value, 0);
    LogCapture log;
    // The second call throws in the same frame in which the first one delivers. The error is
    // logged with the count of arguments, and the step goes on.
    AssetBundleLoader::DelayCall<int>([](int) { throw std::runtime_error("boom"); }, 1);
    player.Step(0.016f);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(log.Contains("Invoke(1) ERROR!"));
}

}  // namespace
