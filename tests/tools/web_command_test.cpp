// `corvane web` as a user runs it: a page of a project (index.html, the web host's files, the
// installed content and its file list), and clear
// errors for a missing project, a missing web host and missing flags.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/child_process.h"
#include "tools/hello_game.h"

namespace fs = std::filesystem;

namespace {

using ToolsTest::Corvane;
using ToolsTest::Has;
using ToolsTest::Put;
using ToolsTest::Read;

class WebPage : public ::testing::Test {
protected:
    fs::path root = ToolsTest::TestFolder("web");

    void SetUp() override {
        fs::remove_all(root);
        Put(root / "game/project.json", R"({"version": "1.0.0"})");
        Put(root / "game/content/Configs/hello.txt", "hello");
        Put(root / "game/scripts/Game.lua", ToolsTest::kHelloGameScript);
        // Stand-ins for the web build's host files.
        Put(root / "host/corvane_host.js", "var Module;");
        Put(root / "host/corvane_host.wasm", std::string("\0asm\1\0\0\0", 8));
        Put(root / "host/corvane_host.worker.js", "self.onmessage = null;");
        fs::create_directories(root / "empty");
    }
    void TearDown() override { fs::remove_all(root); }

    // A quoted path below the test's folder.
    std::string P(const std::string& name) const { return ToolsTest::Quoted(root / name); }
};

TEST_F(WebPage, HoldsTheHostTheInstalledContentAndItsList) {
    auto r = Corvane("web " + P("game") + " --out " + P("page") + " --host-dir " + P("host"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "web page of version 1.0.0")) << r.out;
    const fs::path page = root / "page";
    for (const char* name : {"corvane_host.js", "corvane_host.wasm", "corvane_host.worker.js"})
        EXPECT_EQ(Read(page / name), Read(root / "host" / name)) << name;
    const std::string index = Read(page / "index.html");
    EXPECT_NE(index.find("<title>game</title>"), std::string::npos);
    EXPECT_NE(index.find("<script src=\"corvane_host.js\"></script>"), std::string::npos);

    auto list = nlohmann::json::parse(Read(page / "installed.json"));
    EXPECT_EQ(list["version"], "1.0.0");
    std::vector<std::string> files = list["files"];
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    for (const auto& file : files)
        EXPECT_TRUE(fs::is_regular_file(page / "installed" / file)) << file;
    // Every installed file is listed (the page copies exactly the list).
    std::size_t onDisk = 0;
    for (const auto& e : fs::recursive_directory_iterator(page / "installed"))
        onDisk += e.is_regular_file();
    EXPECT_EQ(onDisk, files.size());
    // The installed content is what `corvane pack` installs, scripts signed.
    ASSERT_EQ(Corvane("pack " + P("game") + " --out " + P("installed") + " --quiet").status, 0);
    for (const auto& file : files)
        EXPECT_EQ(Read(page / "installed" / file), Read(root / "installed" / file)) << file;
    EXPECT_TRUE(std::count(files.begin(), files.end(), "host.json"));

    // Writing the page again over itself gives the same list.
    ASSERT_EQ(
        Corvane("web " + P("game") + " --out " + P("page") + " --host-dir " + P("host")).status, 0);
    EXPECT_EQ(nlohmann::json::parse(Read(page / "installed.json")), list);
}

TEST_F(WebPage, ErrorsNameWhatIsMissing) {
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"web " + P("missing") + " --out " + P("page") + " --host-dir " + P("host"),
         "does not exist"},
        {"web " + P("game") + " --out " + P("page") + " --host-dir " + P("empty"), "no web host"},
        {"web " + P("game") + " --host-dir " + P("host"), "--out"},
    };
    for (const auto& c : cases) {
        auto r = Corvane(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_TRUE(Has(r, c.message)) << c.args << "\n" << r.out;
    }
    EXPECT_FALSE(fs::exists(root / "page" / "index.html"));
}

}  // namespace
