#pragma once
// Test projects laid out in a temporary folder and packed with the content build, for the test
// programs that run on packed content.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/pack/pack.h"
#include "foundation/temp_folder.h"

namespace Corvane::Testing {

/// Writes `bytes` to `path`, making its folders.
inline void Put(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

/// Writes `text` to `path`, making its folders.
inline void Put(const std::filesystem::path& path, const std::string& text) {
    Put(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

/// A packed test project: the folder that holds it, the build's output folder and its first
/// data file.
struct PackedContent {
    std::unique_ptr<TempFolder> folder;
    std::filesystem::path out;
    std::string dataFile;
};

/// Lays out a project with `write(projectFolder)` and packs it into "out" next to it.
inline PackedContent PackProject(const std::function<void(const std::filesystem::path&)>& write) {
    PackedContent c;
    c.folder = std::make_unique<TempFolder>();
    const std::filesystem::path project = c.folder->Path() / "game";
    write(project);
    Pack::PackOptions options;
    options.project = project;
    options.out = c.folder->Path() / "out";
    Pack::RunPack(options);
    c.out = options.out;
    c.dataFile = (options.out / "data.bin").string();
    return c;
}

/// A fresh bundle loader on `content` (installed folder and data file) with `downloadDir` as its
/// download folder, the way the update controller starts it; whether the start-up completed.
inline bool StartLoaderOn(const PackedContent& content, const std::string& downloadDir) {
    using Core::AssetBundleLoader;
    AssetBundleLoader::ResetInstance();
    AssetBundleLoader::SetDir(content.out.string());
    AssetBundleLoader::SetDownloadDir(downloadDir);
    AssetBundleLoader::Platform = "Android";
    AssetBundleLoader::IsUsing = true;
    bool started = false;
    AssetBundleLoader::Instance()->Startup({content.dataFile}, [&] { started = true; });
    return started;
}

}  // namespace Corvane::Testing
