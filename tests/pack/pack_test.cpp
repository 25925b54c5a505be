// The content build end to end: projects in temporary folders are packed, and the bundle loader
// starts on the result.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/bundles/content_settings.h"
#include "corvane/foundation/file_util.h"
#include "corvane/foundation/signature.h"
#include "corvane/pack/database_writer.h"
#include "corvane/pack/pack.h"
#include "foundation/sample_media.h"
#include "foundation/temp_folder.h"
#include "pack/packed_project.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/engine/engine.h"
#include "platform/script/assembly.h"
#include "platform/skeleton/skeleton_animation.h"

using namespace Corvane;
using Core::AssetBundleLoader;
using Corvane::Testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// A w×h PNG of one colour.
std::vector<std::uint8_t> Png(int w, int h, std::uint8_t r) {
    return Corvane::Testing::SolidPng(w, h, r);
}

// Creates missing parent folders and replaces an existing file. The temporary stream closes at the
// end of the statement, so the text is on disk before a build that follows reads it.
void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The same for binary data, written with an explicit length so that zero bytes are kept.
void Put(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Returns the whole file without newline translation. A file that cannot be opened reads as an
// empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A component with the three kinds of reference a template is tested for: a sprite from an atlas,
// a sprite from a loose image, and an object inside the template itself.
class Badge : public Engine::Behaviour {
public:
    Engine::Ref<Engine::Sprite> icon;
    Engine::Ref<Engine::Sprite> portrait;
    Engine::Ref<Engine::GameObject> body;
};

// Registers the component during static initialisation, before a test runs, because the packed
// templates name it as "Badge". The strings given to `Field` are the keys used in a template's
// "fields" object.
const bool kRegistered = [] {
    Engine::ComponentRegistry::Register<Badge>("Badge")
        .Field("icon", &Badge::icon)
        .Field("portrait", &Badge::portrait)
        .Field("body", &Badge::body);
    return true;
}();

// A small game project: texts, a loose image, an atlas of three 40×40 images on 64-pixel pages,
// a template that references them, a scene, a UI package and a scripts folder.
void MakeProject(const fs::path& p, const std::string& version = "1.0.0",
                 const std::string& hello = "hello") {
    // The raw string is broken in two places to insert the version. Calling the function again on
    // the same folder overwrites these files and leaves others there, which the update tests use
    // to change only the version and one text.
    Put(p / "project.json", R"({
        "identifier": "com.corvane.test", "version": ")" +
                                version + R"(",
        "downloadRoot": "http://127.0.0.1/files/", "updateURL": "http://127.0.0.1/version",
        "tag": "beta", "words": ["tip one"], "atlasPageSize": 64,
        "dataFiles": [{"name": "ui.bin", "bundles": ["gui/*"]}, {"name": "data.bin", "bundles": ["*"]}],
        "dependencies": {"app/prefabs": ["app/arts"], "app/ui/base": []}})");
    Put(p / "content/Configs/hello.txt", hello);
    // The dot in the folder name is there to be replaced: the bundle is called `text_v2`, as a
    // bundle name test below expects.
    Put(p / "content/Configs/text.v2/notes.txt", "notes");
    Put(p / "content/Arts/hero.png", Png(5, 3, 200));
    // Two images of 40 pixels need 80, more than a page of 64, so each image gets a page of its
    // own. Pages follow the sorted names (bow 0, shield 1, sword 2), not the order of writing, and
    // the red values 10, 20 and 30 tell the images apart.
    Put(p / "content/Atlas/icon/item/sword.png", Png(40, 40, 10));
    Put(p / "content/Atlas/icon/item/shield.png", Png(40, 40, 20));
    Put(p / "content/Atlas/icon/item/bow.png", Png(40, 40, 30));
    // "asset" names a content file by its path, while "ref" names an object of this same template,
    // here the child "Body".
    Put(p / "content/Prefabs/Hero.prefab", R"({"name": "Hero",
        "components": [{"type": "Badge", "fields": {
            "icon": {"asset": "Atlas/icon/item/sword.png"},
            "portrait": {"asset": "Arts/hero.png"}, "body": {"ref": "Body"}}}],
        "children": [{"name": "Body"}]})");
    Put(p / "content/Scenes/Main.scene", R"({"objects": [{"name": "MainRoot"}]})");
    Put(p / "ui/Main/Main_fui.bytes", "ui package");
    Put(p / "scripts/main.lua", "return {}");
}

// Gives each test its own temporary folder and a newly reset loader, with helpers to run a build
// and to start the loader on its output.
class PackTest : public ::testing::Test {
protected:
    // The loader is one instance for the whole process, so whatever an earlier test left in it is
    // dropped before this one begins.
    void SetUp() override {
        AssetBundleLoader::ResetInstance();
        AssetBundleLoader::Platform = "Android";
    }
    void TearDown() override {
        // Bundles are unloaded while their loader still exists, and the instance is dropped after
        // that. GoogleTest runs this even when an assertion has ended the test early.
        AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
        AssetBundleLoader::ResetInstance();
    }
    // Without `since` this is a full build. With it, the build is an update against the output
    // folder of an earlier one.
    Pack::PackSummary PackInto(const fs::path& project, const fs::path& out,
                               std::optional<fs::path> since = std::nullopt) {
        Pack::PackOptions o;
        o.project = project;
        o.out = out;
        o.since = since;
        return Pack::RunPack(o);
    }
    // Starts the loader on the given data files. Their order matters: where two files hold the
    // same bundle, the later one wins.
    AssetBundleLoader* StartLoader(const std::vector<std::string>& files, const fs::path& dir) {
        AssetBundleLoader::SetDir(dir.string());
        AssetBundleLoader::SetDownloadDir(dir.string());
        auto* loader = AssetBundleLoader::Instance();
        bool loaded = false;
        // The flag is read as soon as `Startup` returns, so these helpers count on the callback
        // having run by then.
        loader->Startup(files, [&] { loaded = true; });
        EXPECT_TRUE(loaded);
        return loader;
    }
    Engine::Ref<Engine::TextAsset> PackedTable();
    // Declared before the player, so the folder is removed only after the player has been
    // destroyed.
    TempFolder tmp;
    Engine::Player player;
};

// Follows one full build from the files it writes, through each kind of asset loaded back from
// them, to the version record.
TEST_F(PackTest, RoundTripLoadsTemplateTextureTextAndAtlasSprite) {
    MakeProject(tmp.Path() / "game");
    auto summary = PackInto(tmp.Path() / "game", tmp.Path() / "out");
    EXPECT_FALSE(summary.scriptsSkipped);  // its Lua modules become the script assembly
    EXPECT_EQ(summary.dataFiles, 2);
    // The names come in the order of the project's "dataFiles" list.
    EXPECT_EQ(summary.dataFileNames, (std::vector<std::string>{"ui.bin", "data.bin"}));
    const fs::path out = tmp.Path() / "out";
    for (const char* f : {"ui.bin", "ui.bin.des", "data.bin", "data.bin.des", "update.txt"})
        EXPECT_TRUE(fs::exists(out / f)) << f;

    auto* loader = StartLoader({(out / "ui.bin").string(), (out / "data.bin").string()}, out);
    EXPECT_TRUE(loader->GetAsset("gui/main"));
    EXPECT_TRUE(loader->GetAsset("app/scenes/main"));

    // Text asset, through the derived name of its path.
    auto configs = loader->Load(Pack::DerivedBundleName("Configs/hello.txt"));
    ASSERT_TRUE(configs);
    EXPECT_EQ(configs->LoadAsset<Engine::TextAsset>("Assets/App/Configs/hello.txt")->text(),
              "hello");
    // A name derived from a file path resolves to the bundle that holds the file, which here is
    // that of its folder.
    EXPECT_EQ(loader->GetName(Pack::DerivedBundleName("Configs/text.v2/notes.txt")),
              "app/configs/text_v2");

    // The dependency list and the atlas menu.
    EXPECT_EQ(configs->LoadAsset<Engine::TextAsset>("Assets/App/Configs/dependencies.txt")->text(),
              "*app/prefabs\napp/arts\n\n*app/ui/base\n\n");
    auto atlasMenu = loader->Load("app/atlas/menu");
    ASSERT_TRUE(atlasMenu);
    // Each page is a line with an asterisk and the page's tag, followed by the names of its
    // sprites. The tag joins the folders `icon/item` with an underscore and adds the page number
    // after `$`.
    std::string menu = atlasMenu->LoadAsset<Engine::TextAsset>("Assets/App/Atlas/menu.txt")->text();
    EXPECT_EQ(menu, "*icon_item$0\nbow\n*icon_item$1\nshield\n*icon_item$2\nsword\n");

    // Texture.
    auto arts = loader->Load("app/arts/hero");
    ASSERT_TRUE(arts);
    auto hero = arts->LoadAsset<Engine::Texture2D>("Assets/App/Arts/hero.png");
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->width(), 5);
    // The far corner of a 5 by 3 image, so a build that swapped width and height would not pass.
    EXPECT_EQ(hero->GetPixel(4, 2).r, 200);

    // Atlas sprite, on the page the menu names.
    auto page = loader->Load(Pack::DerivedBundleName("Atlas/icon_item$2.spriteatlas"));
    ASSERT_TRUE(page);
    auto atlas = page->LoadAsset<Engine::SpriteAtlas>("Assets/App/Atlas/icon_item$2.spriteatlas");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->tag(), "icon_item$2");
    auto sword = atlas->GetSprite("sword");
    ASSERT_TRUE(sword);
    EXPECT_EQ(sword->rect().width, 40);
    // Samples the middle of the sprite's rectangle, 20 pixels in from its corner, so the result
    // does not hang on edge pixels. The value 10 is the red given to the sword.
    EXPECT_EQ(sword->texture()
                  ->GetPixel(static_cast<int>(sword->rect().x) + 20,
                             static_cast<int>(sword->rect().y) + 20)
                  .r,
              10);

    // Template: its bundle's dependencies (from its references) load first.
    loader->UnLoadAll(std::nullopt, false, 0);
    auto prefabs = loader->Load("app/prefabs/Hero");
    ASSERT_TRUE(prefabs);
    // `app/arts` comes with the portrait and page 2 of the atlas with the sword icon. The other
    // two pages are not referenced and must not appear.
    EXPECT_EQ(loader->GetDependencies("app/prefabs"),
              (std::vector<std::string>{"app/arts", "app/atlas/icon_item$2"}));
    auto templ = prefabs->LoadAsset<Engine::ObjectTemplate>("Assets/App/Prefabs/Hero.prefab");
    ASSERT_TRUE(templ);
    auto go = templ->Instantiate();
    auto badge = go->GetComponent<Badge>();
    ASSERT_TRUE(badge);
    ASSERT_TRUE(badge->icon);
    EXPECT_EQ(badge->icon->name(), "sword");
    ASSERT_TRUE(badge->portrait);
    // A width of 5 identifies the loose image: a sprite reference may name a plain image as well
    // as one in an atlas.
    EXPECT_EQ(badge->portrait->texture()->width(), 5);
    // The reference must lead to the object made by this `Instantiate` call, found by its name in
    // the template.
    ASSERT_TRUE(badge->body);
    EXPECT_EQ(badge->body->name(), "Body");

    // Scene.
    loader->Load("app/scenes/main");
    // The scene becomes known under its file name without folder or extension once its bundle is
    // loaded.
    EXPECT_TRUE(Engine::SceneManager::CanLoad("Main"));

    // The version file.
    std::string version = Read(out / "update.txt");
    EXPECT_NE(version.find("\"version\": \"1.0.0\""), std::string::npos);
    EXPECT_NE(version.find("\"file\": \"data.bin\""), std::string::npos);
    // The recorded size must equal the size of the file on disk.
    EXPECT_NE(version.find("\"size\": " + std::to_string(fs::file_size(out / "data.bin"))),
              std::string::npos);
    EXPECT_NE(version.find("\"updateURL\": \"http://127.0.0.1/version\""), std::string::npos);
    EXPECT_LT(version.find("\"version\""), version.find("\"list\""));
}

// Packs version 1.0.0 in full, then builds several updates against it: one with a changed text,
// one without a change, one with a lower version and one whose installed content is for another
// platform.
TEST_F(PackTest, UpdateBuildWritesOnlyChangedBundlesUnderNewNames) {
    MakeProject(tmp.Path() / "game");
    PackInto(tmp.Path() / "game", tmp.Path() / "v1");
    MakeProject(tmp.Path() / "game", "1.0.1", "hello again");
    auto summary = PackInto(tmp.Path() / "game", tmp.Path() / "v2", tmp.Path() / "v1");
    EXPECT_EQ(summary.bundles, 1);  // app/configs only
    // Changed bundles go to a file named after the data file and the new version, so the name
    // differs from the installed `data.bin`.
    EXPECT_EQ(summary.dataFileNames, std::vector<std::string>{"data-1.0.1.bin"});
    EXPECT_FALSE(fs::exists(tmp.Path() / "v2/data.bin"));
    std::string record = Read(tmp.Path() / "v2/update.txt");
    EXPECT_NE(record.find("\"file\": \"ui.bin\""), std::string::npos);  // installed entries kept
    EXPECT_NE(record.find("\"file\": \"data-1.0.1.bin\""), std::string::npos);
    EXPECT_NE(record.find("\"ver\": \"1.0.1\""), std::string::npos);

    // Installed files first, the update after: the later data file wins.
    auto* loader =
        StartLoader({(tmp.Path() / "v1/ui.bin").string(), (tmp.Path() / "v1/data.bin").string(),
                     (tmp.Path() / "v2/data-1.0.1.bin").string()},
                    tmp.Path());
    auto configs = loader->Load("app/configs");
    EXPECT_EQ(configs->LoadAsset<Engine::TextAsset>("Assets/App/Configs/hello.txt")->text(),
              "hello again");
    // Unchanged bundles are not in the update and still come from the installed files.
    EXPECT_TRUE(loader->Load("app/arts"));

    // Nothing changed: nothing written. A version not above the installed one: refused.
    MakeProject(tmp.Path() / "game", "1.0.2", "hello");
    // The text is back to its first value, so only the version number differs from the installed
    // build. That alone is not a change worth a data file, and the output folder is not even
    // created.
    EXPECT_TRUE(PackInto(tmp.Path() / "game", tmp.Path() / "v3", tmp.Path() / "v1").nothingChanged);
    EXPECT_FALSE(fs::exists(tmp.Path() / "v3"));
    // The content does differ this time, so the refusal can only come from 0.9 being below 1.0.0.
    MakeProject(tmp.Path() / "game", "0.9", "changed");
    EXPECT_THROW(PackInto(tmp.Path() / "game", tmp.Path() / "v4", tmp.Path() / "v1"),
                 Pack::PackError);

    // An update for another platform than the installed content's (its host settings): refused.
    auto host = nlohmann::json::parse(Read(tmp.Path() / "v1/host.json"));
    EXPECT_EQ(host["platform"], "Android");
    EXPECT_EQ(host["firstKey"], Corvane::Core::ContentSettings::kDefaultFirstKey);
    // Changes the platform in the installed record and nothing else. With a higher version and
    // changed content in the project, the platform is the one reason left to refuse the update.
    host["platform"] = "Desk";
    Put(tmp.Path() / "v1/host.json", host.dump());
    MakeProject(tmp.Path() / "game", "1.0.3", "changed");
    try {
        PackInto(tmp.Path() / "game", tmp.Path() / "v5", tmp.Path() / "v1");
        ADD_FAILURE() << "an update for another platform was packed";
    } catch (const Pack::PackError& e) {
        EXPECT_NE(std::string(e.what()).find("platform \"Desk\""), std::string::npos) << e.what();
    }
}

// A describe file of the default first key whose item table is `table` (per-file key 1 byte).
std::vector<std::uint8_t> DescribeWith(const std::string& table) {
    const std::uint8_t key = 0x5A;
    // The first byte is the key's length, the next the key itself XORed with the default first
    // key, and after them comes the table XORed with the key. XOR undoes itself: `{` (0x7B) is
    // stored as 0x21, and 0x21 with 0x5A gives 0x7B again.
    std::vector<std::uint8_t> bytes{
        1, static_cast<std::uint8_t>(key ^ Corvane::Core::ContentSettings::kDefaultFirstKey[0])};
    for (char c : table)
        bytes.push_back(static_cast<std::uint8_t>(c) ^ key);
    return bytes;
}

// Overwrites the describe file of an installed build with tables that are wrong in one way each,
// then builds an update on it. The error must name that describe file, and no output folder may
// appear.
TEST_F(PackTest, AnUpdateOnAnInstalledDescribeTableOfTheWrongShapeNamesTheFile) {
    MakeProject(tmp.Path() / "game");
    PackInto(tmp.Path() / "game", tmp.Path() / "v1");
    const fs::path describe = tmp.Path() / "v1/data.bin.des";
    // The unfinished table is 11 characters long, so its error is placed at column 12, just past
    // the end. The last table opens 100,000 brackets and must be stopped by the depth limit before
    // its missing ends matter.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"items": [5]})", "item 0 must be an object"},
        {R"({"items": [{"key": 1, "off": 0, "len": 0}]})", "item 0 must be an object"},
        {R"({"items": [{"key": "a", "off": "0", "len": 0}]})", "item 0"},
        {R"({"items": [{"key": "a", "off": 0, "len": -1}]})", "item 0"},
        {R"({"items": {}})", "has no \"items\" array"},
        {R"({"items": [)", "line 1, column 12"},
        {"{\"items\": " + std::string(100'000, '[') + "}", "nesting deeper than"},
    };
    // The version is raised and the text changed once for all cases, so the update itself is in
    // order and the installed table is what fails.
    MakeProject(tmp.Path() / "game", "1.0.1", "changed");
    for (const auto& [table, message] : cases) {
        // Cuts the trace to 40 characters, since one of the tables is 100,000 characters long.
        SCOPED_TRACE(table.substr(0, 40));
        Put(describe, DescribeWith(table));
        try {
            PackInto(tmp.Path() / "game", tmp.Path() / "v2", tmp.Path() / "v1");
            ADD_FAILURE() << "packed";
        } catch (const Pack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(describe.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(tmp.Path() / "v2"));
    }
}

// JSON nested far deeper than any reader allows fails the build with the file and the place of
// the bracket that goes too deep, whichever stage of the build reads it.
TEST_F(PackTest, DeeplyNestedJsonFailsTheBuildWithItsFileLineAndColumn) {
    // Opening and closing brackets balance, so the text is valid JSON whose only flaw is its
    // depth.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The bracket that opens level 513: on the second line, after the opening text.
    auto nested = [&](const std::string& before) { return before + "\n  \"x\": " + deep + "}"; };
    // A binary model whose JSON chunk holds the nesting in its "extras".
    auto glb = [&] {
        // `nested` closes one brace, that of "extras". The one added here closes the outer object.
        std::string json = nested(R"({"asset": {"version": "2.0"}, "extras": {"a": 1,)") + "}";
        // Chunks of a binary glTF file must end on a multiple of four bytes, and a JSON chunk is
        // filled up with spaces, which JSON ignores.
        while (json.size() % 4)
            json += ' ';
        std::string out = "glTF";
        // Appends a number lowest byte first, the byte order of binary glTF.
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<char>(v >> (8 * i)));
        };
        u32(2);
        // The total length counts the 12 bytes of the file header, the 8 bytes of the chunk header
        // and the padded JSON.
        u32(static_cast<std::uint32_t>(12 + 8 + json.size()));
        u32(static_cast<std::uint32_t>(json.size()));
        out += "JSON" + json;
        return out;
    };
    struct Case {
        const char* file;
        std::string text;
        // Used unless a case gives its own. A null pointer means that the damaged file is the
        // project file itself, which is then written beside the content folder and not into it.
        const char* project = R"({"version": "1.0.0"})";
        // The second line begins with 7 characters, so its first bracket is in column 8. One brace
        // is already open, which makes that bracket level 2, and level 513 is the 512th bracket: 7
        // + 512 = 519. In the models "extras" opens a second level, so the limit is reached one
        // column earlier, at 518.
        const char* place = "line 2, column 519";
    };
    // One file for each kind of JSON the build reads. `Nav.scene` is also listed under
    // "navigation" in its project, so it may be read there, and the message must be the same.
    const Case cases[] = {
        {"Prefabs/D.prefab", nested("{")},
        {"Scenes/D.scene", nested(R"({"objects": [],)")},
        {"Materials/D.mat", nested("{")},
        {"Meshes/D.mesh", nested("{")},
        {"Anim/D.controller", nested("{")},
        {"Configs/d.table.json", nested(R"({"columns": [1], "rows": [],)")},
        {"Atlas/icon/item/d.skeleton.json", nested("{")},
        {"Models/d.gltf", nested(R"({"asset": {"version": "2.0"}, "extras": {"a": 1,)") + "}",
         R"({"version": "1.0.0"})", "line 2, column 518"},
        {"Models/d.glb", glb(), R"({"version": "1.0.0"})", "line 2, column 518"},
        {"Scenes/Nav.scene", nested(R"({"objects": [],)"),
         R"({"version": "1.0.0", "navigation": [{"scene": "Scenes/Nav.scene"}]})"},
        {"project.json", nested(R"({"version": "1.0.0",)"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            Testing::PackProject([&](const fs::path& p) {
                // Made in each case, so that the one which writes only a project file does not
                // fail for lack of a content folder.
                fs::create_directories(p / "content");
                if (c.project) {
                    Put(p / "project.json", c.project);
                    Put(p / "content" / c.file, c.text);
                } else {
                    Put(p / c.file, c.text);
                }
            });
            ADD_FAILURE() << "packed";
        } catch (const Pack::PackError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(std::string(c.file) + ": " + c.place +
                                ": nesting deeper than 512 levels"),
                      std::string::npos)
                << what;
        }
    }
}

// A spoiler that replaces the project file.
std::function<void(const fs::path&)> WithProject(std::string text) {
    // The text is captured by value because the returned function is called after this one has
    // ended.
    return [text](const fs::path& p) { Put(p / "project.json", text); };
}

// Spoils a sound project in one way per case and checks two things: the message holds the expected
// words, and the output folder keeps what was in it and gains no version file.
TEST_F(PackTest, BadProjectsFailClearlyAndWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        const char* message;
    } cases[] = {
        {"no project file", [](const fs::path& p) { fs::remove(p / "project.json"); },
         "project.json"},
        {"bad JSON", [](const fs::path& p) { Put(p / "project.json", "{\"version\": "); },
         "project.json: line 1, column 13: parse error"},
        {"no version", [](const fs::path& p) { Put(p / "project.json", "{}"); }, "\"version\""},
        {"bad first key",
         [](const fs::path& p) { Put(p / "project.json", R"({"version":"1","firstKey":"abc"})"); },
         "firstKey"},
        {"unsafe data file", WithProject(R"({"version":"1","dataFiles":[{"name":"../x.bin"}]})"),
         "\"../x.bin\" holds a folder separator"},
        {"data file in a folder",
         WithProject(R"({"version":"1","dataFiles":[{"name":"a/b.bin"}]})"),
         "\"a/b.bin\" holds a folder separator"},
        {"data file named as the version file",
         WithProject(R"({"version":"1","dataFiles":[{"name":"update.txt"}]})"),
         "\"update.txt\" is the name of one of the content folder's own files"},
        {"data file with a bidirectional control",
         WithProject("{\"version\":\"1\",\"dataFiles\":[{\"name\":\"x\u202Enib.des\"}]}"),
         "bidirectional"},
        {"empty version piece", WithProject(R"({"version":"1..0.-3"})"), "\"version\" \"1..0.-3\""},
        {"huge version", WithProject(R"({"version":"1.)" + std::string(400, '7') + R"("})"),
         "must be a dotted version"},
        {"version past 32 bits", WithProject(R"({"version":"5.0.0.0"})"), "must be a dotted"},
        {"absolute scripts folder", WithProject(R"({"version":"1","scriptsRoot":"/tmp"})"),
         "\"scriptsRoot\" must name a folder inside the project"},
        {"content folder outside",
         WithProject(R"({"version":"1","contentRoot":"content/../../elsewhere"})"),
         "\"contentRoot\" must name a folder inside the project"},
        {"missing content folder", [](const fs::path& p) { fs::remove_all(p / "content"); },
         "content folder"},
        {"bad image", [](const fs::path& p) { Put(p / "content/Arts/broken.png", "not a png"); },
         "Arts/broken.png"},
        {"bad audio", [](const fs::path& p) { Put(p / "content/Audios/a.wav", "noise"); },
         "Audios/a.wav"},
        {"folder name clash",
         [](const fs::path& p) { Put(p / "content/Configs/text_v2/x.txt", "x"); }, "name clash"},
        {"sprite name clash",
         [](const fs::path& p) { Put(p / "content/Atlas/icon/item/bow.jpg", Png(2, 2, 1)); },
         "name clash"},
        {"atlas image at the top",
         [](const fs::path& p) { Put(p / "content/Atlas/lonely.png", Png(2, 2, 1)); }, "subfolder"},
        {"own menu", [](const fs::path& p) { Put(p / "content/Atlas/menu.txt", "*x"); },
         "Atlas/menu.txt"},
        {"missing reference",
         [](const fs::path& p) {
             Put(p / "content/Prefabs/B.prefab",
                 R"({"components":[{"type":"Badge","fields":{"icon":{"asset":"Arts/none.png"}}}]})");
         },
         "Arts/none.png"},
        {"bad template",
         [](const fs::path& p) { Put(p / "content/Prefabs/C.prefab", R"({"children": 5})"); },
         "Prefabs/C.prefab"},
        {"skeleton region without an image",
         [](const fs::path& p) {
             // The region "axe" has no image beside this file, where the atlas holds only sword,
             // shield and bow.
             Put(p / "content/Atlas/icon/item/arm.skeleton.json",
                 R"({"bones":[{"name":"r"}],"slots":[{"name":"s","bone":"r","attachment":"a"}],
                     "attachments":{"s":{"a":{"region":"axe"}}}})");
         },
         "no image Atlas/icon/item/axe.png"},
        {"malformed skeleton",
         [](const fs::path& p) {
             Put(p / "content/Atlas/icon/item/arm.skeleton.json", R"({"bones": []})");
         },
         "Atlas/icon/item/arm.skeleton.json: skeleton data: top: \"bones\" needs"},
        {"image too large for a page",
         [](const fs::path& p) { Put(p / "content/Atlas/big/huge.png", Png(70, 10, 1)); },
         "atlasPageSize"},
    };
    Engine::LogCapture quiet;
    for (const auto& c : cases) {
        // Each case has its own folder, so a spoiled project cannot affect the next one.
        TempFolder dir;
        MakeProject(dir.Path() / "game");
        c.spoil(dir.Path() / "game");
        // A file that was in the output folder before the build and must be there unchanged after
        // it has failed.
        Put(dir.Path() / "out/keep.txt", "mine");
        try {
            PackInto(dir.Path() / "game", dir.Path() / "out");
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Pack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(Read(dir.Path() / "out/keep.txt"), "mine") << c.what;
        EXPECT_FALSE(fs::exists(dir.Path() / "out/update.txt")) << c.what;
    }
    EXPECT_THROW(PackInto(tmp.Path() / "nowhere", tmp.Path() / "out"), Pack::PackError);
    MakeProject(tmp.Path() / "game");
    // An output folder inside the content folder is refused, as the build's results would lie
    // among the files it reads.
    EXPECT_THROW(PackInto(tmp.Path() / "game", tmp.Path() / "game/content/out"), Pack::PackError);
}

// Replaces the step that turns the scripts folder into an assembly and asks for a version file in
// base64, then loads the assembly back through the loader.
TEST_F(PackTest, ScriptStageAndBase64VersionFile) {
    MakeProject(tmp.Path() / "game");
    Pack::PackOptions o;
    o.project = tmp.Path() / "game";
    o.out = tmp.Path() / "out";
    o.base64VersionFile = true;
    fs::path seen;
    // Receives the scripts folder and returns the assembly's bytes. The three letters stand in for
    // a real assembly and are looked for again after loading.
    o.scriptAssemblyWriter = [&](const fs::path& scripts) {
        seen = scripts;
        return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'L', 'U', 'A'});
    };
    auto summary = Pack::RunPack(o);
    EXPECT_FALSE(summary.scriptsSkipped);
    EXPECT_EQ(seen, tmp.Path() / "game/scripts");
    std::string record = Read(tmp.Path() / "out/update.txt");
    // Base64 has no brace among its digits, so finding none means the record was not written as
    // plain JSON.
    EXPECT_EQ(record.find('{'), std::string::npos);

    auto* loader = StartLoader({(tmp.Path() / "out/data.bin").string()}, tmp.Path() / "out");
    auto script = loader->Load(Pack::DerivedBundleName("Configs/script/OstelProject.dll.bytes"));
    ASSERT_TRUE(script);
    EXPECT_EQ(
        script->LoadAsset<Engine::TextAsset>("Assets/App/Configs/script/OstelProject.dll.bytes")
            ->text(),
        "LUA");
}

// Each piece is added to a thousand times the value so far: 1.2.3 becomes (1 * 1000 + 2) * 1000 +
// 3 = 1002003. Thus 1.10 is above 1.2, which a comparison as text would get wrong.
TEST(VersionToInt, FoldsDottedPieces) {
    EXPECT_EQ(Pack::VersionToInt("1.2"), 1002);
    EXPECT_EQ(Pack::VersionToInt("1.10"), 1010);
    // A piece that is not a number is left out, not counted as zero: zero in its place would give
    // 1000003.
    EXPECT_EQ(Pack::VersionToInt("1.x.3"), 1003);
    EXPECT_EQ(Pack::VersionToInt("1.2.3"), 1002003);
    EXPECT_EQ(Pack::VersionToInt(""), 0);
}

}  // namespace

// Writes two modules and a text file, packs the folder and reads the assembly back. Only the
// `.lua` files may be in it.
TEST(PackScripts, LuaModulesBecomeOneAssemblyNamedByPath) {
    TempFolder tmp;
    fs::create_directories(tmp.Path() / "scripts/ui");
    std::ofstream(tmp.Path() / "scripts/Game.lua")
        << "return { [\"P.Game\"] = { Awake = function() end } }";
    std::ofstream(tmp.Path() / "scripts/ui/Main.lua") << "return {}";
    std::ofstream(tmp.Path() / "scripts/notes.txt") << "not a module";
    auto bytes = Pack::WriteLuaModules(tmp.Path() / "scripts");
    ASSERT_TRUE(bytes);
    auto modules = Script::ReadAssembly(*bytes);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].name, "Game");
    // The name is the path below the scripts folder without its extension, with a dot for each
    // folder separator.
    EXPECT_EQ(modules[1].name, "ui.Main");
    fs::create_directories(tmp.Path() / "empty");
    // A folder without modules gives no assembly at all, which a caller can tell from an assembly
    // with nothing in it.
    EXPECT_FALSE(Pack::WriteLuaModules(tmp.Path() / "empty"));
}

// The project has no key at first. The build makes one in the project's own folder, signs the
// assembly with it and publishes the public half in `host.json`.
TEST_F(PackTest, ScriptAssemblyIsSignedWithTheProjectKey) {
    MakeProject(tmp.Path() / "game");
    PackInto(tmp.Path() / "game", tmp.Path() / "out");
    const fs::path keyFile = tmp.Path() / "game/.keys/scripts.pem";
    ASSERT_TRUE(fs::exists(keyFile));
    auto host = nlohmann::json::parse(Read(tmp.Path() / "out/host.json"));
    std::string publicKey = host["scriptPublicKey"];
    // The published key must belong to the stored private key, or signatures made with the one
    // would not pass with the other.
    EXPECT_EQ(publicKey, Corvane::Utils::Signature::PublicKeyOf(Read(keyFile)));

    auto* loader = StartLoader({(tmp.Path() / "out/data.bin").string()}, tmp.Path() / "out");
    auto bundle = loader->Load(Pack::DerivedBundleName("Configs/script/OstelProject.dll.bytes"));
    ASSERT_TRUE(bundle);
    auto assembly =
        bundle->LoadAsset<Engine::TextAsset>("Assets/App/Configs/script/OstelProject.dll.bytes");
    auto signature =
        bundle->LoadAsset<Engine::TextAsset>("Assets/App/Configs/script/OstelProject.dll.sig");
    ASSERT_TRUE(assembly);
    ASSERT_TRUE(signature);
    // Checked as a host would do it: with the published key, over the bytes as they were loaded
    // from the bundle.
    EXPECT_TRUE(Corvane::Utils::Signature::Verify(publicKey, assembly->bytes(), signature->text()));

    // A second build keeps the key; the private key never reaches the output.
    PackInto(tmp.Path() / "game", tmp.Path() / "out2");
    EXPECT_EQ(nlohmann::json::parse(Read(tmp.Path() / "out2/host.json"))["scriptPublicKey"],
              publicKey);
    // Looks through every regular file of the output, in subfolders too. The searched words are
    // part of the header line of a private key in PEM form.
    for (auto& entry : fs::recursive_directory_iterator(tmp.Path() / "out")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(Read(entry.path()).find("PRIVATE KEY"), std::string::npos) << entry.path();
        }
    }
}

// Packs the project "game" into "out" and loads the binary table "Configs/items.bytes"; the
// table's source is packed in no form of its own.
Engine::Ref<Engine::TextAsset> PackTest::PackedTable() {
    PackInto(tmp.Path() / "game", tmp.Path() / "out");
    auto* loader = StartLoader({(tmp.Path() / "out/data.bin").string()}, tmp.Path() / "out");
    auto bundle = loader->Load(Pack::DerivedBundleName("Configs/items.bytes"));
    // An empty reference tells the calling test that there was no bundle, and its assertion then
    // ends the test.
    if (!bundle) return {};
    for (const char* source : {"Configs/items.table.json", "Configs/items.table.csv"})
        EXPECT_FALSE(bundle->LoadAsset<Engine::TextAsset>(std::string("Assets/App/") + source));
    return bundle->LoadAsset<Engine::TextAsset>("Assets/App/Configs/items.bytes");
}

// Compares the packed table byte for byte with one written directly by `DatabaseWriter`, then
// checks that a cell of the wrong type stops the build.
TEST_F(PackTest, JsonTablesBecomeBinaryTables) {
    MakeProject(tmp.Path() / "game");
    // The first row gives its number and list as JSON values, the second as text ("2" and "[]").
    // Both forms must come out alike.
    std::ofstream(tmp.Path() / "game/content/Configs/items.table.json")
        << R"({"columns": [3, 5, 31], "rows": [[1, "Sword", [2, 3]], ["2", "Shield", "[]"]]})";
    auto table = PackedTable();
    ASSERT_TRUE(table);
    Corvane::External::DatabaseWriter expected({3, 5, 31});
    expected.AddRow({Corvane::External::DatabaseWriter::ParseCell(3, "1"),
                     Corvane::External::DatabaseWriter::ParseCell(5, "Sword"),
                     Corvane::External::DatabaseWriter::ParseCell(31, "[2,3]")});
    expected.AddRow({Corvane::External::DatabaseWriter::ParseCell(3, "2"),
                     Corvane::External::DatabaseWriter::ParseCell(5, "Shield"),
                     Corvane::External::DatabaseWriter::ParseCell(31, "[]")});
    EXPECT_EQ(table->bytes(), expected.ToBytes());

    // Replaces the good table, so the next build finds a text cell in a number column.
    std::ofstream(tmp.Path() / "game/content/Configs/items.table.json")
        << R"({"columns": [3], "rows": [["not a number"]]})";
    EXPECT_THROW(PackInto(tmp.Path() / "game", tmp.Path() / "bad"), Pack::PackError);
    EXPECT_FALSE(fs::exists(tmp.Path() / "bad/data.bin"));
}

// Covers the forms a CSV cell may take, then a series of broken tables with the messages they must
// give.
TEST_F(PackTest, CsvTablesBecomeTheSameBinaryTables) {
    MakeProject(tmp.Path() / "game");
    // Lines end in CR LF. Commas inside quotes belong to the cell, a list without a comma needs no
    // quotes, and the second row leaves both list cells empty.
    std::ofstream(tmp.Path() / "game/content/Configs/items.table.csv")
        << "3,5,31,32\r\n1,\"Sword, long\",\"[2, 3]\",[[1]]\r\n2,Shield,,\r\n";
    auto table = PackedTable();
    ASSERT_TRUE(table);
    using Corvane::External::DatabaseWriter;
    DatabaseWriter expected({3, 5, 31, 32});
    // The values are given with their types and not parsed from text, so this expectation does not
    // rest on the parser under test. Empty cells are expected as empty lists.
    expected.AddRow({std::int32_t{1}, std::string("Sword, long"), std::vector<std::int32_t>{2, 3},
                     std::vector<std::vector<std::int32_t>>{{1}}});
    expected.AddRow({std::int32_t{2}, std::string("Shield"), std::vector<std::int32_t>{},
                     std::vector<std::vector<std::int32_t>>{}});
    EXPECT_EQ(table->bytes(), expected.ToBytes());

    // A bad table stops the build with a message naming the file and the place, and writes nothing.
    const std::pair<const char*, const char*> bad[] = {
        {"3,5\n1\n", "Configs/items.table.csv: row 1 has 1 cells, the table has 2 columns"},
        {"3\nten\n", "Configs/items.table.csv: row 1, column 1: "},
        {"x\n", "Configs/items.table.csv: \"x\" in the first record is not a column type code"},
        {"3\n\"1\n", "Configs/items.table.csv: line 2: a quoted field that never ends"},
    };
    for (const auto& [text, message] : bad) {
        std::ofstream(tmp.Path() / "game/content/Configs/items.table.csv") << text;
        try {
            PackInto(tmp.Path() / "game", tmp.Path() / "bad");
            ADD_FAILURE() << "packed " << text;
        } catch (const Pack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(tmp.Path() / "bad/data.bin"));
    }
}

// Packs a skeleton file next to two atlas images and follows its attachments from the packed text
// to the sprites they show.
TEST_F(PackTest, SkeletonDataPointsItsRegionsAtTheAtlasBesideIt) {
    const fs::path p = tmp.Path() / "game";
    Put(p / "project.json", R"({"version": "1.0.0"})");
    Put(p / "content/Atlas/hero/arm.png", Png(30, 10, 50));
    Put(p / "content/Atlas/hero/body.png", Png(20, 40, 60));
    // The body's attachment names no region and is drawn with the image of its own name. The arm's
    // is called "upper" and names the region "arm", so the two names differ.
    Put(p / "content/Atlas/hero/hero.skeleton.json", R"({
        "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 30}],
        "slots": [{"name": "body", "bone": "root", "attachment": "body"},
                  {"name": "arm", "bone": "arm", "attachment": "upper"}],
        "attachments": {"body": {"body": {"width": 20, "height": 40}},
                        "arm": {"upper": {"region": "arm", "width": 30, "height": 10}}}})");
    PackInto(p, tmp.Path() / "out");
    auto* loader = StartLoader({(tmp.Path() / "out/data.bin").string()}, tmp.Path() / "out");

    // The skeleton's bundle depends on the atlas page, which loads first.
    auto bundle = loader->Load(Pack::DerivedBundleName("Atlas/hero/hero.skeleton.json"));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(loader->GetDependencies("app/atlas/hero"),
              (std::vector<std::string>{"app/atlas/hero$0"}));
    auto text = bundle->LoadAsset<Engine::TextAsset>("Assets/App/Atlas/hero/hero.skeleton.json");
    ASSERT_TRUE(text);
    // The build has replaced the region's name by a reference to the atlas page and the sprite on
    // it, which is what makes the bundle depend on that page.
    EXPECT_NE(
        text->text().find(R"({"asset":"Assets/App/Atlas/hero$0.spriteatlas","sprite":"arm"})"),
        std::string::npos);
    auto data = Skeleton::SkeletonAnimation::DataOf(*text);
    // The first index follows the order of the slots, body and then arm, and the second that of
    // the slot's attachments.
    ASSERT_TRUE(data->attachments[0][0].sprite);
    EXPECT_EQ(data->attachments[0][0].sprite->name(), "body");
    ASSERT_TRUE(data->attachments[1][0].sprite);
    // The arm's image is 30 wide and the body's 20, so the width shows that the region was used
    // and not the attachment's name.
    EXPECT_EQ(data->attachments[1][0].sprite->rect().width, 30);
}

namespace {

// Resident memory of this process now and at its peak so far, in bytes.
std::uint64_t ResidentBytes() {
    // Linux lists the memory figures of the running process in this file, one to a line.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is 6 characters long. `stoull` skips the blanks after it and stops at the
        // unit, and the kibibytes are turned into bytes.
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    // Without a figure the start counts as zero. The growth computed from it then takes in the
    // whole peak, so the test becomes stricter and not looser.
    return 0;
}

std::uint64_t PeakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives this value in kibibytes. It is the highest use since the process began and does
    // not go down again.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Pseudo-random bytes of one content file, made and written a block at a time.
void PutLarge(const fs::path& path, std::size_t size, std::uint32_t seed) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint32_t> block(1 << 18);  // 1 MiB
    // Advances by the bytes of one block, and the write below is cut to what remains, so a size
    // that is no multiple of 1 MiB still comes out exact.
    for (std::size_t done = 0; done < size; done += block.size() * 4) {
        for (auto& w : block) {
            // Unsigned arithmetic wraps at 32 bits by definition. The seed runs on from block to
            // block, so the blocks differ, while the same starting seed gives the same file again.
            seed = seed * 1664525u + 1013904223u;
            w = seed;
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(size - done, block.size() * 4)));
    }
}

// The size of each generated file, 8 MiB. Together with the goal below it sets the limit for a
// full build at 72 MiB.
constexpr std::size_t kLargeAsset = 8u << 20;
constexpr std::uint64_t kMemoryGoal = 64u << 20;

}  // namespace

// 96 MiB of content in two bundles, more than the build may hold: it packs within the memory
// goal of 64 MiB plus its largest asset (and builds an update of it within that plus the
// window of its patch), and the content arrives whole.
TEST_F(PackTest, ContentLargerThanTheMemoryGoalPacksWithinIt) {
    const fs::path game = tmp.Path() / "game";
    Put(game / "project.json", R"({"identifier": "big", "version": "1.0.0"})");
    // Six files in each of two folders, 12 times 8 MiB. The seeds 0 to 5 and 100 to 105 do not
    // meet, so each file has a starting point of its own.
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i) + ".bytes";
        PutLarge(game / "content/Media" / ("m" + n), kLargeAsset, i);
        PutLarge(game / "content/Levels" / ("l" + n), kLargeAsset, 100 + i);
    }
    const std::uint64_t before = ResidentBytes();
    auto summary = PackInto(game, tmp.Path() / "v1");
    // The output must be larger than the 96 MiB put in, which rules out that the memory was saved
    // by packing less.
    EXPECT_GT(summary.bytes, 12 * kLargeAsset);
    // The start is capped at the peak because the two figures come from different sources. Were
    // the start slightly higher, the unsigned subtraction would wrap to a huge number.
    const std::uint64_t grownFull = PeakResidentBytes() - std::min(before, PeakResidentBytes());
    // One file gets other bytes of the same size, so the update has a single bundle to write.
    PutLarge(game / "content/Levels/l5.bytes", kLargeAsset, 999);
    Put(game / "project.json", R"({"identifier": "big", "version": "1.0.1"})");
    auto update = PackInto(game, tmp.Path() / "v2", tmp.Path() / "v1");
    EXPECT_EQ(update.bundles, 1);  // app/levels only
    // As the peak does not fall, this figure covers the full build and the update together.
    const std::uint64_t grown = PeakResidentBytes() - std::min(before, PeakResidentBytes());
#if defined(__SANITIZE_ADDRESS__)
    // the sanitizer's own memory makes the figures meaningless there
    (void)grown;
    (void)grownFull;
#else
    EXPECT_LT(grownFull, kMemoryGoal + kLargeAsset)
        << "peak growth " << (grownFull >> 20) << " MiB";
    // The update's patch reads the installed data file and the new one as its window (mapped,
    // not copied); that comes on top of the goal.
    const std::uint64_t window =
        fs::file_size(tmp.Path() / "v1/data.bin") + fs::file_size(tmp.Path() / "v2/data-1.0.1.bin");
    EXPECT_LT(grown, kMemoryGoal + kLargeAsset + window)
        << "peak growth " << (grown >> 20) << " MiB";
#endif

    auto* loader = StartLoader(
        {(tmp.Path() / "v1/data.bin").string(), (tmp.Path() / "v2/data-1.0.1.bin").string()},
        tmp.Path());
    // Loads one asset and compares it with its source file. An assertion that fails in here leaves
    // only the lambda, so the other call still runs.
    auto check = [&](const std::string& bundle, const std::string& path, const fs::path& source) {
        auto asset = loader->Load(bundle)->LoadAsset<Engine::TextAsset>(path);
        ASSERT_TRUE(asset) << path;
        const std::string want = Read(source);
        // Sizes are compared first, so `memcmp` does not read past the shorter one. The plain
        // truth check also keeps a failure from printing 8 MiB of data.
        EXPECT_TRUE(asset->bytes().size() == want.size() &&
                    std::memcmp(asset->bytes().data(), want.data(), want.size()) == 0)
            << path;
    };
    check("app/media", "Assets/App/Media/m3.bytes", game / "content/Media/m3.bytes");
    // The source file now holds the new bytes, so a match means that the update's bundle replaced
    // the installed one.
    check("app/levels", "Assets/App/Levels/l5.bytes", game / "content/Levels/l5.bytes");
}

// A content file that changes between the scan and the packing stops the build with a clear
// error; the output folder keeps what it had.
TEST_F(PackTest, AFileChangedWhilePackingStopsTheBuildAndKeepsTheOutput) {
    MakeProject(tmp.Path() / "game");
    // A first build that succeeds, to have an output which the failed build must leave alone.
    PackInto(tmp.Path() / "game", tmp.Path() / "out");
    const std::string before = Read(tmp.Path() / "out/data.bin");
    // This edit comes before the second build, so its scan sees it. The one made in the progress
    // callback comes later, and it is the one that must stop the build.
    Put(tmp.Path() / "game/content/Configs/hello.txt", "hello, changed");
    Pack::PackOptions o;
    o.project = tmp.Path() / "game";
    o.out = tmp.Path() / "out";
    // The callback runs during packing. At a count of 1 it rewrites the text with one of another
    // length, so the file no longer matches what the scan found.
    o.progress = [&](const Pack::Progress& p) {
        if (p.done == 1) Put(tmp.Path() / "game/content/Configs/hello.txt", "grown after the scan");
    };
    try {
        Pack::RunPack(o);
        ADD_FAILURE() << "the build went on";
    } catch (const Pack::PackError& e) {
        EXPECT_NE(std::string(e.what()).find("hello.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Read(tmp.Path() / "out/data.bin"), before);
    // A failed build must not leave temporary files beside the old output either.
    for (const auto& entry : fs::directory_iterator(tmp.Path() / "out"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
}

namespace {

// A sound whose chunk claims more bytes than the file holds, or an image whose PNG checksum
// fails, stops the build with the file and what is wrong, where the host would refuse it later.
TEST_F(PackTest, DamagedSoundsAndImagesStopTheBuildWithTheFileNamed) {
    // Four samples, one channel, 8000 per second: a small valid sound, damaged only in the next
    // step.
    auto wav = Corvane::Testing::Wav16({0, 1, 2, 3}, 1, 8000);
    // Bytes 40 to 43 of this 44-byte header hold the length of the sound data. All bits set makes
    // it 4294967295, far more than the file has.
    for (int i = 0; i < 4; ++i)
        wav[40 + i] = 0xff;  // the data chunk claims 4 GiB
    auto png = Png(4, 4, 9);
    // The width follows 8 bytes of signature, 4 of length and 4 of tag, so it fills bytes 16 to
    // 19, highest first. Flipping the lowest bit of byte 19 makes a width of 4 into 5.
    png[19] ^= 1;  // one bit of the width: the IHDR chunk's CRC no longer matches
    struct Case {
        const char* file;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // The same damaged image is tried as a loose file and as part of an atlas, and both must give
    // the same reason.
    const Case cases[] = {
        {"content/Sounds/hit.wav", wav, "chunk \"data\" claims 4294967295 bytes"},
        {"content/Arts/bad.png", png, "chunk IHDR: bad CRC"},
        {"content/Atlas/icon/bad.png", png, "chunk IHDR: bad CRC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path game = tmp.Path() / "game";
        // The folder is reused, so the previous case's damaged file has to go before the next is
        // written.
        fs::remove_all(game);
        Put(game / "project.json", R"({"version": "1.0.0"})");
        Put(game / c.file, c.bytes);
        try {
            PackInto(game, tmp.Path() / "out");
            ADD_FAILURE() << "packed";
        } catch (const Pack::PackError& e) {
            // Dropping 8 characters removes "content/", because the message names the file
            // relative to the content folder.
            EXPECT_NE(std::string(e.what()).find(std::string(c.file).substr(8)), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // The cases share one output folder, and none of them may create it.
        EXPECT_FALSE(fs::exists(tmp.Path() / "out"));
    }
}

}  // namespace
