#pragma once
// 3D physics on Bullet: colliders and rigidbodies as components, one world per running player,
// stepped in the frame's FixedStep phase, contact notifications (contacts.h) and rays.
//
// A collider (Collider and BoxCollider are in platform/engine/box_collider.h) takes part while it
// is enabled on an active object. Its kind follows the
// `Rigidbody` on the same object: none makes it static, a kinematic rigidbody kinematic, any
// other rigidbody dynamic. Every fixed step first carries the transforms of static and kinematic
// colliders (and of dynamic ones that code moved) into the world, steps it, writes the poses of
// dynamic bodies back to their transforms and then delivers the contacts. Pairs are considered
// when at least one side has a rigidbody; two non-dynamic sides meet only through a trigger.

#include <limits>
#include <memory>

#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/box_collider.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/physics/contacts.h"

namespace Engine {

/// A sphere of `radius` around `center`; the object's largest scale component scales the radius.
class SphereCollider : public Collider {
public:
    Vector3 center() const { return _center; }
    void SetCenter(Vector3 center);
    float radius() const { return _radius; }
    void SetRadius(float radius);

private:
    Vector3 _center{0, 0, 0};
    float _radius = 0.5f;
};

/// A capsule of total `height` along the local axis `direction` (0 x, 1 y, 2 z) with `radius`.
class CapsuleCollider : public Collider {
public:
    Vector3 center() const { return _center; }
    void SetCenter(Vector3 center);
    float radius() const { return _radius; }
    void SetRadius(float radius);
    float height() const { return _height; }
    void SetHeight(float height);
    int direction() const { return _direction; }
    /// Sets the axis; values outside 0..2 fail with `ArgumentError`.
    void SetDirection(int direction);

private:
    Vector3 _center{0, 0, 0};
    float _radius = 0.5f;
    float _height = 2;
    int _direction = 1;
};

/// A triangle mesh; it never moves as a dynamic body (a dynamic rigidbody on its object makes it
/// kinematic). Without a mesh (or with one of no triangles) it takes no part.
class MeshCollider : public Collider {
public:
    Ref<Mesh> sharedMesh() const { return _mesh; }
    void SetSharedMesh(Ref<Mesh> mesh);

private:
    Ref<Mesh> _mesh;
};

/// Moves the colliders of its object by the physics (dynamic) or lets code move them
/// (kinematic).
class Rigidbody : public Component {
public:
    float mass() const { return _mass; }
    /// Sets the mass; values of 0 or less fail with `ArgumentError`.
    void SetMass(float mass);
    bool isKinematic() const { return _isKinematic; }
    void SetIsKinematic(bool kinematic);
    bool useGravity() const { return _useGravity; }
    void SetUseGravity(bool use);
    /// Linear velocity of the body (of the first collider's body when the object has several).
    Vector3 velocity() const;
    void SetVelocity(Vector3 velocity);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    friend class detail::World3D;
    void Changed();
    float _mass = 1;
    bool _isKinematic = false;
    bool _useGravity = true;
    Vector3 _velocity{0, 0, 0};
};

/// The result of a ray.
struct RaycastHit {
    Ref<Collider> collider;
    Vector3 point{0, 0, 0};
    Vector3 normal{0, 0, 0};
    float distance = 0;
    /// The hit collider's rigidbody, if any.
    Ref<Rigidbody> rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
};

/// The 3D world of the running player.
class Physics {
public:
    /// The nearest collider along the ray within `maxDistance`, triggers included unless
    /// `queryTriggers` is false. Colliders moved since the last fixed step are taken where they
    /// are now. False (and `hit` untouched) without a hit or without a running player.
    static bool Raycast(const Ray& ray, RaycastHit& hit,
                        float maxDistance = std::numeric_limits<float>::infinity(),
                        bool queryTriggers = true);
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit,
                        float maxDistance = std::numeric_limits<float>::infinity(),
                        bool queryTriggers = true) {
        return Raycast(Ray{origin, glm::normalize(direction)}, hit, maxDistance, queryTriggers);
    }

    /// Gravity of every world (default (0, -9.81, 0)).
    static Vector3 gravity() { return _gravity; }
    static void SetGravity(Vector3 gravity);
    /// Length of one fixed step in seconds of game time (default 0.02). A frame runs as many
    /// steps as its game time covers, at most `maxStepsPerFrame`.
    static float fixedDeltaTime() { return _fixedDeltaTime; }
    /// Sets the step; values of 0 or less fail with `ArgumentError`.
    static void SetFixedDeltaTime(float seconds);
    static inline int maxStepsPerFrame = 8;

    /// Runs one fixed step of the running player's worlds now (3D and 2D), as the frame does.
    /// For tools and tests.
    static void Simulate(float seconds);

private:
    static inline Vector3 _gravity{0, -9.81f, 0};
    static inline float _fixedDeltaTime = 0.02f;
};

}  // namespace Engine
