#pragma once
// A packed game with UI packages that use the host's UI components, outside images, loose art,
// an icon atlas and a skeleton inside an object template; a running player with the loader
// facade on it and a script domain with every host binding.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/components.h"
#include "app/host_bindings.h"
#include "app/register.h"
#include "corvane/external/gui_extends.h"
#include "corvane/loader/loader.h"
#include "foundation/sample_media.h"
#include "pack/packed_project.h"
#include "platform/engine/engine.h"
#include "platform/script/domain.h"
#include "platform/ui/ui.h"

namespace AppTesting {

namespace fs = std::filesystem;

/// Two package lines; an image line before any package line; lines with the attributes in
/// another order or two spaces apart; a line with both kinds (a package line only); a packed
/// image of the package listed too (never consulted).
inline const char* kOutside =
    "<image id=\"early\" name=\"first.png\" path=\"/pre/\"/>\r\n"
    "<packageDescription id=\"bag01\">\r\n"
    "  <image id=\"icon1\" name=\"potion.png\" path=\"/images/\" exported=\"true\"/>\r\n"
    "  <image id=\"holdr\" name=\"Knight.png\" path=\"/Heroes/\"/>\r\n"
    "  <image id=\"img2\" name=\"potion.png\" path=\"/images/\"/>\r\n"
    "  <image name=\"swap.png\" id=\"swap\" path=\"/images/\"/>\r\n"
    "  <image id=\"wide\"  name=\"wide.png\" path=\"/images/\"/>\r\n"
    "<packageDescription id=\"shop\"><image id=\"mixed\" name=\"m.png\" path=\"/x/\"/>\n"
    "  <image id=\"b\u00e4r\u540d\" name=\"banner.png\" path=\"/shop/\"/>\n";

/// A two-bone arm whose upper bone turns 0° → 90° in "raise".
inline const char* kArmSkeleton = R"({
  "bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 100},
            {"name": "fore", "parent": "upper", "length": 60, "x": 100}],
  "slots": [{"name": "arm", "bone": "upper", "attachment": "arm"}],
  "attachments": {"arm": {"arm": {"x": 50, "width": 100, "height": 20}}},
  "animations": {
    "raise": {"bones": {"upper": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}}}
  }
})";

inline const char* kBagPackage = R"({
  "version": 1, "id": "bag01", "name": "Bag",
  "items": [
    {"id": "icon1", "name": "potion", "type": "image", "width": 100, "height": 100, "packed": false},
    {"id": "img2", "name": "frame", "type": "image", "width": 100, "height": 100},
    {"id": "holdr", "name": "KnightPic", "type": "image", "width": 50, "height": 50, "packed": false},
    {"id": "btn", "name": "Btn", "type": "component", "kind": "button", "width": 20, "height": 20},
    {"id": "hl", "name": "Holder", "type": "component", "kind": "label", "width": 200, "height": 200,
     "children": [{"type": "graph", "name": "holder", "width": 200, "height": 200},
                  {"type": "loader", "name": "icon", "width": 50, "height": 50}]},
    {"id": "st", "name": "Stepper", "type": "component", "kind": "slider", "min": 0, "max": 10,
     "children": [{"type": "component", "name": "subtract", "src": "btn"},
                  {"type": "component", "name": "add", "src": "btn", "x": 30}]},
    {"id": "st2", "name": "SubOnly", "type": "component", "kind": "slider", "min": 0, "max": 10,
     "value": 5, "children": [{"type": "component", "name": "subtract", "src": "btn"}]},
    {"id": "main", "name": "Main", "type": "component", "width": 400, "height": 300, "children": [
      {"type": "loader", "name": "packed", "url": "ui://bag01img2", "width": 100, "height": 100},
      {"type": "loader", "name": "outside", "url": "ui://bag01icon1", "width": 100, "height": 100},
      {"type": "loader", "name": "atlas", "width": 64, "height": 64, "data": "url=icon/item/sword.png"},
      {"type": "component", "name": "hero", "src": "hl",
       "data": " url = Heroes/Knight ; scale = 80 ;junk; a=b=c"},
      {"type": "component", "name": "pic", "src": "hl", "icon": "ui://bag01holdr"},
      {"type": "component", "name": "count", "src": "st"},
      {"type": "component", "name": "down", "src": "st2"}
    ]},
    {"id": "stage", "name": "Stage", "type": "component", "width": 400, "height": 300, "children": [
      {"type": "component", "name": "hero", "src": "hl", "x": 100, "y": 200,
       "data": "url=Heroes/Knight; scale=100"},
      {"type": "loader", "name": "broken", "x": 300, "y": 20, "width": 60, "height": 60,
       "data": "url=images/none.png"}
    ]},
    {"id": "bad", "name": "BadScale", "type": "component", "width": 10, "height": 10,
     "children": [{"type": "component", "name": "h", "src": "hl", "data": "scale=big"}]}
  ]
})";

/// The packed game, once per test program.
inline const Corvane::Testing::PackedContent& GuiContent() {
    using Corvane::Testing::Put;
    using Corvane::Testing::SolidPng;
    static Corvane::Testing::PackedContent content =
        Corvane::Testing::PackProject([](const fs::path& p) {
            Put(p / "project.json", R"({"version": "1.0.0"})");
            Put(p / "content/Configs/outside.txt", kOutside);
            Put(p / "content/Arts/images/potion.png", SolidPng(100, 100, 200));
            Put(p / "content/Atlas/icon/item/sword.png", SolidPng(32, 32, 90));
            Put(p / "content/Atlas/hero/arm.png", SolidPng(100, 20, 220));
            Put(p / "content/Atlas/hero/arm.skeleton.json", kArmSkeleton);
            Put(p / "content/Prefabs/Heroes/Knight.prefab", R"({"name": "Knight",
            "components": [{"type": "SkeletonAnimation",
                            "fields": {"skeletonData": {"asset": "Atlas/hero/arm.skeleton.json"}}}],
            "children": [{"name": "Body", "children": [{"name": "Arm"}]}]})");
            Put(p / "ui/Bag/Bag.json", kBagPackage);
            Put(p / "ui/Bag/frame.png", SolidPng(100, 100, 10));
        });
    return content;
}

/// A running player on the packed game, the "Game" object with the `Loader`, a domain with
/// every host binding, and the UI toolkit's extensions and packages forgotten after each test.
class GuiTest : public ::testing::Test {
protected:
    Engine::Player player;
    Engine::LogCapture log;
    Corvane::Testing::TempFolder download;
    Script::Domain domain = Script::Domain::Create();

    void SetUp() override {
        ASSERT_TRUE(Corvane::Testing::StartLoaderOn(GuiContent(), download.Path().string()));
        App::RegisterComponents();
        auto game = Engine::GameObject::Create("Game");
        Engine::GameObject::DontDestroyOnLoad(game);
        game->AddComponent<Corvane::Loader>();
        App::Register::All(domain);
        App::BindHost(domain);
    }

    void TearDown() override {
        UI::ObjectFactory::ClearExtensions();
        UI::Package::RemoveAllPackages();
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            player.Step(0.02f);
    }

    std::string Eval(const std::string& expression) {
        return domain.Run("return tostring(" + expression + ")").AsText();
    }
};

}  // namespace AppTesting
