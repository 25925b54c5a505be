/*
 * Checks when in a frame routines resume, what stops them, and how errors, nested routines and
 * worker jobs reach them. The tests start coroutines on a host behaviour, step the player by hand
 * and compare what was written down. The host's Update and LateUpdate write to the same journal as
 * the routine bodies, so one list shows the order across phases. Routines receive the journal or a
 * counter by pointer, so the target has to outlive them. Errors that escape a routine are looked
 * up in the captured log, since Step returns normally.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "recorder.h"

using namespace Engine;
using EngineTest::Journal;

namespace {

constexpr float kDt = 0.1f;

/// A behaviour whose Update/LateUpdate mark the phases in the journal, so tests can see where
/// in the frame a routine resumed.
class Host : public Behaviour {
public:
    // Dereferenced without a check in Update and LateUpdate, so it must be set before the first
    // Step.
    Journal* journal = nullptr;

protected:
    void Update() override { journal->push_back("update"); }
    void LateUpdate() override { journal->push_back("late"); }
};

// Member order matters: the journal is built before the host that points to it and destroyed after
// it, and the player exists before any object is created.
class RoutineTest : public ::testing::Test {
protected:
    Journal journal;
    LogCapture log;
    Player player;
    Ref<GameObject> go = GameObject::Create("host");
    Ref<Host> host = [&] {
        auto h = go->AddComponent<Host>();
        h->journal = &journal;
        return h;
    }();

    // Swapping leaves the journal empty, so each check sees only the entries written since the
    // previous Take.
    Journal Take() {
        Journal out;
        out.swap(journal);
        return out;
    }
};

Routine Steps(Journal* j) {
    j->push_back("step1");
    co_await WaitForNextFrame();
    j->push_back("step2");
    co_await WaitForEndOfFrame();
    j->push_back("step3");
}

TEST_F(RoutineTest, FirstStepRunsInsideStartThenNextFrameThenEndOfFrame) {
    player.Step(kDt);  // Start of Host
    Take();
    auto handle = host->StartRoutine(Steps(&journal));
    EXPECT_EQ(Take(), (Journal{"step1"}));
    EXPECT_TRUE(handle.IsRunning());
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"update", "step2", "late", "step3"}));
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(host->RunningRoutineCount(), 0);
}

TEST_F(RoutineTest, EndOfFrameWorkRunsAfterTheRoutinesWaitingForItBeforeCompletions) {
    player.Step(kDt);  // Start of Host
    Take();
    host->StartRoutine(Steps(&journal));
    player.PostEndOfFrame([&] {
        journal.push_back("work");
        // Queued while the phase runs: the next frame's, with a failure logged, not thrown.
        player.PostEndOfFrame([&] { journal.push_back("later"); });
        player.PostEndOfFrame([] { throw std::runtime_error("work failed"); });
    });
    player.Post([&] { journal.push_back("posted"); });
    player.Step(kDt);
    // The work was queued before the routine had reached its end-of-frame wait, yet step3 comes
    // first: the phase resumes its routines before running queued work.
    EXPECT_EQ(Take(), (Journal{"step1", "update", "step2", "late", "step3", "work", "posted"}));
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"update", "late", "later"}));
    EXPECT_EQ(log.Count(LogLevel::Error, "work failed"), 1);
}

// Has no end of its own, so it runs until stopped; the count is 1 for the start plus 1 for each
// resume.
Routine Counter(int* count) {
    for (;;) {
        ++*count;
        co_await WaitForNextFrame();
    }
}

TEST_F(RoutineTest, DeactivationStopsRoutinesButDisablingDoesNot) {
    int count = 0;
    auto handle = host->StartRoutine(Counter(&count));
    EXPECT_EQ(count, 1);
    host->SetEnabled(false);
    player.Step(kDt);
    player.Step(kDt);
    // One from the start and one from each of the two steps: a disabled host still has its
    // routines resumed.
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(handle.IsRunning());

    go->SetActive(false);
    EXPECT_FALSE(handle.IsRunning());
    go->SetActive(true);
    player.Step(kDt);
    // Activating the object again does not revive a routine that deactivation stopped.
    EXPECT_EQ(count, 3);
}

TEST_F(RoutineTest, DestructionStopsRoutines) {
    int count = 0;
    auto handle = host->StartRoutine(Counter(&count));
    Object::Destroy(go.shared());
    player.Step(kDt);  // the routine still resumes in the frame of Destroy
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(handle.IsRunning());
    player.Step(kDt);
    EXPECT_EQ(count, 2);
}

TEST_F(RoutineTest, StartOnInactiveObjectLogsAndReturnsEmptyHandle) {
    go->SetActive(false);
    int count = 0;
    auto handle = host->StartRoutine(Counter(&count));
    EXPECT_FALSE(handle);
    // Not even the first step ran, unlike a start on an active object, where the count would be 1
    // by now.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(log.Count(LogLevel::Error, "inactive"), 1);
}

Routine Wait(Journal* j, float seconds) {
    co_await WaitForSeconds(seconds);
    j->push_back("waited");
}

TEST_F(RoutineTest, SecondsFollowTheGameClockAndTimeScale) {
    host->StartRoutine(Wait(&journal, 0.25f));
    player.Step(kDt);
    player.Step(kDt);
    Take();
    // The clock stands at 0.2, short of the 0.25 wait; ten frames at scale 0 must add nothing to
    // it.
    Time::SetTimeScale(0);
    player.StepFrames(10, kDt);
    Journal stood = Take();
    EXPECT_EQ(std::count(stood.begin(), stood.end(), "waited"), 0);
    // Compared with the float 0.2f because the clock sums float steps: 0.1f + 0.1f is exactly
    // 0.2f, while the double 0.2 differs slightly.
    EXPECT_DOUBLE_EQ(Time::time(), 0.2f);
    Time::SetTimeScale(1);
    player.Step(kDt);  // clock reaches 0.3 >= 0.25
    EXPECT_EQ(Take(), (Journal{"update", "waited", "late"}));
}

TEST_F(RoutineTest, RealTimeIsTheWallClockNotTheSumOfSteps) {
    // A hundred steps of a second each take far less than a hundred real seconds; the game
    // clock follows the steps, real time the wall (or the clock a run injects).
    player.StepFrames(100, 1.0f);
    EXPECT_NEAR(Time::time(), 100.0, 1e-3);
    EXPECT_LT(Time::realtimeSinceStartup(), 50.0);
    EXPECT_GE(Time::realtimeSinceStartup(), 0.0);
    double injected = 7.5;
    // The clock reads a local by reference, so it is taken out again before the test ends.
    player.SetRealtimeClock([&] { return injected; });
    EXPECT_EQ(Time::realtimeSinceStartup(), 7.5);
    player.SetRealtimeClock(nullptr);
    EXPECT_LT(Time::realtimeSinceStartup(), 50.0);
}

Routine Inner(Journal* j, bool fail) {
    j->push_back("inner1");
    co_await WaitForNextFrame();
    // Thrown after a suspension, so the error surfaces while a frame resumes the routine, not
    // inside StartRoutine.
    if (fail) throw std::runtime_error("inner failed");
    j->push_back("inner2");
}

Routine Outer(Journal* j, bool fail) {
    j->push_back("outer1");
    try {
        // Starts the inner routine at once; an error in it is rethrown from this expression, so an
        // ordinary try block catches it.
        co_await Inner(j, fail);
    } catch (const std::exception& e) {
        j->push_back(std::string("caught ") + e.what());
    }
    j->push_back("outer2");
}

TEST_F(RoutineTest, NestedRoutineRunsAtOnceAndResumesItsCaller) {
    // A disabled host writes no "update" or "late", which leaves only the routines' own entries.
    host->SetEnabled(false);
    host->StartRoutine(Outer(&journal, false));
    EXPECT_EQ(Take(), (Journal{"outer1", "inner1"}));
    player.Step(kDt);
    // The caller goes on in the same frame the inner routine ends, without waiting for another.
    EXPECT_EQ(Take(), (Journal{"inner2", "outer2"}));
}

TEST_F(RoutineTest, NestedErrorReachesTheCaller) {
    host->SetEnabled(false);
    host->StartRoutine(Outer(&journal, true));
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"outer1", "inner1", "caught inner failed", "outer2"}));
}

Routine Failing() {
    co_await WaitForNextFrame();
    throw std::runtime_error("top failed");
}

TEST_F(RoutineTest, ErrorInOutermostRoutineIsLoggedAndEndsIt) {
    auto handle = host->StartRoutine(Failing());
    player.Step(kDt);
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(log.Count(LogLevel::Error, "top failed"), 1);
}

// The operation is taken by value, so the suspended coroutine shares ownership of it.
Routine AwaitOp(Journal* j, std::shared_ptr<AsyncOperation> op) {
    co_await WaitFor(op);
    j->push_back("op done");
}

TEST_F(RoutineTest, AsyncOperationResumesInTheCompletionPhaseOfItsFrame) {
    player.Step(kDt);  // Start of Host
    Take();
    auto op = std::make_shared<AsyncOperation>();
    host->StartRoutine(AwaitOp(&journal, op));
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"update", "late"}));
    player.Post([op] { op->Complete(); });  // completes in this frame's completion phase
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"update", "late", "op done"}));

    // Already done: never inside the await, but in the same frame, after the frame's phases.
    host->StartRoutine(AwaitOp(&journal, op));
    EXPECT_TRUE(Take().empty());
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"update", "late", "op done"}));
}

// Each step starts a worker job and waits for it: a chain of operations that complete during
// the completion phase.
Routine ChainOfWorkerJobs(Journal* j, int jobs) {
    for (int i = 0; i < jobs; ++i) {
        auto op = std::make_shared<AsyncOperation>();
        Player::Current()->RunOnWorker([] {}, [op] { op->Complete(); });
        co_await WaitFor(op);
        j->push_back("job " + std::to_string(i));
    }
}

Routine SpinOnDone(int* resumes, std::shared_ptr<AsyncOperation> op) {
    for (;;) {
        co_await WaitFor(op);
        ++*resumes;
    }
}

TEST_F(RoutineTest, CompletionsDuringTheCompletionPhaseGoOnInTheSameFrameBoundedInRounds) {
    host->SetEnabled(false);
    host->StartRoutine(ChainOfWorkerJobs(&journal, 3));
    player.Step(kDt);
    EXPECT_EQ(Take(), (Journal{"job 0", "job 1", "job 2"}));

    // A routine that keeps waiting on a done operation cannot hold the frame: it goes on once a
    // round, and the rest waits for the next frame.
    auto done = std::make_shared<AsyncOperation>();
    done->Complete();
    int resumes = 0;
    host->StartRoutine(SpinOnDone(&resumes, done));
    player.Step(kDt);
    // StartRoutine stops at the first wait with the count still 0, so every resume counted here
    // comes from a completion round.
    EXPECT_EQ(resumes, Player::kCompletionRounds);
    player.Step(kDt);
    EXPECT_EQ(resumes, 2 * Player::kCompletionRounds);
}

TEST_F(RoutineTest, WorkerJobCompletesOnMainThreadInTheSameStep) {
    std::thread::id mainThread = std::this_thread::get_id();
    // A default id belongs to no thread, so the check on doneThread also fails if the callback did
    // not run within the Step.
    std::thread::id workThread, doneThread;
    player.RunOnWorker([&] { workThread = std::this_thread::get_id(); },
                       [&] { doneThread = std::this_thread::get_id(); });
    player.Step(kDt);
    EXPECT_NE(workThread, mainThread);
    EXPECT_EQ(doneThread, mainThread);
}

// Stopping cannot cut a running body short: SetActive returns and the code runs on to the next
// co_await, where it stays suspended for good.
Routine DeactivateSelf(GameObject* go, Journal* j) {
    j->push_back("before");
    go->SetActive(false);  // stops this very routine while it runs
    j->push_back("after");
    co_await WaitForNextFrame();
    j->push_back("never");
}

TEST_F(RoutineTest, RoutineThatDeactivatesItsOwnObjectEndsSafely) {
    auto handle = host->StartRoutine(DeactivateSelf(go.get(), &journal));
    EXPECT_FALSE(handle.IsRunning());
    // Active again, so that a routine wrongly kept alive would get frames in which to write
    // "never".
    go->SetActive(true);
    player.StepFrames(2, kDt);
    Journal j = Take();
    EXPECT_EQ(std::count(j.begin(), j.end(), "never"), 0);
    EXPECT_EQ(j.front(), "before");
}

TEST_F(RoutineTest, StopByHandle) {
    int count = 0;
    auto handle = host->StartRoutine(Counter(&count));
    handle.Stop();
    player.StepFrames(3, kDt);
    // Only the step run inside StartRoutine counted; the three frames after Stop add nothing.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(host->RunningRoutineCount(), 0);
}

}  // namespace
