// Damaged content on a player's device mends itself over two starts: a data file whose bytes no
// longer match what a reader expects (one flipped bit in the signed script assembly, same size)
// stops the scripts at the first start and is marked; the next start checks it against the
// version record and fetches it again from the content server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "corvane/server/content_server.h"
#include "tools/child_process.h"
#include "tools/hello_game.h"

namespace fs = std::filesystem;

namespace {

using ToolsTest::Corvane;
using ToolsTest::Has;
using ToolsTest::Put;
using ToolsTest::Read;

using Result = ToolsTest::ChildResult;

class RepairCommand : public ::testing::Test {
protected:
    fs::path root = ToolsTest::TestFolder("repair");
    std::unique_ptr<Corvane::Server::ContentServer> server;

    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root / "server");
        Corvane::Server::ServerOptions options;
        options.root = (root / "server").string();
        options.log = [](const std::string&) {};
        server = std::make_unique<Corvane::Server::ContentServer>(options);
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(root);
    }
    // A quoted path below the test's folder.
    std::string P(const std::string& name) const { return ToolsTest::Quoted(root / name); }

    // Writes the game at `version`; the scripts log the text asset "hello" and quit.
    void WriteGame(const std::string& version, const std::string& hello,
                   const std::string& scriptTail) {
        const nlohmann::json project = {{"version", version},
                                        {"updateURL", server->baseUrl() + "/version"},
                                        {"downloadRoot", server->baseUrl() + "/"}};
        Put(root / "game/project.json", project.dump());
        Put(root / "game/content/Configs/hello.txt", hello);
        Put(root / "game/scripts/Game.lua", ToolsTest::kHelloGameScript + scriptTail);
    }
    Result Run(double seconds) {
        return Corvane("run --installed " + P("installed") + " --data " + P("data") +
                       " --seconds " + std::to_string(seconds));
    }
};

TEST_F(RepairCommand, AFlippedBitInTheDownloadedScriptAssemblyIsFetchedAgainOnTheNextStart) {
    WriteGame("1.0.0", "hello", "");
    ASSERT_EQ(Corvane("pack " + P("game") + " --out " + P("installed") + " --quiet").status, 0);
    // The update changes the scripts, so the downloaded data file holds the assembly; it is
    // larger than the files whose digest every start checks.
    WriteGame("1.0.1", "hello again", "-- 1.0.1\n");
    Put(root / "game/content/Configs/filler.txt", std::string(std::size_t{3} << 19, 'x'));
    Result update = Corvane("pack " + P("game") + " --out " + P("server") + " --since " +
                            P("installed") + " --quiet");
    ASSERT_EQ(update.status, 0) << update.out;
    Result first = Run(20);
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_TRUE(Has(first, "[Demo] hello again")) << first.out;

    const fs::path downloaded = root / "data/data-1.0.1.bin";
    std::string bytes = Read(downloaded);
    const std::size_t at = bytes.find("Engine.Application.Quit");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);  // "engine": one bit, same size
    Put(downloaded, bytes);

    // The scripts do not start, and the file that holds them is marked.
    Result damaged = Run(4);
    EXPECT_EQ(damaged.status, 4) << damaged.out;
    EXPECT_TRUE(Has(damaged, "signature does not verify")) << damaged.out;
    EXPECT_TRUE(Has(damaged, "data-1.0.1.bin is damaged; it is checked at the next start"))
        << damaged.out;

    // The next start finds it against its digest and fetches it again.
    Result mended = Run(20);
    EXPECT_EQ(mended.status, 0) << mended.out;
    EXPECT_TRUE(Has(mended, "data-1.0.1.bin is damaged; it is fetched again")) << mended.out;
    EXPECT_TRUE(Has(mended, "[Demo] hello again")) << mended.out;
    EXPECT_EQ(Read(downloaded), Read(root / "server/data-1.0.1.bin"));
}

}  // namespace
