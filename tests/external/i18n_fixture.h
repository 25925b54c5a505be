#pragma once
// Packed localisation files and a running player with the loader facade, for the localisation
// tests. The game project below is packed once per test program; each test starts the bundle
// loader on it afresh, with a download folder of its own, and a `Loader` component on "Game".

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/external/i18n.h"
#include "corvane/loader/loader.h"
#include "corvane/pack/pack.h"
#include "foundation/temp_folder.h"
#include "pack/packed_project.h"
#include "platform/engine/engine.h"

namespace Corvane::I18NTesting {

namespace fs = std::filesystem;
using Testing::PackedContent;
using Testing::Put;
using Testing::TempFolder;

/// The main localisation file: every lookup rule has an entry here.
inline const char* kLang = R"({
  "~": {
    "hello": "Hello, {0}!",
    "pair": "{1} and {0}",
    "plain": "no {braces} replaced",
    "bad": "broken {",
    "number": 42, "flag": true, "object": {"a": 1}, "nothing": null,
    "empty": [], "bye": ["Bye", "See you", "Farewell"], "only": ["Only {0}"],
    "odd": [7, null]
  },
  "menu": {"title": "Main menu", "": "nameless entry"},
  "a": {"b/c": "deep", "b": "shallow"},
  "words": "not a section",
  "list": ["not", "a", "section"],
  "": {"x": "nameless section"}
})";

/// A second file with other texts.
inline const char* kAlt = R"({"~": {"hello": "Hi, {0}!", "greet": "{0,-4}|{1,3}|"},
  "menu": {"title": "Menu"}})";

/// The packed project: the installed content folder and its data file.
/// Packs Configs/lang.json, alt.json, empty.json (no bytes), broken.json (not JSON),
/// null.json ("null") and array.json (a top-level array) once per program.
inline const PackedContent& Content() {
    static PackedContent content = Testing::PackProject([](const fs::path& p) {
        Put(p / "project.json", R"({"version": "1.0.0"})");
        Put(p / "content/Configs/lang.json", kLang);
        Put(p / "content/Configs/alt.json", kAlt);
        Put(p / "content/Configs/empty.json", "");
        Put(p / "content/Configs/broken.json", "{\"~\": {\"hello\": ");
        Put(p / "content/Configs/null.json", "null");
        Put(p / "content/Configs/array.json", R"([{"~": {"hello": "x"}}])");
    });
    return content;
}

/// A running player, the bundle loader on the packed content, the "Game" object with a
/// `Loader`, and localisation forgotten before and after each test.
class I18NTest : public ::testing::Test {
protected:
    void SetUp() override {
        const PackedContent& content = Content();
        External::I18N::Reset();
        ASSERT_TRUE(Testing::StartLoaderOn(content, download.Path().string()));
        game = Engine::GameObject::Create("Game");
        Engine::GameObject::DontDestroyOnLoad(game);
        game->AddComponent<Loader>();
    }

    void TearDown() override {
        External::I18N::Reset();
        if (game) Engine::Object::DestroyImmediate(game.shared());
        Loader::cacheManager.Clear();
        Core::AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
        Core::AssetBundleLoader::ResetInstance();
        Core::AssetBundleLoader::IsUsing = false;
    }

    /// Steps frames until `done` holds (at most `frames` frames); whether it held.
    bool StepUntil(const std::function<bool()>& done, int frames = 120) {
        for (int i = 0; i < frames && !done(); ++i)
            player.Step(1.0f / 60);
        return done();
    }

    /// A loader with `filename` loaded.
    std::shared_ptr<External::I18NLoader> Loaded(const std::string& filename) {
        auto loader = std::make_shared<External::I18NLoader>();
        loader->LoadFile(filename);
        EXPECT_TRUE(StepUntil([&] { return loader->IsLoaded(); })) << filename;
        return loader;
    }

    TempFolder download;
    Engine::Player player;
    Engine::Ref<Engine::GameObject> game;
};

}  // namespace Corvane::I18NTesting
