#pragma once
// Packed content and a running player for the loader facade tests. The game project below is
// packed once per test program with the content build; each test starts the bundle loader on
// it afresh, with a download folder of its own.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/loader/loader.h"
#include "corvane/pack/pack.h"
#include "foundation/sample_media.h"
#include "foundation/temp_folder.h"
#include "pack/packed_project.h"
#include "platform/engine/engine.h"

namespace Corvane::LoaderTesting {

using Testing::PackedContent;
using Testing::Put;
using Testing::TempFolder;

namespace fs = std::filesystem;

/// A w×h PNG of one colour.
inline std::vector<std::uint8_t> Png(int w, int h, std::uint8_t r) {
    return Testing::SolidPng(w, h, r);
}

/// A mono 16-bit PCM WAV of `samples` samples at 8000 Hz.
inline std::vector<std::uint8_t> Wav(int samples) {
    std::vector<std::int16_t> pcm;
    for (int i = 0; i < samples; ++i)
        pcm.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 1000)));
    return Testing::Wav16(pcm, 1, 8000);
}

/// The UI package "Main": an image "bg" (8×4, packed as Main/bg.png) and a component.
inline const char* kMainPackage = R"({"version": 1, "id": "main", "name": "Main", "items": [
    {"id": "i0", "name": "bg", "type": "image", "width": 8, "height": 4},
    {"id": "i1", "name": "icon", "type": "image", "width": 2, "height": 2},
    {"id": "m0", "name": "Screen", "type": "component", "width": 100, "height": 50,
     "children": [{"type": "image", "name": "pic", "src": "i0", "width": 8, "height": 4}]}]})";

/// Removes every registered UI package (kept out of this header: the UI namespace clashes with
/// a type of the TLS library that the HTTP test server pulls in).
void RemoveUiPackages();

/// Packs the test project once per program:
///   Configs/hello.txt "hello", Configs/blob.bytes (0, 1, 2, 255), Arts/hero.png (5×3 sprite),
///   Atlas/icon/item/{bow,shield,sword}.png (40×40 on 64-pixel pages: $0 bow, $1 shield,
///   $2 sword), Audios/beep.wav, Prefabs/Hero.prefab (scale 2, children A at (1,2,3), B, C),
///   Prefabs/Lonely.prefab (no children), Scenes/Main.scene, the UI packages Main and Broken
///   (a malformed description), and the dependency list {app/prefabs: [app/arts],
///   app/ui/base: []}.
/// The description of the UI package Broken as packed, and the bytes (of the same length) that
/// replace it in the data file.
inline constexpr char kBrokenPackageAsBuilt[] = R"({"items":[]})";
inline constexpr char kBrokenPackageAsShipped[] = "{not json!!!";
static_assert(sizeof kBrokenPackageAsBuilt == sizeof kBrokenPackageAsShipped);

inline const PackedContent& Content() {
    static PackedContent content = Testing::PackProject([](const fs::path& p) {
        Put(p / "project.json", R"({"version": "1.0.0", "atlasPageSize": 64,
            "dependencies": {"app/prefabs": ["app/arts"], "app/ui/base": []}})");
        Put(p / "content/Configs/hello.txt", "hello");
        Put(p / "content/Configs/blob.bytes", std::vector<std::uint8_t>{0, 1, 2, 255});
        Put(p / "content/Arts/hero.png", Png(5, 3, 200));
        Put(p / "content/Atlas/icon/item/bow.png", Png(40, 40, 30));
        Put(p / "content/Atlas/icon/item/shield.png", Png(40, 40, 20));
        Put(p / "content/Atlas/icon/item/sword.png", Png(40, 40, 10));
        Put(p / "content/Audios/beep.wav", Wav(8));
        Put(p / "content/Prefabs/Hero.prefab", R"({"name": "Hero",
            "transform": {"scale": [2, 2, 2]},
            "children": [{"name": "A", "transform": {"position": [1, 2, 3]}},
                         {"name": "B"}, {"name": "C"}]})");
        Put(p / "content/Prefabs/Lonely.prefab", R"({"name": "Lonely"})");
        Put(p / "content/Scenes/Main.scene", R"({"objects": [{"name": "MainRoot"}]})");
        Put(p / "ui/Main/Main.json", kMainPackage);
        Put(p / "ui/Main/bg.png", Png(8, 4, 90));
        // Made valid here (the build refuses a malformed package) and damaged once packed:
        // a package that arrives broken from elsewhere.
        Put(p / "ui/Broken/Broken.json", kBrokenPackageAsBuilt);
    });
    static const bool damaged = [] {
        std::fstream data(content.dataFile, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(data), {}};
        const std::size_t at = bytes.find(kBrokenPackageAsBuilt);
        if (at == std::string::npos) return false;
        data.seekp(static_cast<std::streamoff>(at));
        data.write(kBrokenPackageAsShipped, sizeof kBrokenPackageAsShipped - 1);
        return static_cast<bool>(data);
    }();
    EXPECT_TRUE(damaged);
    return content;
}

/// A running player with the bundle loader started on the packed content.
class LoaderTest : public ::testing::Test {
protected:
    using Bundle = Core::Bundle;

    void SetUp() override {
        const PackedContent& content = Content();
        ASSERT_TRUE(Testing::StartLoaderOn(content, download.Path().string()));
    }

    void TearDown() override {
        if (game) Engine::Object::DestroyImmediate(game.shared());
        Loader::syncInAssetbunle = false;
        Loader::cacheManager.Clear();
        RemoveUiPackages();
        Core::AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
        Core::AssetBundleLoader::ResetInstance();
        Core::AssetBundleLoader::IsUsing = false;
    }

    /// Creates the persistent "Game" object with a `Loader`, set up by `configure` before it is
    /// enabled.
    Engine::Ref<Loader> AddLoader(const std::function<void(Loader&)>& configure = {}) {
        game = Engine::GameObject::Create("Game");
        Engine::GameObject::DontDestroyOnLoad(game);
        if (configure) game->SetActive(false);
        auto loader = game->AddComponent<Loader>();
        if (configure) {
            configure(*loader);
            game->SetActive(true);
        }
        return loader;
    }

    /// The loaded bundle registered as `name`, or none.
    static Bundle LoadedBundle(const std::string& name) {
        auto item = Core::AssetBundleLoader::Instance()->GetAsset(name);
        return item ? item->bundle : Bundle();
    }

    /// Steps frames of `dt` until `done` holds (at most `frames` frames); whether it held.
    bool StepUntil(const std::function<bool()>& done, int frames = 200, float dt = 1.0f / 60) {
        for (int i = 0; i < frames && !done(); ++i)
            player.Step(dt);
        return done();
    }

    TempFolder download;
    Engine::Player player;
    Engine::Ref<Engine::GameObject> game;
};

}  // namespace Corvane::LoaderTesting
