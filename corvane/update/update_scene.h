#pragma once
// The first scene of a game: one object "Update" that loads the update screen's UI package from
// the installed content and then carries the screen's panel and the update controller.
//
// The package is the file `screenFile` of the installed content folder ("gui/Update.json" by
// default), read by its address like every installed file; when it is missing or malformed the
// built-in screen (`DefaultUpdateScreenPackage`) is used. It is registered as the UI package
// "Update", and its component "Main" is the update screen.

#include <string>
#include <string_view>

#include "platform/engine/component.h"
#include "platform/engine/scene.h"

namespace App {

/// Registered name of the update screen's UI package.
inline constexpr const char* kUpdateScreenPackage = "Update";
/// Name of the update screen's component in that package.
inline constexpr const char* kUpdateScreenComponent = "Main";
/// Where the update screen's package lies inside the installed content folder.
inline constexpr const char* kUpdateScreenFile = "gui/Update.json";

/// How the first scene is set up.
struct UpdateSceneOptions {
    /// Name the scene is registered under.
    std::string sceneName = "Update";
    /// Scene loaded once the update is done (the boot scene); empty loads none.
    std::string nextScene;
    /// The version file's name in both content folders.
    std::string configFile = "update.txt";
    /// The background image in the installed content folder.
    std::string backgroundImage = "loading.jpg";
    /// The update screen's package, relative to the installed content folder.
    std::string screenFile = kUpdateScreenFile;
    /// Passed to `AutoUpdate::verifyDigests`: check every listed file's digest at this start.
    bool verifyDigests = false;
    /// Passed to `AutoUpdate::caFile`: the certificate authorities to trust.
    std::string caFile;
};

/// The built-in update screen: a UI package description (docs/ui.md) whose component "Main" has
/// every child and controller the update controller uses.
std::string_view DefaultUpdateScreenPackage();

/// A builder for the first scene: the object "Update" with an `UpdateScreenLoader`.
Engine::SceneBuilder BuildUpdateScene(UpdateSceneOptions options = {});
/// Registers `BuildUpdateScene(options)` as the built-in scene `options.sceneName`.
void RegisterUpdateScene(UpdateSceneOptions options = {});

/// Loads the update screen's package when it starts, then adds the `UI::Panel` showing it and
/// the `AutoUpdate` controller to its object.
class UpdateScreenLoader : public Engine::Behaviour {
public:
    /// The settings passed on to the controller and the package file to read.
    UpdateSceneOptions options;

protected:
    /// Requests the package file; the panel and the controller follow once it arrived or failed.
    void Start() override;

private:
    void Install(std::string_view package, const std::string& source);
    void Finish();
};

}  // namespace App
