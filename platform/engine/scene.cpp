/*
 * Turns a scene name into a builder and runs it with `impl.building` pointing at the new scene,
 * which makes that scene the target for new objects. Builders and sources sit in one process-wide
 * registry and can be registered without a player, while the loaded, active and persistent scenes
 * belong to the current player. `allScenes` owns the scenes; the other lists and pointers only
 * refer to them.
 */
#include "platform/engine/scene.h"

#include <algorithm>

#include "platform/engine/detail/player_impl.h"
#include "platform/engine/game_object.h"

namespace Engine {

namespace detail {
SceneRegistry& Scenes() {
    // Constructed on first call, so registration also works from static initialisers in other
    // source files.
    static SceneRegistry registry;
    return registry;
}
}  // namespace detail

namespace {

Player::Impl* Impl() {
    Player* p = Player::Current();
    if (!p) throw InvalidOperationError("scenes need a running player");
    return p->impl();
}

// Built-in scenes win over sources of the same name. Sources are asked in the order they were
// added, and the first non-empty builder is taken; an empty result means the name is unknown.
SceneBuilder FindBuilder(const std::string& name) {
    auto& registry = detail::Scenes();
    if (auto it = registry.builtIns.find(name); it != registry.builtIns.end()) return it->second;
    for (auto& [id, source] : registry.sources) {
        if (SceneBuilder b = source(name)) return b;
    }
    return {};
}

}  // namespace

void SceneManager::Unload(Scene* scene) {
    auto& impl = *Impl();
    scene->_loaded = false;
    // Removed from the list before a new active scene is picked, so the scene cannot succeed
    // itself. With A, B and C loaded and B active, unloading B makes C active.
    std::erase(impl.loaded, scene);
    if (impl.active == scene) impl.active = impl.loaded.empty() ? nullptr : impl.loaded.back();
    // Iterates over a returned copy, so changes to `_roots` during destruction do not disturb the
    // loop. The `Scene` itself stays in `allScenes`.
    for (const auto& root : scene->GetRootGameObjects())
        Object::Destroy(root.shared());
}

int Scene::rootCount() const {
    return static_cast<int>(std::count_if(_roots.begin(), _roots.end(),
                                          [](const auto& r) { return !r->IsDestroyed(); }));
}

std::vector<Ref<GameObject>> Scene::GetRootGameObjects() const {
    std::vector<Ref<GameObject>> out;
    for (const auto& r : _roots) {
        if (!r->IsDestroyed()) out.emplace_back(r);
    }
    return out;
}

Scene* Player::Impl::NewScene(const std::string& name) {
    // The constructor is private, which rules out `make_unique`. Holding scenes by pointer keeps
    // their addresses stable when the vector grows.
    allScenes.push_back(std::unique_ptr<Scene>(new Scene(name, nextSceneHandle++)));
    return allScenes.back().get();
}

Scene* Player::Impl::TargetScene() {
    // A scene under construction takes precedence over the active one, so `GetActiveScene` called
    // from a builder returns the scene being built. With neither present, an empty scene is
    // created and becomes active.
    if (building) return building;
    if (!active) {
        active = NewScene("Untitled");
        loaded.push_back(active);
    }
    return active;
}

void SceneManager::RegisterBuiltIn(const std::string& name, SceneBuilder builder) {
    detail::Scenes().builtIns[name] = std::move(builder);
}

int SceneManager::AddSceneSource(SceneSource source) {
    auto& registry = detail::Scenes();
    int id = registry.nextSourceId++;
    registry.sources.emplace_back(id, std::move(source));
    return id;
}

void SceneManager::RemoveSceneSource(int id) {
    std::erase_if(detail::Scenes().sources, [id](const auto& s) { return s.first == id; });
}

bool SceneManager::CanLoad(const std::string& name) {
    return static_cast<bool>(FindBuilder(name));
}

Scene* SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
    auto& impl = *Impl();
    // Looked up before anything is unloaded, so an unknown name throws and leaves the loaded
    // scenes untouched.
    SceneBuilder builder = FindBuilder(name);
    if (!builder)
        throw ArgumentError("scene '" + name + "' cannot be loaded: no scene of that name");
    if (mode == LoadSceneMode::Single) {
        // Loops over a copy because `Unload` erases from `impl.loaded`.
        for (Scene* s : std::vector(impl.loaded))
            Unload(s);
    }
    Scene* scene = impl.NewScene(name);
    impl.loaded.push_back(scene);
    // An additive scene becomes active only when no scene is active yet.
    if (mode == LoadSceneMode::Single || !impl.active) impl.active = scene;
    // Saved and restored so that a builder may load another scene: once the inner build ends, new
    // objects go to the outer scene again.
    Scene* outer = impl.building;
    impl.building = scene;
    try {
        builder(*scene);
    } catch (const std::exception& e) {
        // A failed build is logged, and the scene stays loaded with whatever was built up to then.
        Log::Error("[Engine] building scene '{0}' failed: {1}", name, e.what());
    }
    impl.building = outer;
    return scene;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name,
                                                             LoadSceneMode mode) {
    Player* player = Player::Current();
    if (!player) throw InvalidOperationError("scenes need a running player");
    // Checked now so the caller learns of an unknown name at once; the posted task looks the
    // builder up again when it runs.
    if (!CanLoad(name)) {
        Log::Error("[Engine] scene '{0}' cannot be loaded: no scene of that name", name);
        return nullptr;
    }
    auto op = std::make_shared<AsyncOperation>();
    op->SetProgress(0.1f);
    player->Post([name, mode, op] {
        if (Player::Current()) LoadScene(name, mode);
        op->Complete();
    });
    return op;
}

void SceneManager::UnloadScene(Scene* scene) {
    auto& impl = *Impl();
    // The pointer is compared with the loaded scenes before it is dereferenced, so null and scenes
    // already unloaded are ignored.
    if (!scene || std::find(impl.loaded.begin(), impl.loaded.end(), scene) == impl.loaded.end())
        return;
    Unload(scene);
}

Scene* SceneManager::GetActiveScene() {
    return Impl()->TargetScene();
}

bool SceneManager::SetActiveScene(Scene* scene) {
    auto& impl = *Impl();
    if (!scene || std::find(impl.loaded.begin(), impl.loaded.end(), scene) == impl.loaded.end())
        return false;
    impl.active = scene;
    return true;
}

Scene* SceneManager::GetSceneByName(std::string_view name) {
    auto& impl = *Impl();
    // Searched from the back so that the latest load wins when a name is loaded twice.
    for (auto it = impl.loaded.rbegin(); it != impl.loaded.rend(); ++it) {
        if ((*it)->name() == name) return *it;
    }
    return nullptr;
}

std::vector<Scene*> SceneManager::GetLoadedScenes() {
    return Impl()->loaded;
}

Scene* SceneManager::PersistentScene() {
    auto& impl = *Impl();
    // Created on first request and not added to `impl.loaded`, which is why a `Single` load leaves
    // it alone.
    if (!impl.persistent) impl.persistent = impl.NewScene("DontDestroyOnLoad");
    return impl.persistent;
}

}  // namespace Engine
