#pragma once
// Colliders' common part and the box volume. A box is a scene object's centre and size in its
// local space, registered as "BoxCollider" with the fields "center", "size" and "isTrigger". The
// camera rig bounds its pivot with one, building areas take their obstacles from them, and the
// physics layer (platform/physics) gives the same component contacts; the other colliders live
// there.

#include <utility>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace Engine {

class Collider;
class ContactHandler;
class Rigidbody;

namespace detail {
struct Body3D;
class World3D;

/// The contact handlers found among an object's components, remembered until the object's
/// components change (kept by the physics layer).
struct HandlerCache {
    const GameObject* object = nullptr;
    unsigned version = 0;
    std::vector<std::pair<Component*, ContactHandler*>> handlers;
};

/// What a collider tells the physics layer when it becomes active and enabled or stops being
/// so; installed by that layer (without it colliders are plain volumes).
struct ColliderHooks {
    void (*joined)(Collider&) = nullptr;
    void (*left)(Collider&) = nullptr;
};
inline ColliderHooks colliderHooks;
}  // namespace detail

/// Base of the 3D colliders. While enabled on an active object a collider takes part in the
/// physics of the running player (platform/physics/physics.h).
class Collider : public Behaviour {
public:
    /// A trigger volume reports overlaps and pushes nothing. Changes are picked up at the next
    /// fixed step or query.
    bool isTrigger = false;

    /// The rigidbody on the collider's object, or empty (defined by the physics layer).
    Ref<Rigidbody> attachedRigidbody() const;
    /// Marks the shape (or the kind of body) for rebuilding at the next fixed step or query.
    void ShapeChanged() { _dirty = true; }
    /// The contact handlers of the collider's object, as the physics last found them.
    detail::HandlerCache& contactHandlers() const { return _handlers; }

protected:
    Collider() = default;
    void OnEnable() override {
        if (detail::colliderHooks.joined) detail::colliderHooks.joined(*this);
    }
    void OnDisable() override {
        if (detail::colliderHooks.left) detail::colliderHooks.left(*this);
    }

private:
    friend class detail::World3D;
    detail::Body3D* _body = nullptr;
    bool _dirty = true;  // shape or kind to be rebuilt
    mutable detail::HandlerCache _handlers;
};

class BoxCollider : public Collider {
public:
    /// Centre of the box in the object's local space.
    Vector3 center{0, 0, 0};
    /// Size of the box along the local axes (each at least 0).
    Vector3 size{1, 1, 1};

    /// The point of the box nearest to `localPoint`, both in the object's local space: the
    /// point itself when it lies inside, else the nearest point of the surface.
    Vector3 ClosestPoint(Vector3 localPoint) const;
};

}  // namespace Engine
