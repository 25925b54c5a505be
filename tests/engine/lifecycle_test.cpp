/*
 * Checks the order in which a behaviour receives its life-cycle calls, by letting Recorder
 * components append to a journal and comparing the list after each action. Each comparison takes
 * the journal's content and leaves it empty, so it covers just the calls since the previous one.
 * Calls caused by adding, activating, enabling or immediate destruction are there at once, while
 * Start, the updates and deferred destruction need a player step.
 */
#include <gtest/gtest.h>

#include "recorder.h"

using namespace Engine;
using EngineTest::Journal;
using EngineTest::Recorder;

namespace {

constexpr float kDt = 1.0f / 60;

class LifecycleTest : public ::testing::Test {
protected:
    // Recorders hold a raw pointer to this list, so it has to outlive the player and its objects.
    Journal journal;
    LogCapture log;
    Player player;  // destroyed first: its teardown still reports to the journal

    // Swapping with an empty list returns the calls since the last Take and clears the journal;
    // ignoring the result discards the calls of the setup.
    Journal Take() {
        Journal out;
        out.swap(journal);
        return out;
    }
};

TEST_F(LifecycleTest, FullOrderFromCreationToDestruction) {
    auto go = GameObject::Create("hero");
    auto rec = go->AddComponent<Recorder>(&journal, "r");
    EXPECT_EQ(Take(), (Journal{"r.Awake", "r.OnEnable"}));  // inside AddComponent

    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"r.Start", "r.Update", "r.LateUpdate"}));
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"r.Update", "r.LateUpdate"}));

    Object::Destroy(go.shared());
    EXPECT_TRUE(go);  // deferred to the end of the frame
    EXPECT_TRUE(Take().empty());
    player.Step(kDt);
    // Destroy leaves the object alive for one more full frame of updates; the teardown follows
    // LateUpdate, with OnDisable before OnDestroy.
    EXPECT_EQ(Take(), (Journal{"r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
    EXPECT_FALSE(go);
    EXPECT_FALSE(rec);
    EXPECT_FALSE(go.IsNull());  // the reference still holds the destroyed object
    // The Ref tests false yet can still be dereferenced; the link to the game object has been
    // cleared.
    EXPECT_EQ(rec->gameObject(), nullptr);
    player.Step(kDt);
    EXPECT_TRUE(Take().empty());
}

TEST_F(LifecycleTest, InactiveObjectDefersAwakeUntilActivation) {
    auto go = GameObject::Create("sleeper");
    go->SetActive(false);
    auto rec = go->AddComponent<Recorder>(&journal, "r");
    player.Step(kDt);
    EXPECT_TRUE(Take().empty());

    go->SetActive(true);
    EXPECT_EQ(Take(), (Journal{"r.Awake", "r.OnEnable"}));
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"r.Start", "r.Update", "r.LateUpdate"}));
}

TEST_F(LifecycleTest, NeverAwakenedComponentGetsNoOnDestroy) {
    auto go = GameObject::Create("sleeper");
    go->SetActive(false);
    go->AddComponent<Recorder>(&journal, "r");
    // Takes effect without a step. Awake was held back by the inactive object, so there is nothing
    // for OnDestroy to match.
    Object::DestroyImmediate(go.shared());
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(go);
}

TEST_F(LifecycleTest, DisableAndEnableWithoutSecondStart) {
    auto go = GameObject::Create();
    auto rec = go->AddComponent<Recorder>(&journal, "r");
    player.Step(kDt);
    Take();

    rec->SetEnabled(false);
    EXPECT_EQ(Take(), (Journal{"r.OnDisable"}));
    player.Step(kDt);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(rec->isActiveAndEnabled());

    rec->SetEnabled(true);
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"r.OnEnable", "r.Update", "r.LateUpdate"}));
}

TEST_F(LifecycleTest, StartWaitsUntilEnabled) {
    auto go = GameObject::Create();
    auto rec = go->AddComponent<Recorder>(&journal, "r");
    // Awake and OnEnable have already run inside AddComponent; Start is still pending and is kept
    // until a step finds the component enabled.
    rec->SetEnabled(false);
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"r.Awake", "r.OnEnable", "r.OnDisable"}));
    rec->SetEnabled(true);
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"r.OnEnable", "r.Start", "r.Update", "r.LateUpdate"}));
}

TEST_F(LifecycleTest, DeactivatingParentDisablesSubtreeAndDestroyTakesChildren) {
    auto parent = GameObject::Create("parent");
    auto child = GameObject::Create("child");
    child->transform()->SetParent(parent->transform());
    parent->AddComponent<Recorder>(&journal, "p");
    child->AddComponent<Recorder>(&journal, "c");
    player.Step(kDt);
    Take();

    parent->SetActive(false);
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_EQ(Take(), (Journal{"p.OnDisable", "c.OnDisable"}));

    parent->SetActive(true);
    EXPECT_EQ(Take(), (Journal{"p.OnEnable", "c.OnEnable"}));

    Object::DestroyImmediate(parent.shared());
    // The whole subtree is disabled before anything in it is destroyed, parent before child in
    // both passes.
    EXPECT_EQ(Take(), (Journal{"p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy"}));
    EXPECT_FALSE(child);
    EXPECT_EQ(child->transform()->parent(), nullptr);
}

TEST_F(LifecycleTest, ComponentAloneCanBeDestroyed) {
    auto go = GameObject::Create();
    auto rec = go->AddComponent<Recorder>(&journal, "r");
    Object::Destroy(rec.shared());
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"r.Awake", "r.OnEnable", "r.Start", "r.Update", "r.LateUpdate",
                               "r.OnDisable", "r.OnDestroy"}));
    EXPECT_TRUE(go);
    EXPECT_FALSE(go->GetComponent<Recorder>());
}

class Thrower : public Behaviour {
protected:
    void Update() override { throw std::runtime_error("boom"); }
};

TEST_F(LifecycleTest, FailingUpdateIsLoggedAndOthersStillRun) {
    auto go = GameObject::Create("bad");
    go->AddComponent<Thrower>();
    auto rec = go->AddComponent<Recorder>(&journal, "r");
    player.Step(kDt);
    player.Step(kDt);
    // The exception is caught per behaviour: the Recorder on the same object still runs, and
    // Thrower is called again in the second frame, giving two log entries.
    EXPECT_EQ(rec->updates, 2);
    EXPECT_EQ(log.Count(LogLevel::Error, "boom"), 2);
}

TEST_F(LifecycleTest, BehavioursWithoutUpdateAreNotVisited) {
    auto go = GameObject::Create();
    for (int i = 0; i < 10; ++i)
        go->AddComponent<EngineTest::Quiet>();
    go->AddComponent<Recorder>(&journal, "r");
    player.Step(kDt);
    player.Step(kDt);
    // Eleven behaviours were added, but the ten Quiet ones override no update and are left out.
    // Two steps still give 1, so this is no running total.
    EXPECT_EQ(player.updateCount(), 1);
}

TEST_F(LifecycleTest, PauseResumeAndQuitReachActiveBehaviours) {
    auto go = GameObject::Create();
    go->AddComponent<Recorder>(&journal, "r");
    auto off = GameObject::Create();
    off->AddComponent<Recorder>(&journal, "off");
    off->SetActive(false);
    player.Step(kDt);
    Take();
    player.SetPaused(true);
    player.SetPaused(false);
    EXPECT_EQ(Take(), (Journal{"r.Pause", "r.Resume"}));
    // Sets a request; the next frame still runs its updates before OnApplicationQuit is delivered.
    Application::Quit();
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"r.Update", "r.LateUpdate", "r.Quit"}));
    EXPECT_TRUE(player.quitRequested());
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
    struct Spawner : Behaviour {
        Journal* journal = nullptr;
        bool done = false;
        void Update() override {
            // Without the flag each frame would add another Recorder.
            if (done) return;
            done = true;
            gameObject()->AddComponent<Recorder>(journal, "late");
        }
    };
    auto go = GameObject::Create();
    auto spawner = go->AddComponent<Spawner>();
    spawner->journal = &journal;
    player.Step(kDt);
    // Awake and OnEnable run inside AddComponent even in the middle of Update. LateUpdate of the
    // same frame was still to come, yet the newcomer gets none before its Start.
    EXPECT_EQ(Take(), (Journal{"late.Awake", "late.OnEnable"}));
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"late.Start", "late.Update", "late.LateUpdate"}));
}

TEST_F(LifecycleTest, InstanceIdsAreUniqueAndNamesKept) {
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    EXPECT_NE(a->GetInstanceID(), b->GetInstanceID());
    // The transform is an object of its own, with its own id.
    EXPECT_NE(a->GetInstanceID(), a->transform()->GetInstanceID());
    EXPECT_EQ(a->name(), "a");
    EXPECT_EQ(a->GetComponent<Transform>().get(), a->transform());
}

}  // namespace
