#pragma once
// Scene objects: a name, an active flag, a layer and tag, a transform and components.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/errors.h"
#include "platform/engine/object.h"
#include "platform/engine/transform.h"

namespace Engine {

class Scene;
class Transform;

class GameObject : public Object {
public:
    /// Creates an active object at the root of the active scene (or of the scene being built).
    /// Fails with `InvalidOperationError` when no player runs.
    static Ref<GameObject> Create(std::string name = "GameObject");
    ~GameObject() override;

    Transform* transform() const { return _transform; }
    Scene* scene() const { return _scene; }
    bool activeSelf() const { return _activeSelf; }
    /// Active itself and every ancestor active.
    bool activeInHierarchy() const { return _activeInHierarchy; }
    /// Activates or deactivates the object; the subtree's behaviours get `Awake`/`OnEnable` or
    /// `OnDisable`, and deactivation stops their routines.
    void SetActive(bool active);

    int layer = 0;
    std::string tag = "Untagged";

    /// Creates a component of type `T` (constructed with `args`) and attaches it; `Awake` and
    /// `OnEnable` run inside this call when the object is active.
    template <class T, class... Args>
    Ref<T> AddComponent(Args&&... args) {
        auto component = std::shared_ptr<T>(new T(std::forward<Args>(args)...));
        Attach(component);
        return Ref<T>(std::move(component));
    }
    /// The first live component of type `T` (or derived from it).
    template <class T>
    Ref<T> GetComponent() const {
        for (const auto& c : _components) {
            if (!c->IsDestroyed()) {
                if (auto t = std::dynamic_pointer_cast<T>(c)) return Ref<T>(std::move(t));
            }
        }
        return {};
    }
    template <class T>
    std::vector<Ref<T>> GetComponents() const {
        std::vector<Ref<T>> out;
        for (const auto& c : _components) {
            if (!c->IsDestroyed()) {
                if (auto t = std::dynamic_pointer_cast<T>(c)) out.emplace_back(std::move(t));
            }
        }
        return out;
    }
    /// First component of type `T` on this object or a descendant (depth first).
    template <class T>
    Ref<T> GetComponentInChildren(bool includeInactive = false) const;
    /// First component of type `T` on this object or an ancestor.
    template <class T>
    Ref<T> GetComponentInParent() const;
    const std::vector<std::shared_ptr<Component>>& components() const { return _components; }
    /// Changes whenever a component is attached or detached, so code may cache what it found
    /// among the components.
    unsigned componentsVersion() const { return _componentsVersion; }

    /// With a leading "/": the top-level object of that name in any loaded scene, then the rest
    /// of the path below it ("/Game/UI"). Without: the first active object of that name.
    static Ref<GameObject> Find(std::string_view path);
    /// Keeps a top-level object (or the top of the object's hierarchy) alive across scene loads.
    static void DontDestroyOnLoad(const Ref<GameObject>& object);

    std::string ToString() const override;

protected:
    void DestroyNow() override;

private:
    friend class Transform;
    friend class Scene;
    friend class SceneManager;
    friend class Component;
    friend class Player;

    explicit GameObject(std::string name);
    void Attach(const std::shared_ptr<Component>& component);
    void Detach(Component* component);
    void SetScene(Scene* scene);
    void OnHierarchyActivation(bool parentActive);
    void CollectSubtree(std::vector<std::shared_ptr<GameObject>>& out);

    Transform* _transform = nullptr;
    Scene* _scene = nullptr;
    bool _activeSelf = true;
    bool _activeInHierarchy = false;
    std::vector<std::shared_ptr<Component>> _components;
    unsigned _componentsVersion = 0;
};

template <class T>
Ref<T> Component::GetComponent() const {
    return _gameObject ? _gameObject->GetComponent<T>() : Ref<T>();
}

template <class T>
Ref<T> GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !_activeInHierarchy) return {};
    if (auto c = GetComponent<T>()) return c;
    for (int i = 0; i < _transform->childCount(); ++i) {
        if (auto c =
                _transform->GetChild(i)->gameObject()->GetComponentInChildren<T>(includeInactive))
            return c;
    }
    return {};
}

template <class T>
Ref<T> GameObject::GetComponentInParent() const {
    for (const Transform* t = _transform; t; t = t->parent()) {
        if (auto c = t->gameObject()->GetComponent<T>()) return c;
    }
    return {};
}

}  // namespace Engine
