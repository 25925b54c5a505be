// `corvane check` and `corvane inspect` as a user runs them, on packed projects: the checks name
// a broken file with its place and the right status; inspect shows what an installed build and
// an update of one changed file hold, and refuses damaged files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

using Result = ToolsTest::ChildResult;
using json = nlohmann::json;

// Runs the built command on a small project and checks its exit status, its printed text and its
// JSON. SetUp writes the sources to "game"; the tests pack them to "installed", pack a later state
// to "update", or damage a "copy" of the installed build. The order matters where an update is
// inspected: the first pack has to come before the edits, because the second is made against it
// with --since. The tests share no state, as the folder is built anew for each one.
class CheckAndInspect : public ::testing::Test {
protected:
    fs::path root = ToolsTest::TestFolder("inspect");

    void SetUp() override {
        // Clears what a run that was cut short may have left, since a stale "update" or ".keys"
        // would fail the checks that they do not exist.
        fs::remove_all(root);
        Put(root / "game/project.json", R"({"version": "1.0.0"})");
        Put(root / "game/content/Configs/hello.txt", "hello");
        // The first line is not a data row: the packed table is later inspected as 2 rows with the
        // columns int, text and int array. The quotes keep the comma of [1, 2] inside one cell.
        Put(root / "game/content/Configs/items.table.csv",
            "3,5,31\n1,sword,\"[1, 2]\"\n2,shield,[1]\n");
        // "View" is a host component: the command's registry knows it.
        Put(root / "game/content/Prefabs/Main.prefab",
            R"({"name": "Main", "components": [{"type": "View", "fields": {"viewName": "main"}}]})");
        Put(root / "game/ui/Hud/Hud.json",
            R"({"version": 1, "id": "hud", "items": [{"id": "i0", "name": "logo", "type": "image", "width": 64, "height": 32}]})");
        Put(root / "game/scripts/Game.lua", ToolsTest::kHelloGameScript);
    }
    void TearDown() override { fs::remove_all(root); }

    // A quoted path below the test's folder.
    std::string P(const std::string& name) const { return ToolsTest::Quoted(root / name); }

    // Standard error is dropped so that a stray message cannot spoil the JSON. A failed command is
    // recorded but does not stop the caller, which then gets a null value instead of a parse of
    // incomplete output.
    json InspectJson(const std::string& args) {
        const Result r = ToolsTest::RunChild(std::string(CORVANE_BINARY) + " inspect --json " +
                                             args + " 2>/dev/null");
        EXPECT_EQ(r.status, 0) << args;
        return r.status == 0 ? json::parse(r.out) : json();
    }
};

TEST_F(CheckAndInspect, CheckNamesABrokenFileAndPassesOnceItIsMended) {
    Result sound = Corvane("check " + P("game"));
    EXPECT_EQ(sound.status, 0) << sound.out;
    EXPECT_TRUE(Has(sound, "no faults")) << sound.out;
    // Looked at before any pack has run, so only the check could have made the folder.
    EXPECT_FALSE(fs::exists(root / "game/.keys"));

    // Shows that the untouched project also packs, so the refusals below come from the two edits
    // that follow.
    ASSERT_EQ(Corvane("pack " + P("game") + " --out " + P("installed") + " --quiet").status, 0);
    // The added "if" has no "end" and follows the script's final "return", so the file cannot
    // compile. With the unknown component type in the prefab that makes the 2 faults expected
    // below, one in each file.
    Put(root / "game/scripts/Game.lua", std::string(ToolsTest::kHelloGameScript) + "\nif x then\n");
    Put(root / "game/content/Prefabs/Main.prefab",
        R"({"name": "Main", "components": [{"type": "Mover"}]})");
    // Both commands must report the same faults. The first letter tells them apart, as only "pack
    // " is given an output folder.
    for (const char* command : {"check ", "pack "}) {
        Result broken = Corvane(command + P("game") +
                                (command[0] == 'p' ? " --out " + P("update") : std::string()));
        EXPECT_EQ(broken.status, 1) << broken.out;
        EXPECT_TRUE(Has(broken, "2 faults in the project")) << broken.out;
        EXPECT_TRUE(Has(broken, "scripts/Game.lua:")) << broken.out;
        EXPECT_TRUE(
            Has(broken, "Prefabs/Main.prefab: object Main: unknown component type \"Mover\""))
            << broken.out;
    }
    // A refused pack must not leave even an empty output folder behind.
    EXPECT_FALSE(fs::exists(root / "update"));

    // Status 2 stands for a command that could not start on a project (a missing folder, no
    // argument), unlike the 1 for faults found in one.
    EXPECT_EQ(Corvane("check " + P("missing")).status, 2);
    EXPECT_EQ(Corvane("check").status, 2);
}

TEST_F(CheckAndInspect, InspectShowsWhatAnUpdateOfOneChangedFileShipped) {
    ASSERT_EQ(Corvane("pack " + P("game") + " --out " + P("installed") + " --quiet").status, 0);
    Put(root / "game/project.json", R"({"version": "1.0.1"})");
    Put(root / "game/content/Configs/hello.txt", "hello again");
    ASSERT_EQ(Corvane("pack " + P("game") + " --out " + P("update") + " --since " + P("installed") +
                      " --quiet")
                  .status,
              0);

    const json installed = InspectJson(P("installed/data.bin"));
    ASSERT_EQ(installed["kind"], "data file");
    std::string installedConfigs;
    // The bundle is looked up by name, so the test does not depend on the order in a full build.
    for (const auto& b : installed["bundles"])
        if (b["name"] == "app/configs") installedConfigs = b["md5"];
    ASSERT_FALSE(installedConfigs.empty()) << installed.dump(2);

    // The update's data file holds only the changed bundle, with its assets and a new digest.
    const json update = InspectJson(P("update/data-1.0.1.bin"));
    ASSERT_EQ(update["bundles"].size(), 1u) << update.dump(2);
    const json& configs = update["bundles"][0];
    EXPECT_EQ(configs["name"], "app/configs");
    EXPECT_NE(configs["md5"], installedConfigs);
    std::vector<std::string> paths;
    for (const auto& a : configs["assets"])
        paths.push_back(a["path"]);
    // items.bytes ships although only hello.txt was edited, because a bundle is replaced as a
    // whole. Comparing vectors also fixes the order of the assets.
    EXPECT_EQ(paths, (std::vector<std::string>{"Assets/App/Configs/hello.txt",
                                               "Assets/App/Configs/items.bytes"}));

    // The version record lists the installed files and the update's, with their digests.
    const json record = InspectJson(P("update/update.txt"));
    EXPECT_EQ(record["kind"], "version record");
    EXPECT_EQ(record["version"], "1.0.1");
    ASSERT_EQ(record["files"].size(), 2u) << record.dump(2);
    EXPECT_EQ(record["files"][0]["file"], "data.bin");
    EXPECT_EQ(record["files"].back()["file"], "data-1.0.1.bin");
    // Ties the record to the file: the digest it lists must be the one shown when the data file
    // itself is inspected.
    EXPECT_EQ(record["files"].back()["md5"], update["md5"]);
    // ... and the compressed siblings and the patch the record names, in both forms.
    const json raw = json::parse(Read(root / "update/update.txt"));
    // The newest file is the last entry of the raw record, which serves as the reference for what
    // inspect prints.
    const json& newest = raw["list"].back();
    // Stops here if a key is absent, because reading a missing key of a const json object is
    // undefined.
    ASSERT_TRUE(newest.contains("zsize") && newest.contains("patch")) << newest.dump(2);
    for (const char* key : {"zsize", "zmd5", "desZsize", "desZmd5", "patch"}) {
        // A key must be in both forms or in neither, so the optional ones may be absent without
        // failing the test.
        ASSERT_EQ(record["files"].back().contains(key), newest.contains(key)) << key;
        if (newest.contains(key)) {
            EXPECT_EQ(record["files"].back()[key], newest[key]) << key;
        }
    }
    const Result recordText = Corvane("inspect " + P("update/update.txt"));
    // dump() gives a number as bare digits but would put quotes around a string, hence
    // get<std::string>() for the names and digests below.
    EXPECT_TRUE(Has(recordText, "    .zst " + newest["zsize"].dump() + " bytes")) << recordText.out;
    EXPECT_TRUE(Has(recordText, newest["patch"]["file"].get<std::string>() + "  " +
                                    newest["patch"]["size"].dump() + " bytes"))
        << recordText.out;
    EXPECT_TRUE(Has(recordText,
                    "from data.bin (md5 " + newest["patch"]["fromMd5"].get<std::string>() + ")"))
        << recordText.out;

    // The describe file, a data table and a UI package out of their data files.
    const json des = InspectJson(P("update/data-1.0.1.bin.des"));
    EXPECT_EQ(des["bundles"][0]["bundle"], "app/configs");
    const json table =
        InspectJson(P("update/data-1.0.1.bin") + " --asset Assets/App/Configs/items.bytes");
    EXPECT_EQ(table["rows"], 2);
    EXPECT_EQ(table["columns"], json::array({"int", "text", "int array"}));
    const json ui = InspectJson(P("installed/data.bin") + " --asset Assets/UI/Hud/Hud.json");
    EXPECT_EQ(ui["id"], "hud");
    EXPECT_EQ(ui["items"][0]["name"], "logo");

    // The text form says the same.
    Result text = Corvane("inspect " + P("update/data-1.0.1.bin"));
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_TRUE(Has(text, "1 bundles")) << text.out;
    // The 11 bytes are the length of "hello again", so this is the edited text and not the 5 bytes
    // of "hello".
    EXPECT_TRUE(Has(text, "Assets/App/Configs/hello.txt  Text, 11 bytes")) << text.out;
}

TEST_F(CheckAndInspect, InspectShowsTheNavigationDataOfAScene) {
    Put(root / "game/project.json",
        R"({"version": "1.0.0", "navigation": [{"scene": "Scenes/Main.scene", "ground": ["Area"]}]})");
    // A flat square from -10 to 10 in x and z, made of two triangles.
    Put(root / "game/content/Models/ground.mesh",
        R"({"vertices":[-10,0,-10, -10,0,10, 10,0,10, 10,0,-10],"triangles":[0,1,2, 0,2,3]})");
    Put(root / "game/content/Scenes/Main.scene", R"({"objects":[
        {"name":"Area","transform":{"position":[10,0,0]},"components":[{"type":"MeshFilter",
         "fields":{"mesh":{"asset":"Models/ground.mesh"}}}]}]})");
    ASSERT_EQ(Corvane("pack " + P("game") + " --out " + P("installed") + " --quiet").status, 0);
    const json nav =
        InspectJson(P("installed/data.bin") + " --asset Assets/App/Scenes/Main.navmesh");
    EXPECT_EQ(nav["kind"], "navigation data");
    EXPECT_GT(nav["tileBytes"], 0);
    // The object's position moves the square by 10 along x, to 0..20, so its centre is 10; a build
    // that ignored the transform would give 0. The z extent stays -10..10, a size of 20.
    EXPECT_NEAR(nav["boundsCenter"][0].get<double>(), 10, 1e-3);
    EXPECT_NEAR(nav["boundsSize"][2].get<double>(), 20, 1e-3);
}

TEST_F(CheckAndInspect, InspectRefusesDamagedFiles) {
    ASSERT_EQ(Corvane("pack " + P("game") + " --out " + P("installed") + " --quiet").status, 0);
    const std::string data = Read(root / "installed/data.bin");
    const std::string des = Read(root / "installed/data.bin.des");
    struct Case {
        const char* file;
        std::string bytes;
        const char* expected;
    };
    std::string flipped = data;
    // One byte changes and the length stays, so the bundle is still found at its place and only
    // its magic is wrong.
    flipped[flipped.find("CVBN")] = 'X';  // the first bundle's magic
    std::string scrambled = des;
    // The file starts with the key's length in one byte, then the key, then the item table: a
    // length of 16 would put the table at 17. The cast keeps lengths from 128 on from turning
    // negative.
    const std::size_t tableStart = 1 + static_cast<unsigned char>(des[0]);
    // An XOR with a nonzero mask changes the byte whatever its value, so the damage does not
    // depend on the key of this build.
    scrambled[tableStart] = static_cast<char>(scrambled[tableStart] ^ 0x5a);
    const Case cases[] = {
        {"data.bin", data.substr(0, data.size() / 2), "past the end"},
        {"data.bin", flipped, "not a bundle"},
        {"data.bin.des", des.substr(0, 3), "too short for its key"},
        {"data.bin.des", scrambled, "the item table does not decode"},
        {"update.txt", "{\"version\": \"1.0.0\", \"list\": [{\"size\": 3}]}", "has no \"file\""},
        {"update.txt", "not a record", "not valid JSON"},
        {"nav.bin", "CVNV\x01\x00\x00\x00garbage", "damaged navigation data"},
        {"items.bytes", std::string("\x02\x00\x00\x00\x03\x05\x09\x00\x00\x00", 10),
         "damaged data table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case starts from a fresh copy, so the damage of the one before cannot cause the
        // message expected here.
        fs::remove_all(root / "copy");
        fs::copy(root / "installed", root / "copy");
        Put(root / "copy" / c.file, c.bytes);
        const Result r = Corvane("inspect " + P(std::string("copy/") + c.file));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r, c.expected)) << r.out;
    }
    // A file or an asset that is not there gives 2, while damaged content gives 1.
    EXPECT_EQ(Corvane("inspect " + P("installed/none.bin")).status, 2);
    EXPECT_EQ(Corvane("inspect " + P("installed/data.bin") + " --asset Nothing").status, 2);
}

}  // namespace
