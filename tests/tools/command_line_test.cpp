// The `corvane` command as a user meets it: its version, a mistyped command, exit statuses,
// Ctrl-C, the update screen's buttons pressed from the command line, and an own project packed
// with its own first key, platform and Base64 version file.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tools/child_process.h"
#include "tools/hello_game.h"

namespace fs = std::filesystem;

namespace {

using ToolsTest::Corvane;
using ToolsTest::Put;

using Result = ToolsTest::ChildResult;

// The command with `args`, standard error joined to its output.
// Starts the command with `args` in the background, its output to /dev/null.
pid_t Spawn(std::vector<std::string> args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(CORVANE_BINARY)};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(CORVANE_BINARY, argv.data());
        ::_exit(127);
    }
    return pid;
}

// Sends `signal` to a child and gives its exit status (-1 when it did not exit).
int StopChild(pid_t pid, int signal) {
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the command with `args`, sends `signal` after `wait` and gives its exit status.
int InterruptedStatus(std::vector<std::string> args, std::chrono::milliseconds wait,
                      int signal = SIGINT) {
    const pid_t pid = Spawn(std::move(args));
    std::this_thread::sleep_for(wait);
    return StopChild(pid, signal);
}

// A loopback port that nothing listens on right now.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Whether something accepts connections on the loopback port.
bool Listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

class CommandLine : public ::testing::Test {
protected:
    fs::path root = ToolsTest::TestFolder("cli");
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override { fs::remove_all(root); }
    // A quoted path below the test's folder.
    std::string P(const std::string& name) const { return ToolsTest::Quoted(root / name); }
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
    EXPECT_NE(help.out.find("143 terminated"), std::string::npos) << help.out;

    // The library's own errors speak as the commands do; an unknown first option is one.
    struct Case {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"--frob", 2, "corvane: unknown option --frob"},
        {"run --frob", 2, "corvane run: The following argument was not expected: --frob"},
        {"serve", 2, "corvane serve: dir is required"},
        {"help", 0, "Subcommands:"},
        {"help run", 0, "DIR.prefs.db"},
        {"help frob", 2, "corvane help: unknown command \"frob\""},
    };
    for (const Case& c : cases) {
        Result r = Corvane(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST_F(CommandLine, AFailedUpdateEndsWithItsStatusAndItsButtonsCanBePressed) {
    Put(root / "installed/update.txt", "not base64 !");
    Result failed = Corvane("run --installed " + P("installed") + " --data " + P("data") +
                            " --seconds 1 --press reset");
    EXPECT_EQ(failed.status, 3) << failed.out;
    EXPECT_NE(failed.out.find("the update failed: [AssetUpdate]"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("[Host] pressing reset"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("AutoUpdate -> OnClickReset"), std::string::npos) << failed.out;

    // Ctrl-C ends the host and the server with 130, SIGTERM with 143.
    const std::vector<std::string> run{"run",
                                       "--installed",
                                       (root / "installed").string(),
                                       "--data",
                                       (root / "data").string(),
                                       "--seconds",
                                       "30"};
    EXPECT_EQ(InterruptedStatus(run, std::chrono::milliseconds(1500)), 130);
    EXPECT_EQ(InterruptedStatus(run, std::chrono::milliseconds(1500), SIGTERM), 143);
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

TEST_F(CommandLine, ScriptsWithoutTheirEntryTypeOrAnEntryMethodDidNotStart) {
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"no entry type", "return {}"},
        {"no Update", "return { [\"OstelProject.Game\"] = { Awake = function() end } }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        Put(root / "game/project.json", R"({"version": "1.0.0"})");
        Put(root / "game/content/Configs/hello.txt", "hello");
        Put(root / "game/scripts/Game.lua", c.script);
        ASSERT_EQ(Corvane("pack " + P("game") + " --out " + P("installed") + " --quiet").status, 0);
        Result run =
            Corvane("run --installed " + P("installed") + " --data " + P("data") + " --seconds 20");
        EXPECT_EQ(run.status, 4) << run.out;
        EXPECT_NE(run.out.find("corvane run: the scripts did not start"), std::string::npos)
            << run.out;
    }
}

// A demo whose budget runs out during the update says so, under its own name; the command finds
// the demo project of the source tree it was built from also when it lies elsewhere.
TEST_F(CommandLine, DemoOutsideTheTreeAndABudgetSpentDuringTheUpdate) {
    fs::create_directories(root / "bin");
    fs::copy_file(CORVANE_BINARY, root / "bin/corvane");
    Result demo = ToolsTest::RunChild(P("bin/corvane") + " demo --seconds 0.1 2>&1");
    EXPECT_EQ(demo.out.find("no demo project"), std::string::npos) << demo.out;
    EXPECT_EQ(demo.status, 4) << demo.out;
    EXPECT_NE(demo.out.find("corvane demo: the update did not finish within the 0.1 s given"),
              std::string::npos)
        << demo.out;
    EXPECT_NE(demo.out.find("ended               the time budget ran out during the update"),
              std::string::npos)
        << demo.out;
    EXPECT_EQ(demo.out.find("corvane run:"), std::string::npos) << demo.out;
    EXPECT_EQ(demo.out.find("scripts did not finish"), std::string::npos) << demo.out;
}

// On a terminal the update's progress line stays below the log: every log line is written on a
// line of its own (the progress line cleared first) and the progress line is drawn again.
TEST_F(CommandLine, OnATerminalTheProgressLineStaysBelowTheLog) {
    if (ToolsTest::RunChild("command -v script").status != 0) GTEST_SKIP() << "no script(1)";
    Put(root / "game/project.json", R"({"version": "1.0.0"})");
    Put(root / "game/content/Configs/hello.txt", "hello");
    Put(root / "game/scripts/Game.lua", ToolsTest::kHelloGameScript);
    ASSERT_EQ(Corvane("pack " + P("game") + " --out " + P("installed") + " --quiet").status, 0);
    // script(1) gives the command a terminal; what the terminal received comes out.
    const std::string command = std::string(CORVANE_BINARY) + " run --installed " + P("installed") +
                                " --data " + P("data") + " --seconds 20";
    Result run = ToolsTest::RunChild("script -qec \"" + command + "\" /dev/null < /dev/null");
    ASSERT_EQ(run.status, 0) << run.out;
    int progressLines = 0, logLines = 0;
    std::size_t start = 0;
    while (start < run.out.size()) {
        std::size_t end = run.out.find('\n', start);
        if (end == std::string::npos) end = run.out.size();
        std::string line = run.out.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the terminal's line ends
        if (std::regex_search(line, std::regex("\\[[#.]{30}\\] "))) ++progressLines;
        // What stays visible of the line: what follows its last carriage return.
        if (auto cr = line.rfind('\r'); cr != std::string::npos) line = line.substr(cr + 1);
        if (line.rfind("\033[K", 0) == 0) line = line.substr(3);
        const auto tag = line.find("[I] ");
        if (tag == std::string::npos) continue;
        ++logLines;
        EXPECT_EQ(tag, 0u) << "a log line written after other text: " << line;
    }
    EXPECT_GT(logLines, 3) << run.out;
    EXPECT_GE(progressLines, 1) << run.out;
}

TEST_F(CommandLine, ServeRefusesAPortInUse) {
    fs::create_directories(root / "published");
    const int port = FreePort();
    const pid_t first =
        Spawn({"serve", (root / "published").string(), "--port", std::to_string(port)});
    for (int i = 0; i < 500 && !Listening(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Listening(port));
    // A second server on the same port ends at once instead of listening beside the first.
    Result second =
        ToolsTest::RunChild("timeout 10 " + std::string(CORVANE_BINARY) + " serve " +
                            P("published") + " --port " + std::to_string(port) + " 2>&1");
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_NE(second.out.find("port " + std::to_string(port) + " is in use"), std::string::npos)
        << second.out;
    EXPECT_EQ(StopChild(first, SIGTERM), 143);
}

}  // namespace
