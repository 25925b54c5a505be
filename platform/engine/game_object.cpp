/*
 * Creates named scene objects, runs their components' callbacks as they become active or inactive,
 * takes whole subtrees apart and finds objects by path. A top-level object is held by its scene's
 * root list and a child by its parent's child list. Attaching and activating share one rule: a
 * component awakens once, when its object is first active in the hierarchy, and a behaviour is
 * enabled only after that. Callbacks may change the very lists being walked, so the loops that run
 * them walk copies and test the flags again.
 */
#include "platform/engine/game_object.h"

#include <algorithm>

#include "platform/engine/detail/player_impl.h"
#include "platform/engine/scene.h"

namespace Engine {

using detail::GuardedCall;

namespace {

// Empty parts are dropped, so "/Game//UI" gives "Game" and "UI", and "/" gives nothing. The parts
// are views into `path` and are valid only as long as its text is.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

GameObject::GameObject(std::string name) : Object(std::move(name)) {}

GameObject::~GameObject() = default;

Ref<GameObject> GameObject::Create(std::string name) {
    Player* player = Player::Current();
    if (!player) throw InvalidOperationError("a scene object needs a running player");
    auto go = std::shared_ptr<GameObject>(new GameObject(std::move(name)));
    Scene* scene = player->impl()->TargetScene();
    go->_scene = scene;
    scene->_roots.push_back(go);
    // The object is in its scene and flagged active before the transform is attached, because
    // `Attach` runs `Awake` only on an active object.
    go->_activeInHierarchy = true;
    go->Attach(std::shared_ptr<Transform>(new Transform()));
    return Ref<GameObject>(go);
}

void GameObject::Attach(const std::shared_ptr<Component>& component) {
    if (IsDestroyed()) throw InvalidOperationError("cannot add a component to a destroyed object");
    component->_gameObject = this;
    component->SetName(name());
    if (auto t = std::dynamic_pointer_cast<Transform>(component)) {
        if (_transform) throw InvalidOperationError("an object has exactly one transform");
        _transform = t.get();
    }
    _components.push_back(component);
    ++_componentsVersion;
    // On an inactive object the component stays unawakened; `OnHierarchyActivation` catches up
    // when the object first becomes active.
    if (!_activeInHierarchy) return;
    // Set before the call, so that an activation triggered from inside `Awake` does not awaken the
    // component a second time.
    component->_awakened = true;
    GuardedCall(component.get(), "Awake", [&] { component->Awake(); });
    if (auto* b = dynamic_cast<Behaviour*>(component.get())) {
        // `Awake` may have disabled the behaviour, deactivated the object or destroyed either, so
        // all three are tested after it.
        if (b->_enabled && _activeInHierarchy && !b->IsDestroyed()) b->CallEnable();
    }
}

void GameObject::Detach(Component* component) {
    auto it = std::find_if(_components.begin(), _components.end(),
                           [&](const auto& c) { return c.get() == component; });
    if (it != _components.end()) {
        _components.erase(it);
        ++_componentsVersion;
    }
}

void GameObject::SetActive(bool active) {
    if (_activeSelf == active || IsDestroyed()) return;
    _activeSelf = active;
    // A top-level object counts as having an active parent. Under an inactive parent only
    // `_activeSelf` changes: the call below then computes false, finds the state unchanged and
    // runs no callbacks.
    Transform* parent = _transform->parent();
    OnHierarchyActivation(parent ? parent->gameObject()->_activeInHierarchy : true);
}

void GameObject::OnHierarchyActivation(bool parentActive) {
    bool now = parentActive && _activeSelf && !IsDestroyed();
    // An unchanged state ends the walk here. A child switched off by itself thus shields its whole
    // subtree when an ancestor is activated.
    if (now == _activeInHierarchy) return;
    _activeInHierarchy = now;
    // Callbacks can drop the last outside reference to this object or edit its component list;
    // this reference and the copy keep both usable until the method returns.
    auto keepAlive = shared_from_this();
    auto components = _components;
    if (now) {
        for (auto& c : components) {
            if (!_activeInHierarchy) return;  // a callback deactivated the object again
            if (c->IsDestroyed()) continue;
            if (!c->_awakened) {
                c->_awakened = true;
                GuardedCall(c.get(), "Awake", [&] { c->Awake(); });
            }
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                if (b->_enabled && _activeInHierarchy && !b->IsDestroyed()) b->CallEnable();
            }
        }
    } else {
        for (auto& c : components) {
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                b->CallDisable();
                b->StopRoutinesOnDeactivate();
            }
        }
    }
    // Copied only now, so the list includes changes the component callbacks made.
    auto children = _transform->_children;
    for (auto& child : children) {
        // A child that an earlier callback moved to another parent is skipped. The others get the
        // current flag, not the one computed at the start, since a callback may have changed it.
        if (child->_transform->_parent == _transform)
            child->OnHierarchyActivation(_activeInHierarchy);
    }
}

// Parents come before their children, and this object is first; `DestroyNow` relies on that to
// find the top. The shared pointers also keep the subtree alive while it is taken apart.
void GameObject::CollectSubtree(std::vector<std::shared_ptr<GameObject>>& out) {
    out.push_back(std::static_pointer_cast<GameObject>(shared_from_this()));
    for (auto& child : _transform->_children)
        child->CollectSubtree(out);
}

// Changes only the scene pointers of the subtree; the caller moves the top object between the root
// lists.
void GameObject::SetScene(Scene* scene) {
    _scene = scene;
    for (auto& child : _transform->_children)
        child->SetScene(scene);
}

void GameObject::DestroyNow() {
    if (IsDestroyed()) return;
    std::vector<std::shared_ptr<GameObject>> subtree;
    CollectSubtree(subtree);

    // Every behaviour of the subtree is disabled first, then every component is told it is
    // destroyed, and only then is the subtree marked and taken apart.
    for (auto& go : subtree) {
        go->_activeInHierarchy = false;
        for (auto& c : std::vector(go->_components)) {
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                b->CallDisable();
                b->StopAllRoutines();
                b->CancelInvoke();
            }
        }
    }
    for (auto& go : subtree) {
        for (auto& c : std::vector(go->_components)) {
            // A component that never awakened, because its object was never active, gets no
            // `OnDestroy`.
            if (c->_awakened && !c->IsDestroyed())
                GuardedCall(c.get(), "OnDestroy", [&] { c->OnDestroy(); });
        }
    }

    GameObject* top = subtree.front().get();
    // Only the top has to leave a list that outlives the subtree; the links inside the subtree are
    // cleared object by object below.
    if (auto* list = top->_transform->SiblingList()) {
        auto it = std::find(list->begin(), list->end(), subtree.front());
        if (it != list->end()) list->erase(it);
        if (Transform* parent = top->_transform->_parent) ++parent->_childrenVersion;
        NoteHierarchyChange();
    }
    for (auto& go : subtree) {
        for (auto& c : go->_components) {
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                // Repeated because the `OnDestroy` callbacks ran after the first pass and may have
                // started routines or invokes of their own.
                b->StopAllRoutines();
                b->CancelInvoke();
            }
            c->MarkDestroyed();
            c->_gameObject = nullptr;
        }
        // Components that hold a reference to their own object would otherwise keep it (and
        // themselves) alive for good; only the transform stays, so `transform()` remains valid.
        std::erase_if(go->_components, [&](const auto& c) { return c.get() != go->_transform; });
        ++go->_componentsVersion;
        go->MarkDestroyed();
        go->_transform->_parent = nullptr;
        go->_transform->_children.clear();
        ++go->_transform->_childrenVersion;
        NoteHierarchyChange();
        go->_scene = nullptr;
    }
}

// Loaded scenes are searched in order and the persistent scene last. A path without any name, such
// as "/", finds nothing.
Ref<GameObject> GameObject::Find(std::string_view path) {
    Player* player = Player::Current();
    if (!player || path.empty()) return {};
    auto& impl = *player->impl();
    std::vector<Scene*> scenes = impl.loaded;
    if (impl.persistent) scenes.push_back(impl.persistent);
    bool rooted = path.front() == '/';
    auto parts = SplitPath(path);
    if (parts.empty()) return {};
    // The first part selects the starting object and the remainder is looked up below it:
    // "/Game/UI/Panel" looks for a root "Game", then for "UI/Panel" from its transform.
    std::string rest;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest += parts[i];
    }
    auto below = [&](GameObject* go) -> Ref<GameObject> {
        if (rest.empty()) return RefTo(go);
        Transform* t = go->_transform->Find(rest);
        return t ? RefTo(t->gameObject()) : Ref<GameObject>();
    };
    if (rooted) {
        for (Scene* s : scenes) {
            for (auto& root : s->_roots) {
                if (!root->IsDestroyed() && root->name() == parts[0]) {
                    // Several roots may share a name, so one that lacks the rest of the path does
                    // not end the search. Inactive roots match here too, unlike in the search
                    // without a leading slash.
                    if (auto found = below(root.get())) return found;
                }
            }
        }
        return {};
    }
    // Depth-first over active objects of every loaded scene.
    std::vector<GameObject*> stack;
    // Pushed in reverse because the stack pops its last entry first; the first root of the first
    // scene is therefore visited first. Children are pushed the same way below.
    for (auto it = scenes.rbegin(); it != scenes.rend(); ++it) {
        for (auto r = (*it)->_roots.rbegin(); r != (*it)->_roots.rend(); ++r)
            stack.push_back(r->get());
    }
    while (!stack.empty()) {
        GameObject* go = stack.back();
        stack.pop_back();
        // Skipping an object also skips its descendants, since none of them can be active in the
        // hierarchy.
        if (go->IsDestroyed() || !go->_activeInHierarchy) continue;
        if (go->name() == parts[0]) {
            if (auto found = below(go)) return found;
        }
        auto& children = go->_transform->_children;
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            stack.push_back(c->get());
    }
    return {};
}

void GameObject::DontDestroyOnLoad(const Ref<GameObject>& object) {
    Player* player = Player::Current();
    if (!object || !player) return;
    GameObject* top = object->_transform->root()->gameObject();
    auto& impl = *player->impl();
    // The persistent scene is created on first use, and later calls share it.
    if (!impl.persistent) impl.persistent = impl.NewScene("DontDestroyOnLoad");
    Scene* from = top->_scene;
    if (from == impl.persistent) return;
    // This reference keeps the object alive between leaving the old root list and entering the new
    // one.
    auto self = std::static_pointer_cast<GameObject>(top->shared_from_this());
    std::erase(from->_roots, self);
    impl.persistent->_roots.push_back(self);
    top->SetScene(impl.persistent);
}

std::string GameObject::ToString() const {
    return "GameObject '" + name() + "'";
}

}  // namespace Engine
