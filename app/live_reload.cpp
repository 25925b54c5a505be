#include "app/live_reload.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/enter.h"
#include "app/host_bindings.h"
#include "corvane/bridge/game.h"
#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/bundles/asset_collection.h"
#include "corvane/bundles/content_settings.h"
#include "corvane/loader/loader.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/log.h"
#include "platform/engine/scene.h"
#include "platform/script/domain.h"
#include "platform/ui/package.h"

namespace App {

namespace fs = std::filesystem;
using Engine::Log;

ScriptReloader::ScriptReloader(fs::path scripts, Builder build)
    : _scripts(std::move(scripts)), _build(std::move(build)), _fingerprint(Fingerprint()) {}

// Every Lua file's relative path and content, sorted: any edit, addition or removal changes it.
// Contents rather than modification times, so that an edit within the clock's granularity is
// seen too (a scripts folder is small).
std::string ScriptReloader::Fingerprint() const {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(_scripts, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".lua") continue;
        std::ifstream in(it->path(), std::ios::binary);
        files.emplace_back(it->path().lexically_relative(_scripts).generic_string(),
                           std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // Directory iteration has no fixed order; without the sort, an untouched folder could look
    // changed.
    std::sort(files.begin(), files.end());
    std::string print;
    // The size ahead of each text keeps the entries apart: a.lua holding x=1 adds a.lua, NUL, 3,
    // NUL, x=1.
    for (const auto& [path, text] : files)
        print += path + '\0' + std::to_string(text.size()) + '\0' + text;
    return print;
}

ScriptReloader::Result ScriptReloader::Poll() {
    std::string now = Fingerprint();
    if (now == _fingerprint) return Result::Unchanged;
    // Stored before the reload, so scripts that fail to build are not built again at the next
    // poll, but after the next edit.
    _fingerprint = std::move(now);
    Result result = Reload();
    if (result == Result::Failed) {
        Log::Error("[Reload] the changed scripts are not used, the running ones go on: {0}",
                   _lastError);
    } else {
        Log::Info("[Reload] scripts reloaded ({0})", _reloads);
    }
    return result;
}

ScriptReloader::Result ScriptReloader::Reload() {
    _lastError.clear();
    if (!Corvane::Game::IsLive()) {
        _lastError = "the game is not running";
        return Result::Failed;
    }
    if (!Enter::allowUnsignedScripts) {
        _lastError = "unsigned script assemblies are not allowed";
        return Result::Failed;
    }
    Script::Domain domain;
    try {
        auto bytes = _build(_scripts);
        if (!bytes) {
            _lastError = "no Lua module in " + _scripts.string();
            return Result::Failed;
        }
        domain = Script::Domain::Create();
        domain.LoadAssembly(*bytes);
        BindScriptApi(domain);
    } catch (const std::exception& e) {
        if (auto* s = dynamic_cast<const Script::ScriptError*>(&e))
            _lastError = s->FullText();
        else
            _lastError = e.what();
        // The domain is still empty when the build itself threw; one already created is released
        // here, as it was not handed over.
        if (domain) domain.Release();
        return Result::Failed;
    }
    // An empty text from ReplaceDomain means success; any other text is the reason for the
    // refusal.
    _lastError = Corvane::Game::sharedGame->ReplaceDomain(domain);
    if (!_lastError.empty()) return Result::Failed;
    ++_reloads;
    return Result::Reloaded;
}

namespace {

using Corvane::Core::AssetBundleLoader;
using Corvane::Core::AssetCollection;
using Corvane::Core::ContentSettings;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// A folder the project file names ("contentRoot", "uiRoot"), else its default; "/" separated.
std::string ProjectFolder(const fs::path& project, const char* key, const char* fallback) {
    try {
        auto j = nlohmann::json::parse(ReadAll(project / "project.json"));
        if (j.is_object() && j.contains(key) && j[key].is_string())
            return fs::path(j[key].get<std::string>()).lexically_normal().generic_string();
    } catch (const std::exception&) {
        // the build reports a broken project file
    }
    return fallback;
}

// Each bundle of a collection with a digest of its bytes, as the collection answers for it.
std::map<std::string, std::size_t> BundleDigests(const AssetCollection& collection) {
    std::map<std::string, std::string> contents;  // data file -> bytes
    std::map<std::string, std::size_t> digests;
    for (const auto& describe : collection.files.CopyValues()) {
        for (const auto& item : describe->items()) {
            const std::string name(item.key);
            const auto* owner = collection.GetDescribe(name);
            if (owner != describe.get() || digests.count(name)) continue;
            auto [it, fresh] = contents.try_emplace(describe->filename);
            if (fresh) it->second = ReadAll(describe->filename);
            const std::string& bytes = it->second;
            const std::size_t off =
                static_cast<std::size_t>(std::max(0, item.off)) + describe->key.size();
            const std::size_t len = static_cast<std::size_t>(std::max(0, item.len));
            digests[name] =
                off + len <= bytes.size()
                    ? std::hash<std::string_view>()(std::string_view(bytes).substr(off, len))
                    : 0;
        }
    }
    return digests;
}

// Whether a project file is an image the build packs as it is, as a texture or sprite of its
// own (images of atlases and UI packages are packed into pages and packages).
bool LooseImage(const std::string& file, const std::string& content) {
    const std::string ext = Lower(fs::path(file).extension().string());
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") return false;
    const std::string prefix = content + "/";
    return file.rfind(prefix, 0) == 0 && Lower(file.substr(prefix.size())).rfind("atlas/", 0) != 0;
}

// Packs the project into a fresh `out` with `build`; false with the build's error.
bool Repack(const ContentReloader::Builder& build, const fs::path& out, std::string& error) {
    try {
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::create_directories(out);
        build(out);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

// The collection of the build in `out`: its data files, in the order `current` has its own.
// Null, with the error, when the build left one out.
std::shared_ptr<AssetCollection> OpenBuild(const AssetCollection& current, const fs::path& out,
                                           std::string& error) {
    std::vector<std::shared_ptr<Corvane::Core::AssetDescribe>> describes =
        current.files.CopyValues();
    std::sort(describes.begin(), describes.end(),
              [](const auto& a, const auto& b) { return a->priority < b->priority; });
    std::vector<std::string> dataFiles;
    for (const auto& d : describes) {
        const fs::path file = out / fs::path(d->filename).filename();
        if (!fs::is_regular_file(file)) {
            error = "the build wrote no " + file.filename().string();
            return nullptr;
        }
        dataFiles.push_back(file.string());
    }
    auto fresh = std::make_shared<AssetCollection>();
    fresh->Startup(dataFiles, [] {});
    return fresh;
}

// The bundles of `after` that are new or whose bytes differ from those in `before`.
std::vector<std::string> ChangedBundles(const AssetCollection& before,
                                        const AssetCollection& after) {
    const auto old = BundleDigests(before);
    std::vector<std::string> changed;
    for (const auto& [name, digest] : BundleDigests(after)) {
        auto it = old.find(name);
        if (it == old.end() || it->second != digest) changed.push_back(name);
    }
    return changed;
}

// Whether a changed project file calls for the scene to be loaded again: all but loose images
// still there (those may be reloaded in place).
bool AnyNeedsSceneReload(const std::vector<std::string>& changed, const fs::path& project,
                         const std::string& content) {
    bool sceneReload = false;
    for (const std::string& file : changed) {
        if (!LooseImage(file, content) || !fs::is_regular_file(project / file)) sceneReload = true;
    }
    return sceneReload;
}

// An asset path in a bundle with the texture the game holds of it.
using HeldTextures = std::vector<std::pair<std::string, Engine::Ref<Engine::Texture2D>>>;

// The textures the game holds of the changed loose images in `bundle`, taken before it closes.
HeldTextures TexturesOfChangedImages(const Corvane::Core::Bundle& bundle,
                                     const std::vector<std::string>& changed,
                                     const std::string& content) {
    HeldTextures held;
    for (const std::string& file : changed) {
        if (!LooseImage(file, content)) continue;
        const std::string path =
            std::string(ContentSettings::kAssetRoot) + file.substr(content.size() + 1);
        if (!bundle->Contains(path)) continue;
        if (auto texture = bundle->LoadAsset<Engine::Texture2D>(path))
            held.emplace_back(path, texture);
    }
    return held;
}

// Gives each held texture the pixels of its image in the new `bundle`, noting it in `inPlace`;
// false when one has no image there of its size (the sprites made of it keep the old size).
bool RefreshTextures(const Corvane::Core::Bundle& bundle, HeldTextures& held,
                     std::vector<std::string>& inPlace) {
    bool all = true;
    for (auto& [path, texture] : held) {
        auto replacement = bundle->LoadAsset<Engine::Texture2D>(path);
        if (replacement && replacement->width() == texture->width() &&
            replacement->height() == texture->height()) {
            texture->SetPixels(replacement->width(), replacement->height(), replacement->pixels());
            inPlace.push_back(path.substr(std::string(ContentSettings::kAssetRoot).size()));
        } else {
            all = false;
        }
    }
    return all;
}

// A UI package registered from the old bundle `name` is registered again from the new one.
void ReregisterPackage(const std::string& name) {
    const std::string gui = "gui/";
    if (name.rfind(gui, 0) != 0) return;
    for (const auto& package : UI::Package::GetPackages()) {
        if (!package || Lower(package->name()) != name.substr(gui.size())) continue;
        const std::string packageName = package->name();
        UI::Package::RemovePackage(packageName);
        Corvane::Loader::LoadGUI(packageName, nullptr);
        break;
    }
}

// Swaps the loaded bundle `name` for the one of `fresh` (one not loaded is left to later loads)
// and brings the textures of the changed images in it up to date. False when that does not
// cover the change and the scene is to be loaded again.
bool SwapLoadedBundle(AssetBundleLoader& loader, const AssetCollection& fresh,
                      const std::string& name, const std::vector<std::string>& changed,
                      const std::string& content, std::vector<std::string>& inPlace) {
    auto item = loader.GetAsset(name);
    if (!item || !item->bundle) return true;
    Corvane::Core::Bundle old = item->bundle;
    HeldTextures held = TexturesOfChangedImages(old, changed, content);
    old->Unload(false);
    item->bundle = fresh.Load(name);
    if (!item->bundle) return false;
    const bool refreshed = RefreshTextures(item->bundle, held, inPlace);
    ReregisterPackage(name);
    return refreshed;
}

// Loads the active scene again when it comes from the content; else the new build only serves
// the next loads.
void ReloadActiveScene(AssetBundleLoader& loader, const std::vector<std::string>& changed) {
    Corvane::Loader::SharedCache().Clear();
    Engine::Scene* active = Engine::SceneManager::GetActiveScene();
    const std::string scene = active ? active->name() : std::string();
    const std::string sceneBundle =
        std::string(ContentSettings::kBundlePrefix) + "scenes/" + Lower(scene);
    if (!scene.empty() && loader.GetAsset(sceneBundle)) {
        Log::Info("[Reload] {0}: the scene {1} is reloaded", Joined(changed), scene);
        if (auto item = loader.GetAsset(sceneBundle); item && !item->bundle)
            loader.Load(sceneBundle);
        Engine::SceneManager::LoadScene(scene);
    } else {
        Log::Info(
            "[Reload] {0}: swapped in for the next loads (the scene {1} is not from the "
            "content)",
            Joined(changed), scene.empty() ? std::string("-") : scene);
    }
}

}  // namespace

ContentReloader::ContentReloader(fs::path project, fs::path scripts, fs::path work, Builder build)
    : _project(std::move(project)),
      _scripts(std::move(scripts)),
      _work(std::move(work)),
      _build(std::move(build)),
      _files(Fingerprint()) {
    std::error_code ec;
    fs::remove_all(_work, ec);  // builds of an earlier run
}

// Every project file's relative path with a digest of its content, leaving out the scripts
// (the script reloader's) and dot-files and dot-folders (the run's own build among them). A file
// is read again only when its size or modification time moved, or when it was modified within
// the last seconds (an edit inside the clock's granularity keeps its time).
std::map<std::string, std::size_t> ContentReloader::Fingerprint() {
    std::map<std::string, std::size_t> files;
    std::map<std::string, Stamp> stamps;
    std::error_code ec;
    const fs::path scripts = _scripts.lexically_normal();
    const auto now = fs::file_time_type::clock::now();
    for (fs::recursive_directory_iterator it(_project, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->path().lexically_normal() == scripts) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        const std::string file = it->path().lexically_relative(_project).generic_string();
        Stamp stamp{it->file_size(ec), it->last_write_time(ec), 0};
        auto known = _stamps.find(file);
        if (known != _stamps.end() && known->second.size == stamp.size &&
            known->second.time == stamp.time && now - stamp.time > std::chrono::seconds(3))
            stamp.digest = known->second.digest;
        else
            stamp.digest = std::hash<std::string>()(ReadAll(it->path()));
        files[file] = stamp.digest;
        stamps[file] = stamp;
    }
    _stamps = std::move(stamps);
    return files;
}

ContentReloader::Result ContentReloader::Poll() {
    auto now = Fingerprint();
    if (now == _files) return Result::Unchanged;
    _changed.clear();
    for (const auto& [file, digest] : now) {
        auto old = _files.find(file);
        if (old == _files.end() || old->second != digest) _changed.push_back(file);
    }
    for (const auto& [file, digest] : _files)
        if (!now.count(file)) _changed.push_back(file);
    _files = std::move(now);
    const Result result = Reload();
    if (result == Result::Failed)
        Log::Error("[Reload] {0}: the changed content is not used, the loaded content stays: {1}",
                   Joined(_changed), _lastError);
    return result;
}

ContentReloader::Result ContentReloader::Reload() {
    _lastError.clear();
    _bundles.clear();
    auto* loader = AssetBundleLoader::Instance();
    if (!loader->assetCollection) {
        _lastError = "no content is loaded yet";
        return Result::Failed;
    }
    // A folder of its own for each build: the bundles opened from the previous one stay
    // readable.
    const fs::path out = _work / ("build-" + std::to_string(++_builds));
    if (!Repack(_build, out, _lastError)) return Result::Failed;
    std::shared_ptr<AssetCollection> fresh = OpenBuild(*loader->assetCollection, out, _lastError);
    if (!fresh) return Result::Failed;
    _bundles = ChangedBundles(*loader->assetCollection, *fresh);

    // Every later bundle load reads the new build.
    loader->assetCollection = fresh;
    const std::string content = ProjectFolder(_project, "contentRoot", "content");
    bool sceneReload = AnyNeedsSceneReload(_changed, _project, content);
    std::vector<std::string> inPlace;
    for (const std::string& name : _bundles) {
        if (!SwapLoadedBundle(*loader, *fresh, name, _changed, content, inPlace))
            sceneReload = true;
    }
    ++_reloads;
    if (!inPlace.empty()) Log::Info("[Reload] {0}: reloaded in place", Joined(inPlace));
    if (sceneReload) ReloadActiveScene(*loader, _changed);
    return Result::Reloaded;
}

}  // namespace App
