#pragma once
// Content for the bundle-storage tests, made with the content build's own writers.

#include <string>
#include <vector>

#include "corvane/bundles/content_settings.h"
#include "corvane/foundation/file_util.h"
#include "corvane/pack/data_file.h"
#include "foundation/temp_folder.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/bundle_writer.h"

namespace Corvane::Testing {

/// A bundle holding one text asset "Assets/App/<name>.txt" with `text`.
inline std::vector<std::uint8_t> TextBundle(const std::string& name, const std::string& text) {
    Engine::BundleWriter w(name);
    w.Add("Assets/App/" + name + ".txt", Engine::AssetType::Text, {text.begin(), text.end()});
    return w.ToBytes();
}

/// The manifest bundle `platform` listing `entries`.
inline std::vector<std::uint8_t> ManifestBundle(
    const std::string& platform, const std::vector<Engine::AssetBundleManifest::Entry>& entries) {
    Engine::BundleWriter w(platform);
    w.Add(Engine::BundleFormat::kManifestAssetName, Engine::AssetType::Manifest,
          Engine::AssetPayload::Manifest(entries));
    return w.ToBytes();
}

/// Writes a data file and its describe file into `dir`; returns the data file's path.
inline std::string WriteDataFile(
    const TempFolder& dir, const std::string& file, const std::vector<Pack::PackedBundle>& bundles,
    const std::string& firstKey = Core::ContentSettings::kDefaultFirstKey) {
    auto out = Pack::WriteDataFile(bundles, Pack::FileKeyFor(bundles), firstKey);
    std::string path = dir / file;
    Utils::FileSystem::WriteAllBytes(path, out.data);
    Utils::FileSystem::WriteAllBytes(path + ".des", out.describe);
    return path;
}

/// The text of the single text asset of a text bundle.
inline std::string TextOf(const Engine::Ref<Engine::AssetBundle>& bundle) {
    if (!bundle) return "<none>";
    auto t = bundle->LoadAsset<Engine::TextAsset>("Assets/App/" + bundle->name() + ".txt");
    return t ? t->text() : "<no text>";
}

}  // namespace Corvane::Testing
