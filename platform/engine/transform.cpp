/*
 * Derives world poses from stored local ones and edits the parent/child tree. Only the local
 * position, rotation and scale are kept, so a world getter walks up the parent chain on each call
 * and a world setter converts its value into the parent's space before storing it. Siblings live
 * in the parent's child list or, for a top-level object, in the scene's root list, and the
 * reordering code treats both alike. Changes to a parent's list raise its version counter, which
 * is how a running child walk notices them.
 */
#include "platform/engine/transform.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace Engine {

Vector3 Transform::position() const {
    return _parent ? _parent->TransformPoint(_localPosition) : _localPosition;
}

void Transform::SetPosition(Vector3 worldPosition) {
    _localPosition = _parent ? _parent->InverseTransformPoint(worldPosition) : worldPosition;
}

Quaternion Transform::rotation() const {
    return _parent ? _parent->rotation() * _localRotation : _localRotation;
}

// World rotation is parent times local, so the local part is the inverse of the parent's rotation
// times the wanted one. Normalizing keeps rounding errors from building up over repeated calls.
void Transform::SetRotation(Quaternion worldRotation) {
    Quaternion q = glm::normalize(worldRotation);
    _localRotation = _parent ? glm::normalize(glm::inverse(_parent->rotation()) * q) : q;
}

Vector3 Transform::lossyScale() const {
    return _parent ? _parent->lossyScale() * _localScale : _localScale;
}

// The parent's matrix stands on the left, so a point gets this object's own scale, rotation and
// translation first, then each ancestor's in turn.
Matrix4x4 Transform::localToWorldMatrix() const {
    Matrix4x4 local = Math::TRS(_localPosition, _localRotation, _localScale);
    return _parent ? _parent->localToWorldMatrix() * local : local;
}

Matrix4x4 Transform::worldToLocalMatrix() const {
    return glm::inverse(localToWorldMatrix());
}

Vector3 Transform::TransformPoint(Vector3 localPoint) const {
    return Vector3(localToWorldMatrix() * Vector4(localPoint, 1.0f));
}

Vector3 Transform::InverseTransformPoint(Vector3 worldPoint) const {
    return Vector3(worldToLocalMatrix() * Vector4(worldPoint, 1.0f));
}

Vector3 Transform::TransformDirection(Vector3 localDirection) const {
    return rotation() * localDirection;
}

Vector3 Transform::InverseTransformDirection(Vector3 worldDirection) const {
    return glm::inverse(rotation()) * worldDirection;
}

void Transform::Translate(Vector3 translation, Space relativeTo) {
    Vector3 delta = relativeTo == Space::Self ? TransformDirection(translation) : translation;
    SetPosition(position() + delta);
}

void Transform::Rotate(Vector3 eulerDegrees, Space relativeTo) {
    Quaternion q = Math::Euler(eulerDegrees);
    // Multiplying on the right turns about the object's own axes; multiplying the world rotation
    // on the left, as below, turns about the world axes.
    if (relativeTo == Space::Self) {
        SetLocalRotation(_localRotation * q);
    } else {
        SetRotation(q * rotation());
    }
}

void Transform::Rotate(Vector3 axis, float degrees, Space relativeTo) {
    Quaternion q = Math::AngleAxis(degrees, axis);
    if (relativeTo == Space::Self) {
        SetLocalRotation(_localRotation * q);
    } else {
        SetRotation(q * rotation());
    }
}

void Transform::LookAt(Vector3 worldPosition, Vector3 worldUp) {
    SetRotation(Math::LookRotation(worldPosition - position(), worldUp));
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->_parent)
        t = t->_parent;
    return t;
}

// Null for an object with neither parent nor scene. The result depends on the current parent, so
// fetch it again after reparenting.
std::vector<std::shared_ptr<GameObject>>* Transform::SiblingList() const {
    if (_parent) return &_parent->_children;
    GameObject* go = gameObject();
    return go && go->scene() ? &go->scene()->_roots : nullptr;
}

// The walk starts at this object, so it counts as its own child; `SetParent` relies on that to
// refuse an object as its own parent.
bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t; t = t->_parent) {
        if (t == ancestor) return true;
    }
    return false;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    GameObject* self = gameObject();
    if (!self || self->IsDestroyed()) throw InvalidOperationError("the object is destroyed");
    if (parent == _parent) return;
    if (parent && parent->IsChildOf(this))
        throw ArgumentError("an object cannot become a child of itself or of its descendants");
    if (parent && !Object::IsAlive(parent->gameObject()))
        throw ArgumentError("the new parent is destroyed");

    // Read the world pose while the old parent is still linked; after `_parent` changes these
    // calls would give the new pose.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();

    // This reference keeps the object alive once the old list, possibly its last owner, drops it.
    auto owned = std::static_pointer_cast<GameObject>(self->shared_from_this());
    if (auto* list = SiblingList()) std::erase(*list, owned);
    if (_parent) ++_parent->_childrenVersion;
    NoteHierarchyChange();

    // An object moved to the top stays in its current scene; one given a parent takes the parent's
    // scene.
    Scene* scene = self->scene();
    _parent = parent;
    if (parent) {
        parent->_children.push_back(owned);
        ++parent->_childrenVersion;
        NoteHierarchyChange();
        scene = parent->gameObject()->scene();
    } else if (scene) {
        scene->_roots.push_back(owned);
    }
    self->SetScene(scene);

    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        Vector3 parentScale = parent ? parent->lossyScale() : Vector3(1);
        // World scale 6 under a parent scale of 2 gives local 3. On an axis where the parent's
        // scale is 0, the world scale is stored unchanged.
        auto div = [](float a, float b) { return b == 0 ? a : a / b; };
        _localScale = {div(worldScale.x, parentScale.x), div(worldScale.y, parentScale.y),
                       div(worldScale.z, parentScale.z)};
    }
    self->OnHierarchyActivation(parent ? parent->gameObject()->activeInHierarchy() : true);
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount())
        throw IndexError("child index " + std::to_string(index) + " out of range");
    return _children[index]->transform();
}

int Transform::GetSiblingIndex() const {
    auto* list = SiblingList();
    if (!list) return 0;
    for (size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].get() == gameObject()) return static_cast<int>(i);
    }
    return 0;
}

void Transform::SetSiblingIndex(int index) {
    auto* list = SiblingList();
    if (!list || list->empty()) return;
    int from = GetSiblingIndex();
    // The target counts positions after the removal: moving A to 2 in A B C D leaves B C D, then
    // gives B C A D.
    int to = std::clamp(index, 0, static_cast<int>(list->size()) - 1);
    if (from == to) return;
    auto item = (*list)[from];
    list->erase(list->begin() + from);
    list->insert(list->begin() + to, item);
    if (_parent) ++_parent->_childrenVersion;
    NoteHierarchyChange();
}

void Transform::SetAsLastSibling() {
    if (auto* list = SiblingList()) SetSiblingIndex(static_cast<int>(list->size()) - 1);
}

// Empty parts are skipped, so "a//b" equals "a/b", and a path without names gives null. Each step
// takes the first live child of that name and never backtracks to a later namesake.
Transform* Transform::Find(std::string_view path) const {
    const Transform* t = this;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        const Transform* next = nullptr;
        for (auto& child : t->_children) {
            if (!child->IsDestroyed() && child->name() == part) {
                next = child->transform();
                break;
            }
        }
        if (!next) return nullptr;
        t = next;
    }
    return t == this ? nullptr : const_cast<Transform*>(t);
}

void Transform::ForEachChild(const std::function<void(Transform*)>& visit) const {
    unsigned version = _childrenVersion;
    for (size_t i = 0; i < _children.size(); ++i) {
        visit(_children[i]->transform());
        // Checked after each visit, before the list is indexed again, so even a change made during
        // the last visit throws. Only this object's own child list is watched, not those further
        // down.
        if (version != _childrenVersion)
            throw InvalidOperationError("children changed while they were being walked");
    }
}

}  // namespace Engine
