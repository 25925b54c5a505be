#pragma once
// Position, rotation and scale of a scene object relative to its parent, and the parent/child
// tree. The tree owns its children. Conventions are those of math.h (Y up, left-handed,
// degrees, Euler angles applied Z, X, Y).

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace Engine {

enum class Space { World, Self };

class GameObject;

class Transform : public Component {
public:
    Vector3 localPosition() const { return _localPosition; }
    void SetLocalPosition(Vector3 p) { _localPosition = p; }
    Quaternion localRotation() const { return _localRotation; }
    void SetLocalRotation(Quaternion q) { _localRotation = glm::normalize(q); }
    Vector3 localScale() const { return _localScale; }
    void SetLocalScale(Vector3 s) { _localScale = s; }
    Vector3 localEulerAngles() const { return Math::EulerAngles(_localRotation); }
    void SetLocalEulerAngles(Vector3 degrees) { _localRotation = Math::Euler(degrees); }

    Vector3 position() const;
    void SetPosition(Vector3 worldPosition);
    Quaternion rotation() const;
    void SetRotation(Quaternion worldRotation);
    Vector3 eulerAngles() const { return Math::EulerAngles(rotation()); }
    void SetEulerAngles(Vector3 degrees) { SetRotation(Math::Euler(degrees)); }
    /// World scale as the product of the local scales up the tree (exact unless a rotated
    /// parent has a non-uniform scale).
    Vector3 lossyScale() const;

    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const;
    Vector3 TransformPoint(Vector3 localPoint) const;
    Vector3 InverseTransformPoint(Vector3 worldPoint) const;
    /// Rotates a direction from local to world space (ignores scale).
    Vector3 TransformDirection(Vector3 localDirection) const;
    Vector3 InverseTransformDirection(Vector3 worldDirection) const;

    /// World-space +Z, +Y and +X of this object.
    Vector3 forward() const { return rotation() * Math::Forward; }
    Vector3 up() const { return rotation() * Math::Up; }
    Vector3 right() const { return rotation() * Math::Right; }

    /// Moves by `translation`, given in world axes or in this object's own axes.
    void Translate(Vector3 translation, Space relativeTo = Space::Self);
    /// Turns by Euler angles about this object's own axes or the world axes.
    void Rotate(Vector3 eulerDegrees, Space relativeTo = Space::Self);
    /// Turns by `degrees` about `axis`, given in this object's own axes or in world axes.
    void Rotate(Vector3 axis, float degrees, Space relativeTo = Space::Self);
    /// Turns so that `forward` points at `worldPosition`.
    void LookAt(Vector3 worldPosition, Vector3 worldUp = Math::Up);

    Transform* parent() const { return _parent; }
    Transform* root();
    /// Moves this object under `parent` (null: to the top of its scene). With
    /// `worldPositionStays` the world pose is kept, otherwise the local pose. Fails with
    /// `ArgumentError` when `parent` is this object or one of its descendants.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(_children.size()); }
    /// The child at `index`; fails with `IndexError` outside 0..childCount-1.
    Transform* GetChild(int index) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    /// Descendant by relative path of names ("a/b/c"), or null.
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform* ancestor) const;
    /// Incremented whenever the list of children changes; a walk that captured it can detect
    /// that the tree changed under it.
    unsigned childrenVersion() const { return _childrenVersion; }
    /// Calls `visit` for each child in order. Fails with `InvalidOperationError` when the
    /// children change during the walk.
    void ForEachChild(const std::function<void(Transform*)>& visit) const;

private:
    friend class GameObject;
    friend class Scene;
    Transform() = default;

    std::vector<std::shared_ptr<GameObject>>* SiblingList() const;

    Vector3 _localPosition{0, 0, 0};
    Quaternion _localRotation = Math::Identity;
    Vector3 _localScale{1, 1, 1};
    Transform* _parent = nullptr;
    std::vector<std::shared_ptr<GameObject>> _children;
    unsigned _childrenVersion = 0;
};

}  // namespace Engine
