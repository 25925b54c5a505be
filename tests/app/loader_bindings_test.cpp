// The scripts' view of the loader facade and the bundle loader over packed content: the uncached
// load, the `Loader` component's settings, the completion callback read back, the content folders
// and the bundle sources read back.

#include <gtest/gtest.h>

#include "app/host_bindings.h"
#include "app/register.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/loader/loader.h"
#include "pack/packed_project.h"
#include "platform/engine/engine.h"
#include "platform/script/bind.h"
#include "platform/script/domain.h"

namespace {

using Corvane::Loader;
using Corvane::Core::AssetBundleLoader;
namespace fs = std::filesystem;

// Scripts load a text file from a freshly packed project, change loader settings and install
// callbacks, and the tests check the results from both Lua and C++. SetUp configures the
// application's folders, starts the bundle loader on the pack and only then binds the domain and
// adds the Loader component. Asynchronous loads finish while the player steps frames, so their
// results are kept in Lua globals and read by a later snippet.
class LoaderBindingsTest : public ::testing::Test {
protected:
    // The callback fills the project folder before it is packed. Declared first, the content is
    // also destroyed last, after the player and the domain that use it.
    Corvane::Testing::PackedContent content =
        Corvane::Testing::PackProject([](const fs::path& project) {
            Corvane::Testing::Put(project / "project.json", std::string(R"({"version": "1.0.0"})"));
            Corvane::Testing::Put(project / "content/Configs/hello.txt", std::string("hello"));
            Corvane::Testing::Put(project / "scripts/Game.lua", std::string("return {}"));
        });
    Engine::Player player;
    Engine::LogCapture log;
    Script::Domain domain = Script::Domain::Create();
    Engine::Ref<Loader> loader;

    void SetUp() override {
        Engine::DeviceProfile profile;
        profile.streamingAssetsPath = content.out.string();
        profile.persistentDataPath = (content.folder->Path() / "data").string();
        profile.preferencesPath = (content.folder->Path() / "prefs.db").string();
        Engine::Application::Configure(profile);
        // A failed assertion leaves SetUp at once, with `loader` still null. TearDown runs all the
        // same, which is why it tests the pointer before destroying the object.
        ASSERT_TRUE(Corvane::Testing::StartLoaderOn(content, profile.persistentDataPath));
        App::Register::All(domain);
        App::BindHost(domain);
        // The name matters: the scripts find this object as '/Game' and fetch the component from
        // it.
        loader = Engine::GameObject::Create("Game")->AddComponent<Loader>();
    }

    void TearDown() override {
        // The domain is released while the component and the loader its scripts may refer to still
        // exist; those are taken down afterwards.
        domain.Release();
        if (loader) Engine::Object::DestroyImmediate(loader->gameObject()->shared_from_this());
        AssetBundleLoader::IsUsing = false;
        AssetBundleLoader::ResetInstance();
        Engine::Application::Configure({});
    }

    // ToString puts quotes around strings, so the expected text 'hello' includes them. A quoted
    // 'nil' means the script returned the word made by tostring, while a bare nil means it
    // returned no value.
    std::string Eval(const std::string& code) {
        Script::Value v = domain.Run(code);
        return v.IsNil() ? "nil" : v.ToString();
    }
};

TEST_F(LoaderBindingsTest, ScriptsLoadUncachedAndTuneTheLoaderComponent) {
    EXPECT_EQ(Eval("return Corvane.Loader.Load(Engine.TextAsset, 'Configs/hello.txt').text"),
              "'hello'");
    // Asking for a type the file does not hold gives nil, not a script error.
    EXPECT_EQ(Eval("return tostring(Corvane.Loader.Load(Engine.Texture2D, 'Configs/hello.txt'))"),
              "'nil'");
    // An explicit bundle name (without the prefix) and the asynchronous form.
    EXPECT_EQ(Eval("got = nil\n"
                   "local now = Corvane.Loader.Load(Engine.TextAsset, 'Configs/hello.txt',"
                   " 'configs', function(a) got = a.text end)\n"
                   "return tostring(now)"),
              "'nil'");
    // The call with a callback returned nil straight away; the asset reaches `got` during these
    // frames.
    player.StepFrames(3, 0.02f);
    EXPECT_EQ(Eval("return got"), "'hello'");
    EXPECT_TRUE(Loader::SharedCache().GetAll().empty());  // nothing of it is cached

    // The fields are floats on the C++ side, so the integers 0 and 2 read back as 0.0 and 2.0. The
    // checks after it read the same component directly, to show that the script changed the real
    // object and not a copy.
    EXPECT_EQ(Eval("local l = Engine.GameObject.Find('/Game'):GetComponent(Corvane.Loader)\n"
                   "l.intervalOfUnloadBundle = 1.5; l.intervalOfUnloadAssets = 0\n"
                   "l.cacheTime = 2; l.useGC = true\n"
                   "return l.intervalOfUnloadBundle .. ' ' .. l.intervalOfUnloadAssets .. ' ' .."
                   " l.cacheTime .. ' ' .. tostring(l.useGC) .. ' ' .. l.gameObject.name"),
              "'1.5 0.0 2.0 true Game'");
    EXPECT_FLOAT_EQ(loader->intervalOfUnloadBundle, 1.5f);
    EXPECT_TRUE(loader->useGC);
}

TEST_F(LoaderBindingsTest, CompletedReadsBackTheFunction) {
    EXPECT_EQ(
        Eval("local c = Corvane.Loader.LoadAssetAsync(Engine.TextAsset, 'Configs/hello.txt')\n"
             "local f = function(ctx) done = ctx.result.text end\n"
             "local before = tostring(c.completed)\n"
             "c.completed = f\n"
             "ctx = c\n"
             "return before .. ' ' .. tostring(c.completed == f)"),
        "'nil true'");
    player.StepFrames(3, 0.02f);
    // Once the load has completed the callback has run and is cleared, so `completed` reads nil
    // again.
    EXPECT_EQ(Eval("return done .. ' ' .. tostring(ctx.completed)"), "'hello nil'");

    // A callback the host attached reads as a function that runs it.
    auto context = Loader::LoadAssetAsync<Engine::TextAsset>("Configs/hello.txt");
    int runs = 0;
    context->completed = [&runs](const std::shared_ptr<Corvane::LoaderContext>&) { ++runs; };
    // An empty type whose static function does nothing but hand the C++ context to Lua.
    struct Probe {};
    Script::Bind<Probe>(domain, "Test.Probe").Static("Context", [context] {
        return Engine::Ref<Corvane::LoaderContext>(context);
    });
    EXPECT_EQ(Eval("local c = Test.Probe.Context()\n"
                   "c.completed(c)\n"
                   "return type(c.completed)"),
              "'function'");
    // No frame has been stepped since the load began, so the one run comes from the script calling
    // the function it read.
    EXPECT_EQ(runs, 1);
}

TEST_F(LoaderBindingsTest, ContentFoldersAndSourcesAreReadAndWrittenByScripts) {
    const std::string data = Engine::Application::persistentDataPath();
    // Writing Dir back with its own value sends the installed content folder through the setter,
    // which has to accept it just as it accepts a folder under the data path.
    domain.Run(
        "local L = Corvane.Core.AssetBundleLoader\n"
        "L.DownloadDir = '" +
        data +
        "/bundles'\n"
        "L.Dir = L.Dir");
    EXPECT_EQ(AssetBundleLoader::DownloadDir(), data + "/bundles");
    EXPECT_EQ(AssetBundleLoader::Dir(), content.out.string());
    // The second path starts with the data folder's own text but leaves it through "..", so
    // comparing prefixes alone would let it through.
    for (const std::string& outside : {std::string("/etc"), data + "/../elsewhere"}) {
        EXPECT_NE(Eval("return select(2, pcall(function() "
                       "Corvane.Core.AssetBundleLoader.DownloadDir = '" +
                       outside + "' end))")
                      .find("only inside the application's folders"),
                  std::string::npos)
            << outside;
    }
    // A refused assignment raises an error and leaves the earlier value in place.
    EXPECT_EQ(AssetBundleLoader::DownloadDir(), data + "/bundles");

    // Both sources start as nil, hence "nilnil". Reading one back gives the very function that was
    // assigned, so == holds. Assigning nil clears AssetExtra alone; the downloader is still set,
    // as the next check shows.
    EXPECT_EQ(Eval("local L = Corvane.Core.AssetBundleLoader\n"
                   "local before = tostring(L.AssetExtra) .. tostring(L.AssetDownloader)\n"
                   "local extra = function(name) return nil end\n"
                   "local down = function(uri, deliver) deliver(nil) end\n"
                   "L.AssetExtra = extra\n"
                   "L.AssetDownloader = down\n"
                   "local same = tostring(L.AssetExtra == extra and L.AssetDownloader == down)\n"
                   "L.AssetExtra = nil\n"
                   "return before .. ' ' .. same .. ' ' .. tostring(L.AssetExtra)"),
              "'nilnil true nil'");
    EXPECT_TRUE(AssetBundleLoader::Instance()->AssetDownloader);

    // Sources the host set read as functions calling them.
    std::string asked;
    AssetBundleLoader::Instance()->AssetExtra = [&asked](const std::string& name) {
        asked = name;
        return Corvane::Core::Bundle();
    };
    // The empty bundle returned by the host's function reaches the script as nil, and the name
    // arrives unchanged in `asked`.
    EXPECT_EQ(Eval("return tostring(Corvane.Core.AssetBundleLoader.AssetExtra('probe'))"), "'nil'");
    EXPECT_EQ(asked, "probe");
}

}  // namespace
