/*
 * Builds the opening scene, whose single object carries a loader that obtains the UI package of
 * the update screen and then adds the panel and the update controller to the same object. Control
 * runs from `Start` through `Install` to `Finish`, either directly with the built-in package or
 * later from one of the two load callbacks. The options travel by copy from the scene builder into
 * the loader and from there into the controller.
 */
#include "corvane/update/update_scene.h"

#include <filesystem>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/net/network.h"
#include "corvane/update/auto_update.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/ui/package.h"
#include "platform/ui/panel.h"

namespace App {

namespace {

// Adds a slash only when `dir` lacks one, so "/data" and "gui/a.json" give "/data/gui/a.json".
// Anything holding "://" is returned as joined, since making it an absolute file path would spoil
// it. If the absolute path cannot be formed, the joined path is returned.
std::string AddressOf(const std::string& dir, const std::string& name) {
    std::string path = dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
    if (path.find("://") != std::string::npos) return path;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

Engine::SceneBuilder BuildUpdateScene(UpdateSceneOptions options) {
    return [options = std::move(options)](Engine::Scene&) {
        auto go = Engine::GameObject::Create("Update");
        auto loader = go->AddComponent<UpdateScreenLoader>();
        // Copied, not moved, so that the builder still holds its options if it is run again.
        loader->options = options;
    };
}

void RegisterUpdateScene(UpdateSceneOptions options) {
    // The name is copied out first because the next statement moves `options` away.
    std::string name = options.sceneName;
    Engine::SceneManager::RegisterBuiltIn(name, BuildUpdateScene(std::move(options)));
}

void UpdateScreenLoader::Start() {
    const std::string address =
        AddressOf(Corvane::Core::AssetBundleLoader::Dir(), options.screenFile);
    auto network = Corvane::Network::SharedNetwork();
    // An empty file name needs its own test: joined to the folder it would give the folder's
    // address, not an empty one.
    if (options.screenFile.empty() || !network) {
        Install(DefaultUpdateScreenPackage(), "the built-in screen");
        return;
    }
    // The callbacks hold only a weak reference, so a pending load does not keep the loader alive.
    // They touch `this` only after `alive` has found the object both existing and not marked
    // destroyed.
    auto self = weak_from_this();
    auto alive = [self] {
        auto p = self.lock();
        return p && !p->IsDestroyed();
    };
    network->LoadInstalled(
        address,
        [this, alive, address](const std::vector<std::uint8_t>& bytes) {
            if (!alive()) return;
            Install(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    address);
        },
        [this, alive, address](const std::string& error) {
            if (!alive()) return;
            Engine::Log::Info("[AssetUpdate] no update screen at {0} ({1}); using the built-in one",
                              address, error);
            Install(DefaultUpdateScreenPackage(), "the built-in screen");
        });
}

// The component is looked up right after registration, so a package that parses but lacks it also
// ends in the fallback. The built-in package is registered under the same name, which lets
// `Finish` work alike in both cases.
void UpdateScreenLoader::Install(std::string_view package, const std::string& source) {
    try {
        UI::Package::AddPackageFromText(package, kUpdateScreenPackage);
        auto item =
            UI::Package::GetByName(kUpdateScreenPackage)->GetItemByName(kUpdateScreenComponent);
        if (!item || item->type() != UI::PackageItemType::Component)
            throw Engine::FormatError(std::string("it has no component \"") +
                                      kUpdateScreenComponent + "\"");
    } catch (const std::exception& e) {
        Engine::Log::Error("[AssetUpdate] the update screen of {0} cannot be used: {1}", source,
                           e.what());
        UI::Package::AddPackageFromText(DefaultUpdateScreenPackage(), kUpdateScreenPackage);
    }
    Finish();
}

// The panel is added before the controller because the controller is handed a reference to it.
void UpdateScreenLoader::Finish() {
    auto* go = gameObject();
    auto panel = go->AddComponent<UI::Panel>();
    panel->packageName = kUpdateScreenPackage;
    panel->componentName = kUpdateScreenComponent;
    auto update = go->AddComponent<AutoUpdate>();
    update->nextScene = options.nextScene;
    update->configFile = options.configFile;
    update->backgroundImage = options.backgroundImage;
    update->verifyDigests = options.verifyDigests;
    update->caFile = options.caFile;
    update->uiPanel = panel;
}

}  // namespace App
