// The frame profiler: markers write nothing while no trace is recorded, a recording holds every
// frame's phases nested in their frames, names are escaped, and each thread has its own track.

#include "platform/engine/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "engine/trace_check.h"
#include "platform/engine/player.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test programs running at the same time apart.
fs::path TracePath(const char* name) {
    return fs::temp_directory_path() /
           ("corvane-trace-" + std::to_string(::getpid()) + "-" + name + ".json");
}

TEST(Trace, FramesHoldTheirPhasesAndNamesAreEscaped) {
    const fs::path file = TracePath("frames");
    std::string error;
    Engine::Player player;
    // These two frames come before Start, so the count below is 3 and not 5.
    player.StepFrames(2, 1.0f / 60);  // not recorded
    EXPECT_FALSE(Engine::Trace::On());
    ASSERT_TRUE(Engine::Trace::Start(file.string(), error)) << error;
    EXPECT_FALSE(Engine::Trace::Start(file.string(), error)) << "a second recording";
    // The hook runs once a frame, which gives three escaped names for three recorded frames.
    player.AddHook(Engine::FramePhase::Tween, [] {
        Engine::Trace::Scope scope("load", "load asset ", std::string_view("a\"b\\c\n"));
    });
    player.StepFrames(3, 1.0f / 60);
    // A worker's marker goes to a track of its own.
    std::thread([] { Engine::Trace::Scope scope("load", "read asset x"); }).join();
    ASSERT_TRUE(Engine::Trace::Stop(error)) << error;
    EXPECT_TRUE(Engine::Trace::Stop(error)) << "stopping twice does nothing";
    { Engine::Trace::Scope after("phase", "after the recording"); }

    TraceCheck::Result r = TraceCheck::Check(file.string());
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.frames, 3);
    EXPECT_GE(r.phases, 3 * 10);
    // 0 stands for not found, so the checks below also need real thread ids to differ from 0.
    int escaped = 0, mainTid = 0, workerTid = 0;
    for (const auto& e : r.events) {
        // The parser undoes the escaping, so a match shows that quote, backslash and newline
        // survived the file.
        if (e["name"] == "load asset a\"b\\c\n") ++escaped;
        if (e["name"] == "update") mainTid = e["tid"];
        if (e["name"] == "read asset x") workerTid = e["tid"];
        EXPECT_NE(e["name"], "after the recording");
    }
    EXPECT_EQ(escaped, 3);
    EXPECT_NE(mainTid, 0);
    EXPECT_NE(workerTid, 0);
    EXPECT_NE(mainTid, workerTid);
    // The file holds three more events than EventCount reports: one process name and the names of
    // two threads, main and worker.
    EXPECT_EQ(Engine::Trace::EventCount(), static_cast<std::int64_t>(r.events.size()) - 3)
        << "every event but the process and thread names";
    fs::remove(file);
}

TEST(Trace, AnUnwritableFileIsRefused) {
    std::string error;
    EXPECT_FALSE(Engine::Trace::Start("/nonexistent-folder/trace.json", error));
    EXPECT_NE(error.find("/nonexistent-folder/trace.json"), std::string::npos) << error;
    // A refused start must not leave recording switched on.
    EXPECT_FALSE(Engine::Trace::On());
}

}  // namespace
