// The asset loader component over packed content: its actions and its load rules.

#include <gtest/gtest.h>

#include "corvane/loader/loader.h"
#include "corvane/support/asset_loader.h"
#include "loader/loader_fixture.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/assets/renderers.h"

using namespace Corvane;
using namespace Corvane::LoaderTesting;
using Corvane::Support::AssetLoader;
using Corvane::Support::AssetLoaderAction;
using Corvane::Support::AssetType;
using Engine::Ref;
using Engine::Vector3;

namespace {

// Puts the component under test on `holder`, a child of `root`, so that there is still a parent to
// search once Replace has destroyed the holder. `loaded` is never reset within a test, so the
// expected counts add up from one block to the next.
class AssetLoaderTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        AddLoader();
        root = Engine::GameObject::Create("Root");
        holder = Engine::GameObject::Create("Holder");
        holder->transform()->SetParent(root->transform(), false);
        // Hero has scale 2 and no position or rotation of its own, so these values show whether a
        // placement came from the holder or from the template.
        holder->transform()->SetLocalPosition({5, 0, 0});
        holder->transform()->SetLocalEulerAngles({0, 90, 0});
        holder->transform()->SetLocalScale({3, 3, 3});
    }

    /// Adds an asset loader for `uri` to the holder; `onLoaded` counts into `loaded`.
    Ref<AssetLoader> Attach(const std::string& uri, AssetType type, AssetLoaderAction action) {
        // No frame runs between adding the component and setting its fields, so the load made at
        // its start sees all of them.
        auto c = holder->AddComponent<AssetLoader>();
        c->uri = uri;
        c->assetType = type;
        c->completedAction = action;
        c->onLoaded = [this] { ++loaded; };
        return c;
    }

    /// Runs frames until the component's load has finished, plus one for deferred destruction.
    void Settle(const Ref<AssetLoader>& c) {
        // The context is null until the component has started, so it is tested before its status.
        // The wait ends after at most 200 frames.
        StepUntil([&] { return c->context() && c->context()->status != LoaderContext::kPending; });
        player.StepFrames(2, 1.0f / 60);
    }

    // A `Ref` to a destroyed object tests false, so asking for a child of a holder that is gone
    // gives null instead of a call through it.
    static Engine::Transform* Child(const Ref<Engine::GameObject>& go, const char* name) {
        return go ? go->transform()->Find(name) : nullptr;
    }

    Ref<Engine::GameObject> root;
    Ref<Engine::GameObject> holder;
    int loaded = 0;
};

TEST_F(AssetLoaderTest, TemplateActions) {
    {
        SCOPED_TRACE("Instantiate");
        auto c = Attach("Prefabs/Hero.prefab", AssetType::Template, AssetLoaderAction::Instantiate);
        Settle(c);
        Engine::Transform* hero = Child(holder, "Hero");
        ASSERT_TRUE(hero);
        EXPECT_EQ(hero->childCount(), 3);
        EXPECT_EQ(loaded, 1);
        EXPECT_TRUE(c);  // stays
    }
    {
        SCOPED_TRACE("Union: only the first child moves, the rest of the instance goes");
        // Removes the first block's instance at once: the checks below expect no "Hero" child and
        // exactly one child in total.
        Engine::Object::DestroyImmediate(Child(holder, "Hero")->gameObject()->shared_from_this());
        auto c = Attach("Prefabs/Hero.prefab", AssetType::Template, AssetLoaderAction::Union);
        Settle(c);
        EXPECT_FALSE(Child(holder, "Hero"));
        Engine::Transform* a = Child(holder, "A");
        ASSERT_TRUE(a);
        // A keeps its local position from the template. Folding in the instance's scale of 2 would
        // have given (2, 4, 6).
        EXPECT_EQ(a->localPosition(), Vector3(1, 2, 3));
        EXPECT_FALSE(Child(holder, "B"));
        EXPECT_EQ(holder->transform()->childCount(), 1);
    }
    {
        SCOPED_TRACE("Union of a template without children keeps the instance");
        auto c = Attach("Prefabs/Lonely.prefab", AssetType::Template, AssetLoaderAction::Union);
        Settle(c);
        // There is no first child to move up, so the instance itself stays under the holder.
        EXPECT_TRUE(Child(holder, "Lonely"));
    }
    {
        SCOPED_TRACE("Replace: the instance takes the holder's place and local placement");
        auto c = Attach("Prefabs/Hero.prefab", AssetType::Template, AssetLoaderAction::Replace);
        Settle(c);
        // The holder is destroyed, so the instance has to be looked for under `root`.
        EXPECT_FALSE(holder);
        Engine::Transform* hero = Child(root, "Hero");
        ASSERT_TRUE(hero);
        EXPECT_EQ(hero->localPosition(), Vector3(5, 0, 0));
        EXPECT_EQ(hero->localScale(), Vector3(3, 3, 3));  // not the template's 2
        EXPECT_NEAR(hero->localEulerAngles().y, 90, 1e-3);
        // One call for each of the four blocks. The Replace callback ran too, although its
        // component went away with the holder.
        EXPECT_EQ(loaded, 4);
    }
}

TEST_F(AssetLoaderTest, AssignGivesSpritesToARendererClipsToASourceAndIgnoresOtherKinds) {
    auto renderer = holder->AddComponent<Engine::SpriteRenderer>();
    auto c = Attach("Arts/hero.png", AssetType::Sprite, AssetLoaderAction::Assign);
    Settle(c);
    ASSERT_TRUE(renderer->sprite);
    // Width 5 identifies the packed 5×3 hero image.
    EXPECT_EQ(renderer->sprite->rect().width, 5);

    auto speaker = Engine::GameObject::Create("Speaker");
    auto source = speaker->AddComponent<Engine::AudioSource>();
    // Set up by hand because `Attach` adds to the holder. It gets no callback, so this load is not
    // part of the count checked below.
    auto sound = speaker->AddComponent<AssetLoader>();
    sound->uri = "Audios/beep.wav";
    sound->assetType = AssetType::Audio;
    sound->completedAction = AssetLoaderAction::Assign;
    Settle(sound);
    ASSERT_TRUE(source->clip());
    EXPECT_GT(source->clip()->samples(), 0);

    // No renderer, or a result the action does not use: nothing happens, onLoaded still runs.
    auto bare = Engine::GameObject::Create("Bare");
    auto onBare = bare->AddComponent<AssetLoader>();
    onBare->uri = "Arts/hero.png";
    onBare->assetType = AssetType::Sprite;
    onBare->completedAction = AssetLoaderAction::Assign;
    onBare->onLoaded = [this] { ++loaded; };
    auto clip = Attach("Audios/beep.wav", AssetType::Audio, AssetLoaderAction::Instantiate);
    auto tmpl = Attach("Prefabs/Hero.prefab", AssetType::Template, AssetLoaderAction::Assign);
    Settle(onBare);
    Settle(clip);
    Settle(tmpl);
    // `c`, `onBare`, `clip` and `tmpl` add one each, so a callback runs even when the action had
    // nothing to apply.
    EXPECT_EQ(loaded, 4);
    EXPECT_EQ(holder->transform()->childCount(), 0);
    // The clip did load and stays available as the context's result; it is only the Instantiate
    // action that has no use for it.
    EXPECT_TRUE(Engine::RefCast<Engine::AudioClip>(clip->context()->result));
}

TEST_F(AssetLoaderTest, LoadBeforeStartOnlyStoresAndANewUriReleasesThePendingLoad) {
    auto c = Attach("", AssetType::Template, AssetLoaderAction::Instantiate);
    c->Load("Prefabs/Lonely.prefab");
    EXPECT_EQ(c->uri, "Prefabs/Lonely.prefab");
    // Before its start the component keeps the address but makes no context, so callers must allow
    // for a null one.
    EXPECT_FALSE(c->context());
    player.Step(1.0f / 60);  // the start loads it
    auto first = c->context();
    ASSERT_TRUE(first);
    // The single frame above was enough both to start the component and to finish this load.
    EXPECT_EQ(first->status, LoaderContext::kDone);
    c->Load("Prefabs/Lonely.prefab");  // loaded already: nothing
    EXPECT_EQ(c->context(), first);
    // The component has started by now, so this call makes a context at once. No frame has run
    // since, which is why it is still pending.
    c->Load("Prefabs/Hero.prefab");
    auto pending = c->context();
    EXPECT_EQ(pending->status, LoaderContext::kPending);
    c->Load("Prefabs/Hero.prefab");  // same address, pending: nothing
    EXPECT_EQ(c->context(), pending);
    // An address that was loaded before is loaded again once another one has taken its place, and
    // the Hero load still under way is given up.
    c->Load("Prefabs/Lonely.prefab");
    EXPECT_EQ(pending->status, LoaderContext::kReleased);
    Settle(c);
    EXPECT_FALSE(Child(holder, "Hero"));
    EXPECT_TRUE(Child(holder, "Lonely"));
    // The two Lonely loads count, the released Hero load does not.
    EXPECT_EQ(loaded, 2);
}

TEST_F(AssetLoaderTest, InstantiateAsyncRemovesItselfOnlyAfterSuccess) {
    auto ok = holder->AddComponent<AssetLoader>();
    // Lets the component start first, since a `Load` made before that would only store its
    // address.
    player.Step(1.0f / 60);
    ok->onLoaded = [this] { ++loaded; };
    ok->InstantiateAsync("Hero");
    // The short name is expanded to the full prefab path, and `uri` keeps that form. It can
    // therefore go straight to `Load`, as the retry at the end does.
    EXPECT_EQ(ok->uri, "Prefabs/Hero.prefab");
    Settle(ok);
    EXPECT_TRUE(Child(holder, "Hero"));
    // Only the component removes itself. The holder stays, or the search for Hero above would have
    // found nothing.
    EXPECT_FALSE(ok);
    EXPECT_EQ(loaded, 1);

    auto missing = holder->AddComponent<AssetLoader>();
    player.Step(1.0f / 60);
    missing->onLoaded = [this] { ++loaded; };
    missing->InstantiateAsync("Missing");
    Settle(missing);
    // After a failure the component stays, so its status can be read and the load tried again.
    EXPECT_TRUE(missing);
    EXPECT_EQ(missing->context()->status, LoaderContext::kNotFound);
    // Still 1 from the successful load: a failed one does not run `onLoaded`.
    EXPECT_EQ(loaded, 1);
    // Kept so that the retry can be recognised by its different context.
    auto failed = missing->context();
    missing->Load(missing->uri);  // a failed load does not stop a retry
    EXPECT_NE(missing->context(), failed);
}

TEST_F(AssetLoaderTest, DestroyedBeforeCompletionNeverApplies) {
    auto c = Attach("", AssetType::Template, AssetLoaderAction::Instantiate);
    player.Step(1.0f / 60);
    c->Load("Prefabs/Hero.prefab");
    // Held separately so that the status can still be read after the component is destroyed.
    auto context = c->context();
    ASSERT_TRUE(context);
    Engine::Object::DestroyImmediate(c.shared());
    EXPECT_EQ(context->status, LoaderContext::kReleased);
    // Gives a load that was not really stopped ten frames in which to show itself.
    player.StepFrames(10, 1.0f / 60);
    EXPECT_FALSE(Child(holder, "Hero"));
    EXPECT_EQ(loaded, 0);
}

TEST_F(AssetLoaderTest, PlacedByATemplate) {
    // Makes the type name "AssetLoader" known to templates before the JSON below uses it.
    AssetLoader::RegisterComponent();
    // With both enum fields at 0 the component loads a template and places it as a child.
    auto deferred = Engine::ObjectTemplate::FromJson("Deferred", R"({"name": "Deferred",
        "components": [{"type": "AssetLoader", "fields": {
            "uri": "Prefabs/Lonely.prefab", "assetType": 0, "completedAction": 0}}]})");
    ASSERT_TRUE(deferred);
    auto go = deferred->Instantiate();
    auto c = go->GetComponent<AssetLoader>();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->uri, "Prefabs/Lonely.prefab");
    Settle(c);
    EXPECT_TRUE(Child(go, "Lonely"));
}

}  // namespace
