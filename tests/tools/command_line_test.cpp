// The `corvane` command as a user meets it: its version, a mistyped command, exit statuses,
// Ctrl-C, the update screen's buttons pressed from the command line, and an own project packed
// with its own first key, platform and Base64 version file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tools/child_process.h"
#include "tools/hello_game.h"

namespace fs = std::filesystem;

namespace {

using Result = ToolsTest::ChildResult;

// The command with `args`, standard error joined to its output.
Result Corvane(const std::string& args) {
    // RunChild collects standard output alone; the redirection sends error messages into the same
    // pipe, so `out` holds both.
    return ToolsTest::RunChild(std::string(CORVANE_BINARY) + " " + args + " 2>&1");
}

// Starts the command with `args`, sends SIGINT after `wait` and gives its exit status.
int InterruptedStatus(std::vector<std::string> args, std::chrono::milliseconds wait) {
    // Forking and executing directly, without a shell between, makes `pid` the command itself, so
    // the signal and the exit status are its own. If the exec fails, the child leaves with 127 and
    // never returns into the test code.
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(CORVANE_BINARY)};
        // The pointers refer to the strings in `args`, which stay alive until the exec. The list
        // must end with a null pointer.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Both redirections happen in the child only and survive the exec, so the test's own
        // output is untouched.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(CORVANE_BINARY, argv.data());
        ::_exit(127);
    }
    // The wait has to cover the command's start-up: a SIGINT that arrives before it handles the
    // signal would kill it, which gives -1 below.
    std::this_thread::sleep_for(wait);
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by the signal itself counts as -1, so a result of 130 proves that the command
    // caught the interrupt and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class CommandLine : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() /
                    ("corvane-cli-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left. The folder is not created
    // here; Put makes the folders it needs.
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override { fs::remove_all(root); }
    // A quoted path below the test's folder.
    std::string P(const std::string& name) const {
        // Quoted for commands that pass through the shell. InterruptedStatus uses no shell, so its
        // arguments are plain paths; quotes there would become part of the name.
        std::string quoted(1, '\'');
        quoted.append((root / name).string());
        quoted.push_back('\'');
        return quoted;
    }
};

TEST_F(CommandLine, VersionUnknownCommandsAndUsageErrors) {
    Result version = Corvane("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("corvane ", 0), 0u) << version.out;
    Result unknown = Corvane("frob");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("unknown command \"frob\""), std::string::npos) << unknown.out;
    EXPECT_EQ(Corvane("run --data x").status, 2);  // --installed missing
    EXPECT_EQ(Corvane("run --installed " + P("nowhere") + " --data " + P("data")).status, 2);
    EXPECT_EQ(Corvane("run --installed x --data y --press later").status, 2);
    Result help = Corvane("--help");
    EXPECT_NE(help.out.find("130 interrupted"), std::string::npos) << help.out;
}

TEST_F(CommandLine, AFailedUpdateEndsWithItsStatusAndItsButtonsCanBePressed) {
    // The spaces and the exclamation mark lie outside the Base64 alphabet, so this version file
    // cannot be decoded and the update fails.
    Put(root / "installed/update.txt", "not base64 !");
    Result failed = Corvane("run --installed " + P("installed") + " --data " + P("data") +
                            " --seconds 1 --press reset");
    // A failed update has its own status, 3, apart from the 2 of usage errors.
    EXPECT_EQ(failed.status, 3) << failed.out;
    EXPECT_NE(failed.out.find("the update failed: [AssetUpdate]"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("[Host] pressing reset"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("AutoUpdate -> OnClickReset"), std::string::npos) << failed.out;

    // Ctrl-C ends the host and the server with 130.
    EXPECT_EQ(InterruptedStatus({"run", "--installed", (root / "installed").string(), "--data",
                                 (root / "data").string(), "--seconds", "30"},
                                std::chrono::milliseconds(1500)),
              130);
    // The folder must exist, or serve would refuse to start with status 2 and there would be
    // nothing to interrupt.
    fs::create_directories(root / "published");
    EXPECT_EQ(InterruptedStatus({"serve", (root / "published").string(), "--port", "0"},
                                std::chrono::milliseconds(1000)),
              130);
}

TEST_F(CommandLine, AProjectWithItsOwnFirstKeyPlatformAndBase64RecordBoots) {
    // Sets the first key, the platform and the Base64 form of the version file in the project
    // alone; neither command below repeats them on its command line.
    Put(root / "game/project.json", R"({"version": "1.0.0", "identifier": "com.example.own",
        "firstKey": "Qz9!", "platform": "Desk", "versionFileBase64": true})");
    Put(root / "game/content/Configs/hello.txt", "hello");
    Put(root / "game/scripts/Game.lua", ToolsTest::kHelloGameScript);
    Result pack = Corvane("pack " + P("game") + " --out " + P("installed") + " --quiet");
    // Stops here on a failure, since the run below needs the packed folder.
    ASSERT_EQ(pack.status, 0) << pack.out;
    Result run =
        Corvane("run --installed " + P("installed") + " --data " + P("data") + " --seconds 20");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("[Demo] hello"), std::string::npos) << run.out;
}

}  // namespace
