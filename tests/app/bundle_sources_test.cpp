// The scripts' bundle sources through real Lua: bundles made from bytes, the bundle loader's
// synchronous source and asynchronous downloader written as script functions, the atlas-name
// predicate, and all of them stepping aside once the script domain is released.

#include <gtest/gtest.h>

#include "app/host_bindings.h"
#include "app/register.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/loader/atlas.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/engine.h"
#include "platform/script/bind.h"
#include "platform/script/domain.h"

namespace {

using Corvane::Core::AssetBundleLoader;
using Corvane::Core::Bundle;

// Connects script functions to the bundle loader and the atlas predicate, then calls them from C++
// as the host would. SetUp binds the host API and a helper that returns the bytes of a small
// bundle, which Lua opens and keeps in the global "extra" for the tests. Loader and predicate are
// process-wide while the script functions live in the domain, so releasing the domain must leave
// the hooks harmless. TearDown releases it first and then clears the static state.
class BundleSourcesTest : public ::testing::Test {
protected:
    Engine::Player player;
    Engine::LogCapture log;
    Script::Domain domain = Script::Domain::Create();

    void SetUp() override {
        // The loader is a static instance, so each test starts by dropping whatever an earlier one
        // left in it.
        AssetBundleLoader::ResetInstance();
        App::Register::All(domain);
        App::BindHost(domain);
        // The empty local struct just gives Bind a type to attach the static function to.
        struct Samples {};
        Script::Bind<Samples>(domain, "Test.Samples").Static("BundleBytes", [] {
            Engine::BundleWriter w("extra/sounds");
            w.Add("Assets/Extra/hello.txt", Engine::AssetType::Text, {'h', 'i'});
            return w.ToBytes();
        });
        domain.Run(R"lua(
            extra = Engine.AssetBundle.LoadFromMemory(Test.Samples.BundleBytes())
        )lua");
    }

    void TearDown() override {
        domain.Release();
        // Unloads the bundles while the instance still knows them; ResetInstance then discards the
        // loader itself.
        AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, true, 0);
        AssetBundleLoader::ResetInstance();
        // A script may have replaced this static predicate, so the built-in one is put back for
        // later tests.
        Corvane::Atlas::IsAtlas = &Corvane::Atlas::IsIconName;
    }

    // Runs the code as given, so callers write their own "return". A nil result becomes the text
    // "nil" and can be compared like any other.
    std::string Eval(const std::string& code) {
        Script::Value v = domain.Run(code);
        return v.IsNil() ? "nil" : v.AsText();
    }
};

TEST_F(BundleSourcesTest, ScriptsOpenBundlesFromBytesAndReadTheirAssets) {
    EXPECT_EQ(Eval("return extra.name"), "extra/sounds");
    // Lookup ignores case, while GetAllAssetNames below still reports the name as it was written.
    EXPECT_EQ(Eval("return tostring(extra:Contains('assets/extra/HELLO.txt'))"), "true");
    EXPECT_EQ(Eval("return extra:LoadAsset(Engine.TextAsset, 'Assets/Extra/hello.txt').text"),
              "hi");
    // An asset of another type counts as not found and gives nil, whereas a class that is no asset
    // type at all raises an error, as the pcall below shows.
    EXPECT_EQ(Eval("return tostring(extra:LoadAsset(Engine.Texture2D, 'Assets/Extra/hello.txt'))"),
              "nil");
    EXPECT_EQ(Eval("return table.concat(extra:GetAllAssetNames(), ',')"), "Assets/Extra/hello.txt");
    EXPECT_NE(Eval("return select(2, pcall(extra.LoadAsset, extra, Engine.Transform, 'x'))")
                  .find("not an asset type"),
              std::string::npos);
}

TEST_F(BundleSourcesTest, TheLoaderAsksTheScriptsForBundlesItDoesNotHold) {
    // The first hook records each name it is asked for and returns nothing for unknown ones, which
    // the loader must take as no bundle. The second keeps its deliver callback in "pending", so
    // the test decides when the download ends.
    domain.Run(R"lua(
        asked = {}
        Corvane.Core.AssetBundleLoader.SetAssetExtra(function(name)
            asked[#asked + 1] = name
            if name == "extra/sounds" then return extra end
        end)
        Corvane.Core.AssetBundleLoader.SetAssetDownloader(function(uri, deliver)
            pending = function() deliver(extra) end
        end)
    )lua");
    auto* loader = AssetBundleLoader::Instance();
    Bundle direct = loader->LoadAssetBundle("extra/sounds");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->name(), "extra/sounds");
    EXPECT_FALSE(loader->LoadAssetBundle("extra/none"));
    EXPECT_EQ(Eval("return table.concat(asked, ',')"), "extra/sounds,extra/none");

    // The downloader delivers later, when the scripts say so.
    loader->SetDependencies("extra/sounds", std::vector<std::string>{}, false);
    Bundle delivered;
    bool called = false;
    loader->LoadAsync("extra/sounds", [&](Bundle b) {
        called = true;
        delivered = b;
    });
    EXPECT_FALSE(called);
    domain.Run("pending()");
    EXPECT_TRUE(called);
    // Both routes hand back the same bundle object, not a copy made on the way through Lua.
    EXPECT_EQ(delivered.get(), direct.get());

    // Released scripts answer nothing, at once.
    domain.Release();
    EXPECT_FALSE(loader->LoadAssetBundle("extra/sounds"));
    // Unloads the delivered bundle, so the next request cannot be met by the earlier delivery.
    loader->UnLoad("extra/sounds", false);
    called = false;
    loader->LoadAsync("extra/sounds", [&](Bundle b) {
        called = true;
        delivered = b;
    });
    EXPECT_TRUE(called);
    // delivered still held the bundle from before, so an empty value here proves that the callback
    // really ran with null.
    EXPECT_FALSE(delivered);
}

TEST_F(BundleSourcesTest, ScriptsReachTheLoadersNamesStateAndUnloading) {
    // The third argument of SetDependencies marks the bundle important; the previous test passes
    // false there.
    domain.Run(R"lua(
        local L = Corvane.Core.AssetBundleLoader
        L.SetAssetExtra(function(name) return extra end)
        L.SetDependencies("extra/sounds", {}, true)
        L.Version = "2.0.0"
        loaded = L.Load("extra/sounds/voices")
    )lua");
    EXPECT_EQ(AssetBundleLoader::Version, "2.0.0");
    // The path names something inside the bundle, and the loader reduces it to the registered
    // bundle name "extra/sounds".
    EXPECT_EQ(Eval("return Corvane.Core.AssetBundleLoader.GetName('extra/sounds/voices')"),
              "extra/sounds");
    EXPECT_EQ(Eval("return tostring(loaded == extra)"), "true");
    EXPECT_TRUE(AssetBundleLoader::Instance()->GetAsset("extra/sounds")->important);
    // An important bundle stays through a prefix unload; without a prefix every bundle goes.
    EXPECT_EQ(
        Eval("return tostring(Corvane.Core.AssetBundleLoader.UnLoadAll('extra/', false, 1e9))"),
        "0");
    EXPECT_EQ(Eval("return tostring(Corvane.Core.AssetBundleLoader.UnLoadAll())"), "1");
    EXPECT_EQ(Eval("return tostring(Corvane.Core.AssetBundleLoader.SearchFile('../escape.bin'))"),
              "nil");
}

TEST_F(BundleSourcesTest, ScriptsDecideWhichImagesComeFromAtlases) {
    EXPECT_EQ(Eval("return tostring(Corvane.Atlas.IsAtlas('icon/item/sword'))"), "true");
    // Assigning to the bound field replaces the predicate that C++ code calls. The script's rule
    // gives the opposite answer for the icon name, so the last check can tell which predicate is
    // in force.
    domain.Run("Corvane.Atlas.IsAtlas = function(name) return name:sub(1, 3) == 'ui/' end");
    EXPECT_TRUE(Corvane::Atlas::IsAtlas("ui/button"));
    EXPECT_FALSE(Corvane::Atlas::IsAtlas("icon/item/sword"));
    domain.Release();
    EXPECT_TRUE(Corvane::Atlas::IsAtlas("icon/item/sword"));  // the default answers again
}

}  // namespace
