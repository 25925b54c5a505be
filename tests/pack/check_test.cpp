// The build's checks: faults that the build can go on past are gathered and named together,
// each with its file and place; a check writes nothing; a project that was packed and then
// changed is checked again as it now stands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/pack/pack.h"
#include "foundation/temp_folder.h"
#include "platform/engine/assets/component_registry.h"

using namespace Corvane;
namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

constexpr const char* kGoodScript = "local Game = {}\nfunction Game.Awake() end\nreturn Game\n";

// A small sound project: a script, a template whose references resolve, a scene, a UI package
// and a plain JSON file (the game's own to read: not checked).
void WriteProject(const fs::path& p) {
    Put(p / "project.json", R"({"version": "1.0.0"})");
    Put(p / "scripts/Game.lua", kGoodScript);
    Put(p / "scripts/ui/Menu.lua", "return {}\n");
    Put(p / "content/Configs/a.txt", "text");
    Put(p / "content/Configs/lang.json", "{\"hello\": ");
    Put(p / "content/Prefabs/Hero.prefab", R"({"name": "Hero",
      "components": [{"type": "Light", "fields": {
          "a": {"ref": ""}, "b": {"ref": "Body/Arm", "component": "Transform"},
          "c": {"ref": "Body", "component": "MeshFilter"}}}],
      "children": [{"name": "Body", "components": [{"type": "MeshFilter"}],
                    "children": [{"name": "Arm"}]}]})");
    Put(p / "content/Scenes/Arena.scene", R"({"objects": [
      {"name": "Camera", "components": [{"type": "Camera"}]},
      {"name": "Rig", "children": [{"name": "Eye"}],
       "components": [{"type": "Light", "fields": {"target": {"ref": "Eye"}}}]}]})");
    Put(p / "ui/Hud/Hud.json", R"({"version": 1, "id": "hud", "items": []})");
}

Pack::PackOptions Options(const fs::path& project, const fs::path& out = {}) {
    Pack::PackOptions options;
    options.project = project;
    options.out = out;
    options.signScripts = false;
    options.installedFiles["gui/Update.json"] = R"({"items": []})";
    options.knownComponent = [](const std::string& type) {
        return Engine::ComponentRegistry::IsRegistered(type);
    };
    return options;
}

// The message of the check's failure; "" when it passes.
std::string CheckFault(const fs::path& project) {
    try {
        Pack::CheckProject(Options(project));
    } catch (const Pack::PackError& e) {
        return e.what();
    }
    return {};
}

class BuildChecks : public ::testing::Test {
protected:
    Corvane::Testing::TempFolder folder;
    fs::path project = folder.Path() / "game";
    void SetUp() override { WriteProject(project); }
};

TEST_F(BuildChecks, SoundProjectPassesAndACheckWritesNothing) {
    Pack::PackOptions options = Options(project, folder.Path() / "out");
    options.signScripts = true;
    const Pack::PackSummary s = Pack::CheckProject(options);
    EXPECT_EQ(s.version, "1.0.0");
    EXPECT_GT(s.bundles, 0);
    EXPECT_FALSE(fs::exists(folder.Path() / "out"));
    EXPECT_FALSE(fs::exists(project / ".keys"));  // no signing key made
}

// Each broken file on its own: the fault names the file and the place.
TEST_F(BuildChecks, EachFaultNamesItsFileAndPlace) {
    struct Case {
        const char* file;
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"scripts/ui/Menu.lua",
         "local t = {}\n\nlocal x = = 1\nreturn t\n",
         {"scripts/ui/Menu.lua:3:", "unexpected symbol near '='"}},
        {"scripts/Game.lua", "function Game.Awake()\n", {"scripts/Game.lua:2:", "'end' expected"}},
        {"ui/Hud/Hud.json",
         "{\"id\": \"hud\",\n \"items\": [}",
         {"ui/Hud/Hud.json: line 2, column"}},
        {"ui/Hud/Hud.json",
         R"({"version": 1, "id": "hud", "items": 3})",
         {"ui/Hud/Hud.json", "UI package 'Hud'"}},
        // The project's own copy of an installed package.
        {"gui/Update.json",
         "{\"items\": [{\"id\": \"a\"}]}",
         {"gui/Update.json", "UI package 'Update'"}},
        {"content/Prefabs/Hero.prefab",
         "{\"name\": \"Hero\",\n \"children\": [\n",
         {"Prefabs/Hero.prefab: line 3"}},
        {"content/Prefabs/Hero.prefab",
         R"({"name": "Hero", "components": [{"type": "Mover"}]})",
         {"Prefabs/Hero.prefab: object Hero: unknown component type \"Mover\""}},
        {"content/Prefabs/Hero.prefab",
         R"({"name": "Hero", "children": [{"name": "Body", "components": [{"type": "Light",
             "fields": {"t": [{"ref": "Body/Leg"}]}}]}]})",
         {"Prefabs/Hero.prefab: object Hero/Body, component Light: the reference \"Body/Leg\" "
          "names no object below Hero"}},
        {"content/Prefabs/Hero.prefab",
         R"({"name": "Hero", "components": [{"type": "Light",
             "fields": {"t": {"ref": "Body", "component": "Camera"}}}],
             "children": [{"name": "Body"}]})",
         {"the reference \"Body\" names the component Camera, which that object does not have"}},
        // Each top object of a scene is built on its own: another top object is out of reach.
        {"content/Scenes/Arena.scene",
         R"({"objects": [{"name": "A"}, {"name": "B", "components": [{"type": "Light",
             "fields": {"t": {"ref": "A"}}}]}]})",
         {"Scenes/Arena.scene: object B, component Light: the reference \"A\" names no object"}},
        {"content/Prefabs/Hero.prefab",
         R"({"name": "Hero", "components": [{"type": "SpriteRenderer",
             "fields": {"sprite": {"asset": "Arts/missing.png"}}}]})",
         {"Prefabs/Hero.prefab references Arts/missing.png, which is not in the project"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text);
        fs::remove_all(project);
        WriteProject(project);
        Put(project / c.file, c.text);
        const std::string fault = CheckFault(project);
        EXPECT_NE(fault.find("1 fault in the project"), std::string::npos) << fault;
        for (const std::string& part : c.expected)
            EXPECT_NE(fault.find(part), std::string::npos) << fault;
    }
}

// Without a component check (a library caller that has none), types are not judged.
TEST_F(BuildChecks, ComponentTypesAreJudgedOnlyWithARegistry) {
    Put(project / "content/Prefabs/Hero.prefab",
        R"({"name": "Hero", "components": [{"type": "Mover"}]})");
    Pack::PackOptions options = Options(project);
    options.knownComponent = nullptr;
    EXPECT_NO_THROW(Pack::CheckProject(options));
}

// One build names every fault, and a pack with faults writes nothing.
TEST_F(BuildChecks, AllFaultsAreNamedTogetherAndNothingIsWritten) {
    Put(project / "scripts/Game.lua", "return {\n");
    Put(project / "scripts/ui/Menu.lua", "x = )\n");
    Put(project / "content/Prefabs/Hero.prefab",
        R"({"name": "Hero", "components": [{"type": "Mover"}, {"type": "Light",
            "fields": {"a": {"asset": "Nowhere.png"}, "b": {"ref": "Gone"}}}]})");
    Put(project / "ui/Hud/Hud.json", "[1,");
    const fs::path out = folder.Path() / "out";
    try {
        Pack::RunPack(Options(project, out));
        FAIL() << "the build passed";
    } catch (const Pack::PackError& e) {
        const std::string fault = e.what();
        EXPECT_NE(fault.find("6 faults in the project"), std::string::npos) << fault;
        for (const char* part : {"scripts/Game.lua:2:", "scripts/ui/Menu.lua:1:", "\"Mover\"",
                                 "Nowhere.png", "\"Gone\"", "ui/Hud/Hud.json: line 1"})
            EXPECT_NE(fault.find(part), std::string::npos) << part << " in " << fault;
    }
    EXPECT_FALSE(fs::exists(out));
}

// A packed project that is then changed: a sound change passes, a broken one fails, and the
// repaired project packs again.
TEST_F(BuildChecks, PackedProjectIsCheckedAsItNowStands) {
    Pack::RunPack(Options(project, folder.Path() / "out"));
    Put(project / "scripts/Game.lua", std::string(kGoodScript) + "-- changed\n");
    EXPECT_EQ(CheckFault(project), "");
    Put(project / "scripts/Game.lua", "function (\n");
    EXPECT_NE(CheckFault(project).find("scripts/Game.lua:1:"), std::string::npos);
    Put(project / "scripts/Game.lua", kGoodScript);
    EXPECT_NO_THROW(Pack::RunPack(Options(project, folder.Path() / "out2")));
}

}  // namespace
