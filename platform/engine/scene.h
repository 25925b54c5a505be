#pragma once
// Scenes: built-in scenes registered by the application, scenes from other sources (content
// bundles), loading by name (replacing the loaded scenes or adding to them) synchronously or as
// an asynchronous operation, the active scene, and the persistent scene of objects that
// survive scene loads.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/async_operation.h"
#include "platform/engine/object.h"

namespace Engine {

class GameObject;

enum class LoadSceneMode { Single, Additive };

class Scene {
public:
    const std::string& name() const { return _name; }
    /// Unique per load; a scene loaded twice gets two handles.
    int handle() const { return _handle; }
    bool isLoaded() const { return _loaded; }
    int rootCount() const;
    /// Top-level objects in order (live ones only).
    std::vector<Ref<GameObject>> GetRootGameObjects() const;

private:
    friend class SceneManager;
    friend class GameObject;
    friend class Transform;
    friend class Player;
    Scene(std::string name, int handle) : _name(std::move(name)), _handle(handle) {}

    std::string _name;
    int _handle;
    bool _loaded = true;
    std::vector<std::shared_ptr<GameObject>> _roots;
};

/// Fills a freshly created scene with its objects (objects created while it runs go into it).
using SceneBuilder = std::function<void(Scene&)>;
/// Looks up a scene by name in another source; returns an empty builder when it has none.
using SceneSource = std::function<SceneBuilder(const std::string& name)>;

class SceneManager {
public:
    /// Registers a built-in scene under `name` (replacing an earlier registration).
    static void RegisterBuiltIn(const std::string& name, SceneBuilder builder);
    /// Adds a further source of scenes, asked after the built-in ones. Returns an id for removal.
    static int AddSceneSource(SceneSource source);
    static void RemoveSceneSource(int id);
    /// Whether a scene of that name can be loaded.
    static bool CanLoad(const std::string& name);

    /// Loads the scene now. `Single` unloads every loaded scene except the persistent one (their
    /// objects are destroyed at the end of the frame) and makes the new one active; `Additive`
    /// keeps them. Fails with `ArgumentError` for an unknown name.
    static Scene* LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    /// Loads the scene in the completion phase of the current frame; routines awaiting the
    /// operation resume in the next frame. An unknown name logs an error and returns null.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(
        const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    /// Unloads a loaded scene (its objects are destroyed at the end of the frame).
    static void UnloadScene(Scene* scene);

    static Scene* GetActiveScene();
    static bool SetActiveScene(Scene* scene);
    /// The most recently loaded scene of that name, or null.
    static Scene* GetSceneByName(std::string_view name);
    /// Loaded scenes in load order, without the persistent scene.
    static std::vector<Scene*> GetLoadedScenes();
    /// The scene that holds objects marked to survive scene loads.
    static Scene* PersistentScene();

private:
    static void Unload(Scene* scene);
};

}  // namespace Engine
