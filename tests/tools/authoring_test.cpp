// The script authors' side of the command: the API reference and annotations from `corvane api`,
// a development run of a project (`run --project --watch`), and every subcommand's user errors on
// standard error with a non-zero status.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/child_process.h"
#include "tools/hello_game.h"

namespace fs = std::filesystem;

namespace {

using ToolsTest::Put;
using ToolsTest::Read;

// Gives each test a folder of its own, made before the test and removed after it, and runs the
// command as a child with its two output streams kept apart: standard output comes back through
// RunChild's pipe, standard error through a file in that folder. The folder must exist before the
// first run, since the shell opens the redirected file there.
class Authoring : public ::testing::Test {
protected:
    // TestFolder asks GoogleTest for the running test's name, so this initializer relies on the
    // fixture being constructed while its test is the current one.
    fs::path root = ToolsTest::TestFolder("authoring");
    void SetUp() override { fs::create_directories(root); }
    void TearDown() override { fs::remove_all(root); }

    // The command with `args`: its status and standard output; standard error in `err`.
    ToolsTest::ChildResult Corvane(const std::string& args, std::string& err) {
        const fs::path errFile = root / "stderr.txt";
        // `args` reaches the shell as it stands, so callers quote each path in it with P.
        std::string command = std::string(CORVANE_BINARY) + " " + args + " 2>";
        command.append(P("stderr.txt"));
        auto r = ToolsTest::RunChild(command);
        // RunChild returns only after pclose has waited for the child, so the file is complete
        // here. Each run's redirect truncates it, so `err` holds the latest run alone.
        err = Read(errFile);
        return r;
    }
    // A quoted path below the test's folder.
    std::string P(const std::string& name) const { return ToolsTest::Quoted(root / name); }
};

TEST_F(Authoring, UserErrorsOfEverySubcommandGoToStandardError) {
    Put(root / "plain.md", "no markers here\n");
    // A plain file where a folder is needed: nothing can be created below it, which makes the
    // file/annotations case fail.
    Put(root / "file", "not a folder");
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"", 2},
        {"frob", 2},
        {"pack", 2},
        {"pack " + P("nowhere") + " --out " + P("out"), 2},
        {"serve " + P("nowhere") + " --port 0", 2},
        {"run", 2},
        {"run --watch", 2},
        {"run --project " + P("nowhere"), 2},
        {"demo --project " + P("nowhere"), 2},
        {"api --write " + P("missing.md"), 2},
        {"api --check " + P("plain.md"), 2},
        {"api --lua-ls " + P("file/annotations"), 2},
        {"api --frob", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        auto r = Corvane(c.args, err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(err, "");
    }
    EXPECT_EQ(Read(root / "plain.md"), "no markers here\n");  // nothing written on a failure
}

TEST_F(Authoring, ApiChecksWritesAndAnnotates) {
    // Text stands before and after the markers, so the checks below can tell that only the part
    // between them is replaced.
    const std::string stale =
        "# Scripting\n\n<!-- api-reference:begin -->\nold\n<!-- api-reference:end -->\ntail\n";
    Put(root / "scripting.md", stale);
    std::string err;
    auto check = Corvane("api --check " + P("scripting.md"), err);
    // An outdated reference gives 1, apart from the 2 that user errors give.
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(err.find("regenerate it with: corvane api --write"), std::string::npos) << err;

    ASSERT_EQ(Corvane("api --write " + P("scripting.md"), err).status, 0) << err;
    const std::string written = Read(root / "scripting.md");
    // A search backwards from position 0 can match only at the start, so this compares a prefix.
    EXPECT_EQ(written.rfind("# Scripting\n\n<!-- api-reference:begin -->", 0), 0u);
    EXPECT_NE(written.find("#### `Engine.GameObject`"), std::string::npos);
    EXPECT_NE(written.find("<!-- api-reference:end -->\ntail\n"), std::string::npos);
    EXPECT_EQ(Corvane("api --check " + P("scripting.md"), err).status, 0) << err;
    // Printed, it is the same reference.
    auto printed = Corvane("api", err);
    EXPECT_NE(written.find(printed.out), std::string::npos);

    ASSERT_EQ(Corvane("api --lua-ls " + P("annotations"), err).status, 0) << err;
    EXPECT_NE(Read(root / "annotations/Engine.lua")
                  .find("---@class Engine.Transform : "
                        "Engine.Component"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(root / "annotations/Corvane.lua"));
}

TEST_F(Authoring, ADevelopmentRunPacksTheProjectUnsigned) {
    Put(root / "game/project.json", R"({"version": "1.0.0"})");
    Put(root / "game/content/Configs/hello.txt", "hello");
    Put(root / "game/scripts/Game.lua", ToolsTest::kHelloGameScript);
    std::string err;
    // RunChild waits for the child to end, so the watching run is given a time budget.
    auto run = Corvane("run --project " + P("game") + " --watch --seconds 20", err);
    EXPECT_EQ(run.status, 0) << err;
    // The log is looked for in `err`, as this fixture does not join standard error to the output.
    EXPECT_NE(err.find("unsigned script assemblies are allowed"), std::string::npos) << err;
    EXPECT_NE(err.find("[Demo] hello"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(root / "game/.corvane/installed/update.txt"));
    EXPECT_FALSE(fs::exists(root / "game/.keys"));  // no signing key made for a development run
}

}  // namespace
