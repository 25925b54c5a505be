// `--trace FILE` and `-q`: a quiet demo run writes a trace whose frames hold their phases, named as
// a script author knows them (the entry type's methods, the bundles and assets loaded); a trace
// that cannot be written stops the run before it starts.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "engine/trace_check.h"
#include "tools/child_process.h"

namespace fs = std::filesystem;

namespace {

using Outcome = ToolsTest::ChildResult;

// Runs a shell command; its standard output and error together.
Outcome Shell(const std::string& command) {
    return ToolsTest::RunChild(command + " 2>&1");
}

TEST(TraceCommand, DemoTraceHoldsEveryFramesPhasesWithTheGamesNames) {
    const fs::path file =
        fs::temp_directory_path() / ("corvane-trace-demo-" + std::to_string(::getpid()) + ".json");
    // Quiet: the console keeps the warnings and the demo's own report, no info lines.
    Outcome run = Shell(std::string(CORVANE_BINARY) + " demo -q --seconds 300 --trace '" +
                        file.string() + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("[I] "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  ended               the scripts quit"), std::string::npos) << run.out;
    TraceCheck::Result r = TraceCheck::Check(file.string());
    ASSERT_EQ(r.error, "") << run.out;
    EXPECT_GT(r.frames, 30);
    std::set<std::string> names;
    bool bundle = false, asset = false;
    for (const auto& e : r.events) {
        const std::string name = e["name"];
        names.insert(name);
        bundle = bundle || name.rfind("load bundle data", 0) == 0;
        asset = asset || name.rfind("load asset Assets/", 0) == 0;
    }
    for (const char* expected :
         {"input", "fixed steps", "update", "routines", "tweens and UI", "late update",
          "render and audio", "draw the frame", "mix the sound", "completions",
          "transfers completing", "OstelProject.Game.Awake", "OstelProject.Game.Update"})
        EXPECT_TRUE(names.count(expected)) << expected;
    EXPECT_TRUE(bundle);
    EXPECT_TRUE(asset);
    fs::remove(file);

    Outcome bad = Shell(std::string(CORVANE_BINARY) +
                        " demo --seconds 60 --trace /nonexistent-folder/trace.json");
    EXPECT_NE(bad.status, 0) << bad.out;
    EXPECT_NE(bad.out.find("cannot write the trace /nonexistent-folder/trace.json"),
              std::string::npos)
        << bad.out;
}

}  // namespace
