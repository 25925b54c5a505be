/*
 * Checks that a load context runs a `completed` callback at most once, however the load ends.
 * `Finish` sets the final status before the callback runs, `DoCompleted` runs the callback and
 * clears it, and `Release` drops it so that neither can reach it afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "corvane/loader/loader_context.h"
#include "platform/engine/log.h"

using Corvane::LoaderContext;
using Corvane::LoaderContextPtr;

namespace {

class ContextTest : public ::testing::Test {
protected:
    LoaderContextPtr context = LoaderContext::Create("Arts/icon.png");
    int calls = 0;
    int seenStatus = 0;

    void Attach() {
        context->completed = [this](LoaderContextPtr c) {
            ++calls;
            seenStatus = c->status;
            EXPECT_EQ(c, context);
        };
    }
};

TEST_F(ContextTest, CompletesAtMostOnce) {
    EXPECT_EQ(context->status, LoaderContext::kPending);
    context->DoCompleted();  // no callback yet: nothing happens
    Attach();
    context->DoCompleted();
    context->DoCompleted();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(context->completed);

    // A callback that reaches its own context again does not run a second time.
    context->completed = [this](LoaderContextPtr c) {
        ++calls;
        // Either inner call would recurse without end if the callback could still be reached while
        // it runs.
        c->DoCompleted();
        c->Finish(LoaderContext::kDone);
    };
    context->DoCompleted();
    // One call from the first callback and one from the second, which was free to take the emptied
    // slot.
    EXPECT_EQ(calls, 2);
}

TEST_F(ContextTest, FinishSetsTheStatusOnlyWhilePending) {
    Attach();
    EXPECT_TRUE(context->Finish(LoaderContext::kNotFound));
    EXPECT_EQ(seenStatus, LoaderContext::kNotFound);
    // The first result stands: a later `Finish` returns false and changes nothing.
    EXPECT_FALSE(context->Finish(LoaderContext::kDone));
    EXPECT_EQ(context->status, LoaderContext::kNotFound);
    EXPECT_EQ(calls, 1);
}

TEST_F(ContextTest, ReleasedContextIsNeverCompleted) {
    Attach();
    context->Release();
    EXPECT_EQ(context->status, LoaderContext::kReleased);
    EXPECT_FALSE(context->completed);
    EXPECT_FALSE(context->Finish(LoaderContext::kDone));
    context->DoCompleted();
    EXPECT_EQ(context->status, LoaderContext::kReleased);
    EXPECT_EQ(calls, 0);
}

TEST_F(ContextTest, FailingCallbackIsLoggedAndClearedAllTheSame) {
    // Has to exist before the callback throws, so that the message is captured.
    Engine::LogCapture log;
    context->completed = [this](LoaderContextPtr) {
        ++calls;
        throw std::runtime_error("handler broke");
    };
    // The exception stays inside the context, and `Finish` still reports success.
    EXPECT_TRUE(context->Finish(LoaderContext::kDone));
    EXPECT_FALSE(context->completed);
    context->DoCompleted();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "handler broke"), 1);
    EXPECT_TRUE(log.Contains("Invoke(1) ERROR!\nLoaderContext(Arts/icon.png, 1)"));
}

}  // namespace
