#pragma once
// 2D physics on Box2D, in the x/y plane of the objects' world positions (the rotation about z is
// the body's angle). Colliders and rigidbodies work as in 3D (physics.h): one world per running
// player, stepped in the same fixed step, contacts to `ContactHandler`'s 2D calls. As in Box2D,
// pairs are considered only when at least one side is dynamic.

#include "platform/engine/box_collider.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/physics/contacts.h"

namespace Engine {

namespace detail {
struct Body2D;
class World2D;
}  // namespace detail

/// Base of the 2D colliders.
class Collider2D : public Behaviour {
public:
    ~Collider2D() override;

    /// A trigger area reports overlaps and pushes nothing (picked up at the next fixed step).
    bool isTrigger = false;
    /// Offset of the shape in the object's local x/y.
    Vector2 offset() const { return _offset; }
    void SetOffset(Vector2 offset);
    /// The rigidbody on the collider's object, or empty.
    Ref<Rigidbody2D> attachedRigidbody() const;
    /// Whether the world point `point` (x/y) lies inside the shape where the collider is now.
    bool OverlapPoint(Vector2 point) const;

    /// Marks the shape (or the kind of body) for rebuilding at the next fixed step or query.
    void ShapeChanged() { _dirty = true; }
    /// The contact handlers of the collider's object, as the worlds last found them.
    detail::HandlerCache& contactHandlers() const { return _handlers; }

protected:
    Collider2D() = default;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class detail::World2D;
    Vector2 _offset{0, 0};
    detail::Body2D* _body = nullptr;
    bool _dirty = true;  // shape or kind to be rebuilt
    mutable detail::HandlerCache _handlers;
};

/// A box of `size` (local units).
class BoxCollider2D : public Collider2D {
public:
    Vector2 size() const { return _size; }
    void SetSize(Vector2 size);

private:
    Vector2 _size{1, 1};
};

/// A circle of `radius`; the larger of the x/y scales scales it.
class CircleCollider2D : public Collider2D {
public:
    float radius() const { return _radius; }
    void SetRadius(float radius);

private:
    float _radius = 0.5f;
};

/// Moves the 2D colliders of its object by the physics (dynamic) or lets code move them
/// (kinematic).
class Rigidbody2D : public Component {
public:
    bool isKinematic() const { return _isKinematic; }
    void SetIsKinematic(bool kinematic);
    float mass() const { return _mass; }
    /// Sets the mass; values of 0 or less fail with `ArgumentError`.
    void SetMass(float mass);
    /// Factor on the world's gravity (default 1).
    float gravityScale() const { return _gravityScale; }
    void SetGravityScale(float scale);
    Vector2 velocity() const;
    void SetVelocity(Vector2 velocity);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    friend class detail::World2D;
    void Changed();
    bool _isKinematic = false;
    float _mass = 1;
    float _gravityScale = 1;
    Vector2 _velocity{0, 0};
};

/// The 2D world of the running player.
class Physics2D {
public:
    /// Gravity of every 2D world (default (0, -9.81)).
    static Vector2 gravity() { return _gravity; }
    static void SetGravity(Vector2 gravity);
    /// The topmost (last enabled) 2D collider whose shape contains `point`, or empty.
    static Ref<Collider2D> OverlapPoint(Vector2 point);

private:
    static inline Vector2 _gravity{0, -9.81f};
};

}  // namespace Engine
