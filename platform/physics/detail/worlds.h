#pragma once
// The per-player physics worlds. They are made on first use for the running player and torn
// down when that player ends (its FixedStep hook owns them), so each test's fresh player starts
// with empty worlds. Bullet and Box2D stay inside the implementation files.

#include <memory>

#include "platform/engine/math.h"

namespace Engine {
class Collider;
class Collider2D;
class Rigidbody;
class Rigidbody2D;
struct Ray;
struct RaycastHit;
}  // namespace Engine

namespace Engine::detail {

class World3D {
public:
    World3D();
    ~World3D();
    void Add(Collider& collider);
    void Remove(Collider& collider);
    /// Carries the colliders' transforms (and rebuilt shapes) into the world.
    void Sync();
    void Step(float seconds);
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, bool queryTriggers);
    Vector3 Velocity(const Rigidbody& body) const;
    void SetVelocity(const Rigidbody& body, Vector3 velocity);
    void SetGravity(Vector3 gravity);

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

class World2D {
public:
    World2D();
    ~World2D();
    void Add(Collider2D& collider);
    void Remove(Collider2D& collider);
    void Sync();
    void Step(float seconds);
    Vector2 Velocity(const Rigidbody2D& body) const;
    void SetVelocity(const Rigidbody2D& body, Vector2 velocity);
    void SetGravity(Vector2 gravity);
    Collider2D* OverlapPoint(Vector2 point);

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

/// The running player's 3D world (made when `create`), or null.
World3D* CurrentWorld3D(bool create);
/// The running player's 2D world (made when `create`), or null.
World2D* CurrentWorld2D(bool create);
/// Runs one fixed step of the running player's worlds.
void StepWorlds(float seconds);

}  // namespace Engine::detail
