// The loader facade over content packed by the content build.

#include <gtest/gtest.h>

#include "corvane/loader/atlas.h"
#include "corvane/loader/loader.h"
#include "loader/loader_fixture.h"
#include "platform/engine/assets/notices.h"
#include "platform/engine/assets/unload.h"
#include "platform/ui/object.h"
#include "platform/ui/package.h"

using namespace Corvane;
using namespace Corvane::LoaderTesting;
using Core::AssetBundleLoader;
using Engine::LogCapture;
using Engine::LogLevel;
using Engine::Ref;

namespace {

constexpr float kFrame = 1.0f / 60;

/// Records the completions of one context.
struct Completion {
    // A count, not a flag, so that a context completing twice would show.
    int calls = 0;
    int status = 0;
    // The callback holds a pointer to this object, so the Completion must stay alive until its
    // context has completed or been released.
    void Attach(const LoaderContextPtr& context) {
        context->completed = [this](LoaderContextPtr c) {
            ++calls;
            status = c->status;
        };
    }
};

// Takes one uri through three states: not cached, cached, and cached but released before its
// completion is due.
TEST_F(LoaderTest, AsyncLoadsCompleteLaterAndACachedRequestAtTheEndOfItsFrame) {
    AddLoader();
    const std::string uri = "Prefabs/Hero.prefab";
    // Two requests in one frame are not merged: each loads and completes its own context.
    auto first = Loader::LoadAssetAsync<Engine::ObjectTemplate>(uri);
    auto second = Loader::LoadAssetAsync<Engine::ObjectTemplate>(uri);
    Completion a, b;
    a.Attach(first);
    b.Attach(second);
    // No frame has been stepped yet, so neither request can have finished or written to the cache.
    EXPECT_EQ(first->status, LoaderContext::kPending);
    EXPECT_FALSE(Loader::cacheManager.Find(uri));
    ASSERT_TRUE(StepUntil([&] { return a.calls && b.calls; }));
    EXPECT_EQ(a.status, LoaderContext::kDone);
    EXPECT_EQ(b.status, LoaderContext::kDone);
    ASSERT_TRUE(Engine::RefCast<Engine::ObjectTemplate>(first->result));
    EXPECT_EQ(first->result, second->result);
    const LoaderCache* entry = Loader::cacheManager.Find(uri);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, LoaderCacheType::autoRelease);
    // Both requests missed, and storing their result does not count as a hit. The third request
    // below raises the count to 1.
    EXPECT_EQ(entry->hitCount, 0);

    // Now cached: the result is there at once, the completion waits for the end of the frame.
    auto third = Loader::LoadAssetAsync<Engine::ObjectTemplate>(uri);
    Completion c;
    c.Attach(third);
    EXPECT_EQ(third->result, first->result);
    EXPECT_EQ(third->status, LoaderContext::kPending);
    EXPECT_EQ(Loader::cacheManager.Find(uri)->hitCount, 1);
    // A single step is enough, because the completion is due at the end of this very frame.
    player.Step(kFrame);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.status, LoaderContext::kDone);

    // Released before the frame ends, a cached request never calls back.
    auto released = Loader::LoadAssetAsync<Engine::ObjectTemplate>(uri);
    Completion r;
    r.Attach(released);
    Loader::Release(released);
    // Three frames are stepped, not one, so that a late callback would also be noticed.
    player.StepFrames(3, kFrame);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(released->status, LoaderContext::kReleased);
}

TEST_F(LoaderTest, MissingAssetsComplete404AndAreCachedEmptySoTheyAreRetried) {
    AddLoader();
    // A missing asset in an existing bundle, an unknown bundle, and an asset of another class.
    for (const char* uri : {"Configs/nothing.txt", "Nowhere/thing.txt", "Configs/hello.txt"}) {
        SCOPED_TRACE(uri);
        // hello.txt exists, but as text; asking for it as a sprite produces the case of the wrong
        // class.
        auto context = std::string(uri) == "Configs/hello.txt"
                           ? Loader::LoadAssetAsync<Engine::Sprite>(uri)
                           : Loader::LoadAssetAsync<Engine::TextAsset>(uri);
        Completion done;
        done.Attach(context);
        ASSERT_TRUE(StepUntil([&] { return done.calls > 0; }));
        EXPECT_EQ(done.status, LoaderContext::kNotFound);
        EXPECT_FALSE(context->result);
        // A failed load still leaves an entry under its uri. IsEmpty() tells it from a usable one,
        // so finding an entry does not prove that there is an asset.
        const LoaderCache* entry = Loader::cacheManager.Find(uri);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->IsEmpty());
    }
    // The empty entry does not answer the next request: it loads again.
    auto again = Loader::LoadAssetAsync<Engine::TextAsset>("Configs/hello.txt");
    // The failed sprite request left an empty entry under this same uri, since the key does not
    // include the class. If that entry counted as an answer, the text would never load.
    Completion done;
    done.Attach(again);
    ASSERT_TRUE(StepUntil([&] { return done.calls > 0; }));
    EXPECT_EQ(done.status, LoaderContext::kDone);
    EXPECT_EQ(Engine::RefCast<Engine::TextAsset>(again->result)->text(), "hello");
}

TEST_F(LoaderTest, SpriteAtlasesAreCachedForeverAsynchronouslyAndAutoReleaseSynchronously) {
    AddLoader();
    // Each 64-pixel page has room for one 40-pixel sprite, so the pages follow the names in order:
    // bow on $0, shield on $1, sword on $2.
    const std::string page = "Atlas/icon_item$1.spriteatlas";
    auto context = Loader::LoadAssetAsync<Engine::SpriteAtlas>(page);
    ASSERT_TRUE(StepUntil([&] { return context->status != LoaderContext::kPending; }));
    EXPECT_EQ(Loader::cacheManager.Find(page)->type, LoaderCacheType::forever);

    // Clearing removes even entries marked forever. Without it the synchronous load would be
    // answered by the old entry, and the type checked below would still be forever.
    Loader::ClearCache();
    auto atlas = Loader::LoadAsset<Engine::SpriteAtlas>(page);
    ASSERT_TRUE(atlas);
    EXPECT_TRUE(atlas->GetSprite("shield"));
    EXPECT_EQ(Loader::cacheManager.Find(page)->type, LoaderCacheType::autoRelease);
    EXPECT_EQ(Loader::LoadAsset<Engine::SpriteAtlas>(page), atlas);  // from the cache
    // The first synchronous load missed and wrote the entry; the second is the one hit.
    EXPECT_EQ(Loader::cacheManager.Find(page)->hitCount, 1);
}

TEST_F(LoaderTest, SynchronousLoadsByClassAndBundleName) {
    // No Loader component is needed for synchronous loads.
    auto sprite = Loader::LoadAsset<Engine::Sprite>("Arts/hero.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->rect().width, 5);
    // A sprite also loads as its texture; as an audio clip it is nothing.
    auto texture = Loader::Load<Engine::Texture2D>("Arts/hero.png");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 5);
    // A class the asset cannot be given as yields null, even though the path itself is right.
    EXPECT_FALSE(Loader::Load<Engine::AudioClip>("Arts/hero.png"));
    auto clip = Loader::LoadAsset<Engine::AudioClip>("Audios/beep.wav");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samples(), 8);
    // A given bundle name gets the prefix; the derived one comes from the path.
    EXPECT_TRUE(Loader::Load<Engine::TextAsset>("Configs/hello.txt", std::string("configs")));
    EXPECT_FALSE(Loader::Load<Engine::TextAsset>("Configs/hello.txt", std::string("arts")));
    // The value form underneath the templates.
    auto any = Loader::Load("Configs/hello.txt", std::nullopt, AssetKind::Of<Engine::Object>(), {});
    EXPECT_TRUE(Engine::RefCast<Engine::TextAsset>(any));
}

// A synchronous load that finds nothing says what it looked for, once per path.
TEST_F(LoaderTest, ASynchronousLoadThatFindsNothingSaysWhatWasMissing) {
    Engine::LogCapture log;
    // The first path lies in a bundle that exists, the second in none; both must lead to the same
    // kind of warning.
    const char* const paths[] = {"Arts/no-such-hero.png", "Nowhere/hero.png"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Loader::LoadAsset<Engine::Sprite>(path));
        // The repeated call returns null again but adds no second warning, which is why the count
        // below stays at 1.
        EXPECT_FALSE(Loader::LoadAsset<Engine::Sprite>(path));
        EXPECT_EQ(log.Count(Engine::LogLevel::Warning, std::string("LoadAsset(\"") + path), 1);
        EXPECT_TRUE(log.Contains(std::string("Assets/App/") + path));
    }
    EXPECT_TRUE(Loader::LoadAsset<Engine::Sprite>("Arts/hero.png"));
    // Two warnings in all, one per missing path; the load that succeeds adds none.
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning), 2);
}

TEST_F(LoaderTest, TextAndBinaryReadTheCacheButNeverWriteIt) {
    EXPECT_EQ(Loader::LoadText("hello", ".txt"), "hello");
    // The bytes 0 and 255 show that the data is neither cut at a zero nor treated as text.
    EXPECT_EQ(Loader::LoadBinary("blob", ".bytes"), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(Loader::LoadText("missing", ".txt"), std::nullopt);
    EXPECT_EQ(Loader::LoadBinary("missing", ".bytes"), std::nullopt);
    // Not even the two misses leave an entry, unlike LoadAssetAsync, which stores an empty one.
    EXPECT_EQ(Loader::cacheManager.Count(), 0);

    // A text asset another path has cached under the key answers instead of the bundle.
    auto cached = std::make_shared<Engine::TextAsset>("hello", std::vector<std::uint8_t>{'h', 'i'});
    // The key is the full path that LoadText builds from folder, name and extension. The cached
    // text differs from the packed one, so "hi" can only have come from the cache.
    Loader::cacheManager.Write("Configs/hello.txt", Ref<Engine::Object>(cached),
                               LoaderCacheType::autoRelease);
    EXPECT_EQ(Loader::LoadText("hello", ".txt"), "hi");
    EXPECT_EQ(Loader::cacheManager.Find("Configs/hello.txt")->hitCount, 1);
}

TEST_F(LoaderTest, TakeOutOfTheBundleCompletesInTheFirstFrameBothWays) {
    AddLoader();
    // Counts the frames one load needs in the given mode. The cache is cleared first, because the
    // second run would otherwise be answered from the entry of the first.
    auto framesToComplete = [&](bool sync) {
        Loader::syncInAssetbunle = sync;
        Loader::ClearCache();
        auto context = Loader::LoadAssetAsync<Engine::Sprite>("Arts/hero.png");
        int frames = 0;
        // The limit of 50 frames turns a load that never finishes into a failed status check
        // instead of an endless loop.
        while (context->status == LoaderContext::kPending && frames < 50) {
            player.Step(kFrame);
            ++frames;
        }
        EXPECT_EQ(context->status, LoaderContext::kDone);
        return frames;
    };
    // The bundle arrives at the end of the first frame; the asynchronous take-out that follows
    // completes in the same completion phase.
    EXPECT_EQ(framesToComplete(false), 1);
    EXPECT_EQ(framesToComplete(true), 1);
}

TEST_F(LoaderTest, WithoutLoaderComponentAsyncLoadsAreRefused) {
    LogCapture log;
    auto context = Loader::LoadAssetAsync<Engine::Sprite>("Arts/hero.png");
    // The caller still gets a context, already refused before any frame is stepped, so it can read
    // the status without testing for null.
    EXPECT_EQ(context->status, LoaderContext::kRefused);
    EXPECT_EQ(log.Count(LogLevel::Warning, "[Loader] inst is null! uri:Arts/hero.png"), 1);

    // With a component, and with the bundle loader not in use, a miss completes inside the call.
    AddLoader();
    AssetBundleLoader::IsUsing = false;
    auto missing = Loader::LoadAssetAsync<Engine::Sprite>("Arts/hero.png");
    // No frame is stepped in between: the status is final when the call returns, so code that sets
    // `completed` afterwards cannot count on a later frame to finish the load.
    EXPECT_EQ(missing->status, LoaderContext::kNotFound);
    auto gui = Loader::LoadAssetAsync<Engine::Texture2D>("GUI/Main");
    // A GUI request ends as done even though no bundle can be read here; its status does not say
    // whether the package was found.
    EXPECT_EQ(gui->status, LoaderContext::kDone);
    EXPECT_FALSE(Loader::LoadAsset<Engine::Sprite>("Arts/hero.png"));
}

TEST_F(LoaderTest, GuiRequestsRegisterThePackageFoundOrNot) {
    AddLoader();
    LogCapture log;
    // The three requests cover a good package, one that does not exist, and one whose description
    // was damaged after packing.
    auto main = Loader::LoadAssetAsync<Engine::Texture2D>("GUI/Main");
    auto missing = Loader::LoadAssetAsync<Engine::Texture2D>("GUI/Nope");
    auto broken = Loader::LoadAssetAsync<Engine::Texture2D>("GUI/Broken");
    for (auto* c : {&main, &missing, &broken})
        EXPECT_EQ((*c)->status, LoaderContext::kPending);
    // The wait takes a nonzero status as finished, so it depends on kPending being zero.
    ASSERT_TRUE(StepUntil([&] { return main->status && missing->status && broken->status; }));
    for (auto* c : {&main, &missing, &broken}) {
        EXPECT_EQ((*c)->status, LoaderContext::kDone);
        // All three give the same white texture, so callers have to ask UI::Package::GetByName
        // whether the package is really there.
        EXPECT_EQ((*c)->result.get(), Engine::Texture2D::whiteTexture().get());
    }
    auto package = UI::Package::GetByName("Main");
    ASSERT_TRUE(package);
    EXPECT_TRUE(UI::Package::CreateObject("Main", "Screen"));
    // Packed images come from the textures of the package folder; others are stand-ins.
    auto bg =
        Engine::RefCast<Engine::Texture2D>(package->GetImageTexture(*package->GetItemByName("bg")));
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->width(), 8);
    // 90 is the red value bg.png was packed with, so this is the real picture and not a
    // placeholder of the same size.
    EXPECT_EQ(bg->GetPixel(1, 1).r, 90);
    // The description lists "icon", but no picture was packed for it, so the package supplies its
    // own texture object.
    EXPECT_TRUE(Engine::RefCast<UI::PackageTexture>(
        package->GetImageTexture(*package->GetItemByName("icon"))));
    EXPECT_FALSE(UI::Package::GetByName("Nope"));
    EXPECT_FALSE(UI::Package::GetByName("Broken"));
    EXPECT_EQ(log.Count(LogLevel::Error, "[Loader] UI package Broken"), 1);

    // Synchronously: a white texture for texture classes, nothing for others.
    UI::Package::RemoveAllPackages();
    EXPECT_EQ(Loader::LoadAsset<Engine::Texture2D>("GUI/Main").get(),
              Engine::Texture2D::whiteTexture().get());
    EXPECT_TRUE(UI::Package::GetByName("Main"));
    // The package is registered at this point, but a white texture cannot stand for a sprite, so
    // the result is null.
    EXPECT_FALSE(Loader::LoadAsset<Engine::Sprite>("GUI/Main"));
}

TEST_F(LoaderTest, SceneLoadsAskForTheScenesBundle) {
    AddLoader();
    auto context = Loader::LoadSceneAsync("Main", Engine::LoadSceneMode::Additive);
    // The context carries the bundle's name in lower case, not the scene name that was passed in.
    EXPECT_EQ(context->uri, "app/scenes/main");
    Completion done;
    done.Attach(context);
    ASSERT_TRUE(StepUntil([&] { return done.calls > 0; }));
    EXPECT_EQ(done.status, LoaderContext::kDone);
    // The result is the bundle that holds the scene; the scene itself has to be looked up through
    // the SceneManager.
    auto bundle = Engine::RefCast<Engine::AssetBundle>(context->result);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "app/scenes/main");
    auto* scene = Engine::SceneManager::GetSceneByName("Main");
    ASSERT_TRUE(scene);
    EXPECT_TRUE(scene->isLoaded());
    EXPECT_TRUE(Engine::GameObject::Find("/MainRoot"));

    // A scene that cannot be loaded is reported as not found, not as done.
    LogCapture log;
    auto unknown = Loader::LoadSceneAsync("Nowhere", Engine::LoadSceneMode::Additive);
    ASSERT_TRUE(StepUntil([&] { return unknown->status != LoaderContext::kPending; }));
    EXPECT_EQ(unknown->status, LoaderContext::kNotFound);
    EXPECT_FALSE(unknown->result);
}

TEST_F(LoaderTest, DependencyListGroupsAreRegisteredWhenClosed) {
    struct Case {
        const char* text;
        int groups;
    };
    // A blank line or a new header closes a group. In the first text the final line feed leaves an
    // empty last line, which closes app/ui and makes two; without that line feed only app/base is
    // counted. In the third, "stray" comes before any header and belongs to no group.
    const Case cases[] = {
        {"*app/base\nx\n\n*app/ui\ny\nz\n", 2},
        {"*app/base\nx\n\n*app/ui\ny\nz", 1},         // the last group is never closed
        {"stray\n*app/ui\ny\nz\n*app/base\nx\n", 2},  // a header closes the group before it
        {"*\nq\n\n", 0},                              // an empty name is never registered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Groups registered by the case before would otherwise remain, and the second case expects
        // app/ui to be absent. The pointer has to be fetched after the reset.
        AssetBundleLoader::ResetInstance();
        auto* bundles = AssetBundleLoader::Instance();
        // Created inside the loop so that the message count starts from zero for each case.
        LogCapture log;
        Loader::LoadDependencies(c.text);
        EXPECT_EQ(log.Count(LogLevel::Info, "[Loader] Dependencies -> " + std::to_string(c.groups)),
                  1);
        auto base = bundles->GetAsset("app/base");
        auto ui = bundles->GetAsset("app/ui");
        if (c.groups == 0) {
            EXPECT_FALSE(base);
            EXPECT_FALSE(ui);
            continue;
        }
        ASSERT_TRUE(base);
        // app/base comes out as important and app/ui does not; the packed app/ui/base, checked in
        // the next test, does too.
        EXPECT_TRUE(base->important);
        EXPECT_EQ(base->dependencies, std::vector<std::string>{"x"});
        if (c.groups == 2) {
            ASSERT_TRUE(ui);
            EXPECT_FALSE(ui->important);
            EXPECT_EQ(ui->dependencies, (std::vector<std::string>{"y", "z"}));
        } else {
            EXPECT_FALSE(ui);
        }
    }
}

TEST_F(LoaderTest, InitReadsTheDependencyListAndTheAtlasMenuOnce) {
    // Capturing has to start before AddLoader, since the dependency list is read and logged while
    // the component is being set up.
    LogCapture log;
    AddLoader();
    EXPECT_TRUE(Loader::IsInited());
    auto ui = AssetBundleLoader::Instance()->GetAsset("app/ui/base");
    ASSERT_TRUE(ui);
    EXPECT_TRUE(ui->important);
    EXPECT_EQ(AssetBundleLoader::Instance()->GetAsset("app/prefabs")->dependencies,
              std::vector<std::string>{"app/arts"});
    // Two groups, app/prefabs and app/ui/base: a bundle with an empty dependency list is
    // registered as well.
    EXPECT_EQ(log.Count(LogLevel::Info, "[Loader] Dependencies -> 2"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(download.Path() / "WebCache"));
    EXPECT_EQ(Atlas::GetName("icon_item", "sword"), "icon_item$2");
    Loader::Init();  // runs once
    // The number is left out of the text, so a second reading would be counted whatever it found.
    EXPECT_EQ(log.Count(LogLevel::Info, "[Loader] Dependencies -> "), 1);
}

TEST_F(LoaderTest, PeriodicUnloadingFollowsTheIntervalsReadAtEnabling) {
    auto loader = AddLoader();
    int sweeps = 0;
    // This sweeper frees nothing and just counts the passes.
    const int sweeper = Engine::UnusedAssets::AddSweeper([&] {
        ++sweeps;
        return 0;
    });
    ASSERT_TRUE(Loader::LoadAsset<Engine::TextAsset>("Configs/hello.txt"));
    ASSERT_TRUE(LoadedBundle("app/configs"));
    loader->intervalOfUnloadBundle = 100;  // the period stays 4; only the idle time changes
    player.StepFrames(6, 1.0f);            // the check at 4: idle less than 100 s
    EXPECT_TRUE(LoadedBundle("app/configs"));
    // The clock stands at 6. The next check comes at 8, when the bundle has been idle for 8
    // seconds, more than the 4 now allowed.
    loader->intervalOfUnloadBundle = 4;
    player.StepFrames(4, 1.0f);
    EXPECT_FALSE(LoadedBundle("app/configs"));

    // The cache pass runs every 32 s and releases entries untouched for 8 s.
    EXPECT_TRUE(Loader::cacheManager.Find("Configs/hello.txt"));
    EXPECT_EQ(sweeps, 0);
    // This moves the clock from 10 to 34, past the cache pass at 32. The entry has not been
    // touched since the start, far longer than 8 seconds.
    player.StepFrames(24, 1.0f);
    EXPECT_FALSE(Loader::cacheManager.Find("Configs/hello.txt"));
    EXPECT_EQ(sweeps, 1);
    const int collections = Engine::GarbageCollection::CollectionCount();
    // Unlike the period, this switch is read when the pass runs, so it takes effect on a component
    // that is already enabled.
    loader->useGC = true;
    // From 34 to 66 there is one more pass, at 64. It sweeps once itself and once through the
    // collection, taking the count from 1 to 3.
    player.StepFrames(32, 1.0f);
    EXPECT_EQ(sweeps, 3);  // the periodic pass, then the collection's own
    EXPECT_EQ(Engine::GarbageCollection::CollectionCount(), collections + 1);
    // The sweeper refers to a local variable of this test, so it is taken out before that variable
    // goes.
    Engine::UnusedAssets::RemoveSweeper(sweeper);
}

TEST_F(LoaderTest, UnreferencedAssetsAreDroppedAndReadAgainLater) {
    // With no sweeper registered, Unload would have nothing to drop the assets with, and the
    // checks below could not hold.
    if (Engine::UnusedAssets::SweeperCount() == 0)
        GTEST_SKIP() << "the open bundles register no sweeper of unreferenced assets";
    auto kept = Loader::Load<Engine::Sprite>("Arts/hero.png");
    // Weak pointers watch the page and its sprite without keeping them alive.
    std::weak_ptr<Engine::Object> page, sprite;
    int pageId = 0;
    {
        // Load is used here, not LoadAsset, whose cache entry would hold a reference to the atlas.
        // The inner scope then ends the last strong one.
        auto atlas = Loader::Load<Engine::SpriteAtlas>("Atlas/icon_item$0.spriteatlas");
        ASSERT_TRUE(atlas);
        pageId = atlas->GetInstanceID();
        page = atlas.shared();
        sprite = atlas->GetSprite("bow").shared();
    }
    // At least one, not exactly one: the page and its sprite may be counted separately, and other
    // unreferenced assets may go too.
    EXPECT_GE(Engine::UnusedAssets::Unload(), 1);
    EXPECT_TRUE(page.expired());
    EXPECT_TRUE(sprite.expired());
    EXPECT_EQ(Loader::Load<Engine::Sprite>("Arts/hero.png"), kept);  // still referenced
    auto again = Loader::Load<Engine::SpriteAtlas>("Atlas/icon_item$0.spriteatlas");
    ASSERT_TRUE(again);
    // The id is compared, not the address, because a new object may be placed where the old one
    // was.
    EXPECT_NE(again->GetInstanceID(), pageId);
    EXPECT_TRUE(again->GetSprite("bow"));
}

TEST_F(LoaderTest, LowMemoryFreesIdleContentEvenWithThePeriodsSwitchedOff) {
    // The intervals are read when the component is enabled, so they are set by the callback that
    // runs while the object is still inactive.
    AddLoader([](Loader& l) {
        l.intervalOfUnloadBundle = 0;
        l.intervalOfUnloadAssets = 0;
    });
    ASSERT_TRUE(Loader::LoadAsset<Engine::TextAsset>("Configs/hello.txt"));
    Loader::cacheManager.Write("forever", Ref<Engine::Object>(Engine::Texture2D::whiteTexture()),
                               LoaderCacheType::forever);
    // 60 seconds would cover many bundle checks and a cache pass at the usual periods, so what
    // survives shows that zero switches them off.
    player.StepFrames(60, 1.0f);
    EXPECT_TRUE(LoadedBundle("app/configs"));

    // Used 0.4 s ago: kept. Idle for half a second: freed.
    player.Step(1.0f);
    // Two calls are needed: LoadAsset is answered by the cache and does not reach the bundle,
    // while Load goes to the bundle and leaves the cache entry alone.
    Loader::LoadAsset<Engine::TextAsset>("Configs/hello.txt");  // refreshes the cache entry
    Loader::Load<Engine::TextAsset>("Configs/hello.txt");       // and the bundle
    player.Step(0.4f);
    LogCapture log;
    const int collections = Engine::GarbageCollection::CollectionCount();
    Engine::LowMemory::Raise();
    EXPECT_TRUE(LoadedBundle("app/configs"));
    EXPECT_TRUE(Loader::cacheManager.Find("Configs/hello.txt"));
    EXPECT_EQ(log.Count(LogLevel::Info, "[Loader] low memory"), 1);
    // The collection runs even when nothing was idle long enough to be freed.
    EXPECT_EQ(Engine::GarbageCollection::CollectionCount(), collections + 1);
    // Now 0.4 + 0.2 = 0.6 seconds have passed since the last use, beyond the half second that low
    // memory allows.
    player.Step(0.2f);
    Engine::LowMemory::Raise();
    EXPECT_FALSE(LoadedBundle("app/configs"));
    EXPECT_FALSE(Loader::cacheManager.Find("Configs/hello.txt"));
    // Low memory spares entries marked forever, however long they have been idle.
    EXPECT_TRUE(Loader::cacheManager.Find("forever"));
}

TEST_F(LoaderTest, DestroyingTheComponentTearsTheFacadeDown) {
    // The counts are compared with those at the start, so handlers registered elsewhere do not
    // disturb the test.
    const int atlasHandlers = Engine::AtlasRequests::HandlerCount();
    const int memoryHandlers = Engine::LowMemory::HandlerCount();
    AddLoader();
    EXPECT_EQ(Engine::AtlasRequests::HandlerCount(), atlasHandlers + 1);
    EXPECT_EQ(Engine::LowMemory::HandlerCount(), memoryHandlers + 1);
    ASSERT_TRUE(Loader::LoadAsset<Engine::TextAsset>("Configs/hello.txt"));
    // A second component becomes the live instance; the first going away leaves it in charge.
    auto stale = Engine::GameObject::Create("Stale")->AddComponent<Loader>();
    auto live = Loader::Instance();
    ASSERT_TRUE(live);
    // Despite its name, `stale` is the newer component and the one now in charge.
    EXPECT_EQ(live.get(), stale.get());
    Engine::Object::DestroyImmediate(game.shared());
    // TearDown destroys `game` if it is set, so the reference is cleared once the object has been
    // destroyed here.
    game.Reset();
    EXPECT_TRUE(Loader::Instance());
    // The cached text survives, since the component that went away was no longer the live
    // instance.
    EXPECT_EQ(Loader::cacheManager.Count(), 1);

    // Destroying the live component empties the cache, unloads the bundles and removes both
    // handlers, as the checks below show one by one.
    Engine::Object::DestroyImmediate(stale->gameObject()->shared_from_this());
    EXPECT_FALSE(Loader::Instance());
    EXPECT_FALSE(Loader::IsInited());
    EXPECT_EQ(Loader::cacheManager.Count(), 0);
    EXPECT_FALSE(LoadedBundle("app/configs"));
    EXPECT_EQ(Engine::AtlasRequests::HandlerCount(), atlasHandlers);
    EXPECT_EQ(Engine::LowMemory::HandlerCount(), memoryHandlers);
    EXPECT_EQ(Loader::LoadAssetAsync<Engine::Sprite>("Arts/hero.png")->status,
              LoaderContext::kRefused);

    // A new component starts the facade again.
    AddLoader();
    // Init runs once per life of the facade, not once per program: the teardown cleared the flag,
    // so a new component can start it again.
    EXPECT_TRUE(Loader::IsInited());
    EXPECT_EQ(Engine::AtlasRequests::HandlerCount(), atlasHandlers + 1);
}

TEST_F(LoaderTest, AtlasRequestsAreAnsweredFromTheCacheOrByLoading) {
    AddLoader();
    LogCapture log;
    std::vector<Ref<Engine::SpriteAtlas>> got;
    auto deliver = [&](Ref<Engine::SpriteAtlas> atlas) { got.push_back(atlas); };
    EXPECT_EQ(Engine::AtlasRequests::Raise("icon_item$1", deliver), 1);
    // A page that is not cached has to be loaded first, so the answer arrives in a later frame.
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(StepUntil([&] { return !got.empty(); }));
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->tag(), "icon_item$1");
    EXPECT_EQ(log.Count(LogLevel::Info, "[Loader] Atlas-Requested icon_item$1"), 1);
    // The request names the bare page, but the cache key is the full path, the same one that a
    // direct load of the atlas uses.
    EXPECT_EQ(Loader::cacheManager.Find("Atlas/icon_item$1.spriteatlas")->type,
              LoaderCacheType::forever);

    Engine::AtlasRequests::Raise("icon_item$1", deliver);  // cached: answered at once
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], got[0]);

    Engine::AtlasRequests::Raise("nope", deliver);
    ASSERT_TRUE(StepUntil([&] { return got.size() == 3; }));
    // A missing atlas is answered with null, so the requester is not left waiting.
    // Atlas::GetSprite differs: it never calls back for a missing page.
    EXPECT_FALSE(got[2]);
    EXPECT_EQ(log.Count(LogLevel::Info, "[Loader] Atlas-Requested nope -> null"), 1);

    // A load that completes inside the request still answers it.
    AssetBundleLoader::IsUsing = false;
    // With the bundle loader not in use the load is over before Raise returns, so the answer must
    // not depend on a completion in a later frame; none is stepped here.
    Engine::AtlasRequests::Raise("other", deliver);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_FALSE(got[3]);
}

}  // namespace
