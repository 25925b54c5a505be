// The per-player worlds and the fixed step that drives them.

#include "platform/physics/detail/worlds.h"
#include "platform/physics/detail/body_list.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/engine/errors.h"
#include "platform/engine/player_local.h"
#include "platform/engine/time.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"

namespace Engine::detail {
namespace {

/// The running player's worlds and the game time they have not stepped yet.
struct Worlds {
    std::unique_ptr<World3D> world3d;
    std::unique_ptr<World2D> world2d;
    double pending = 0;

    void Step(float seconds) {
        if (world3d) world3d->Step(seconds);
        if (world2d) world2d->Step(seconds);
    }
    /// The frame's fixed steps.
    void Frame();
};

using Current = PlayerLocal<Worlds, FramePhase::FixedStep>;

void Worlds::Frame() {
    const float step = Physics::fixedDeltaTime();
    pending += Time::deltaTime();
    int steps = 0;
    // A small tolerance so that frames of exactly one step do not fall short by rounding.
    while (pending + 1e-6 >= step && steps < Physics::maxStepsPerFrame) {
        pending -= step;
        ++steps;
        Step(step);
        if (Current::Get(false) != this) return;  // the player ended inside a handler
    }
    pending = std::clamp(pending, 0.0, static_cast<double>(step));
}

}  // namespace

void RegisterPhysicsComponents();  // registry.cpp

// Colliders (defined with the engine's box volume) join and leave the running player's 3D world
// through the engine's hooks; the physics components become known to the component registry.
const bool kColliderHooks = [] {
    RegisterPhysicsComponents();
    colliderHooks.joined = [](Collider& c) {
        if (auto* w = CurrentWorld3D(true)) w->Add(c);
    };
    colliderHooks.left = [](Collider& c) {
        if (auto* w = CurrentWorld3D(false)) w->Remove(c);
    };
    return true;
}();

void RequireFinite(const char* member, float value) {
    if (!std::isfinite(value))
        throw ArgumentError(std::string(member) + " must be finite, not " + std::to_string(value));
}
void RequireFinite(const char* member, Vector2 value) {
    RequireFinite(member, value.x);
    RequireFinite(member, value.y);
}
void RequireFinite(const char* member, Vector3 value) {
    RequireFinite(member, value.x);
    RequireFinite(member, value.y);
    RequireFinite(member, value.z);
}

World3D* CurrentWorld3D(bool create) {
    Worlds* b = Current::Get(create);
    if (!b) return nullptr;
    if (!b->world3d && create) b->world3d = std::make_unique<World3D>();
    return b->world3d.get();
}

World2D* CurrentWorld2D(bool create) {
    Worlds* b = Current::Get(create);
    if (!b) return nullptr;
    if (!b->world2d && create) b->world2d = std::make_unique<World2D>();
    return b->world2d.get();
}

void StepWorlds(float seconds) {
    if (Worlds* b = Current::Get(false)) b->Step(seconds);
}

}  // namespace Engine::detail

namespace Engine {

void Physics::SetGravity(Vector3 gravity) {
    detail::RequireFinite("Physics.gravity", gravity);
    _gravity = gravity;
    if (auto* w = detail::CurrentWorld3D(false)) w->SetGravity(gravity);
}

void Physics::SetFixedDeltaTime(float seconds) {
    if (!(seconds > 0)) throw ArgumentError("Physics.fixedDeltaTime must be positive");
    _fixedDeltaTime = seconds;
}

void Physics::Simulate(float seconds) {
    detail::StepWorlds(seconds);
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, bool queryTriggers) {
    auto* w = detail::CurrentWorld3D(false);
    return w && w->Raycast(ray, hit, maxDistance, queryTriggers);
}

void Physics2D::SetGravity(Vector2 gravity) {
    detail::RequireFinite("Physics2D.gravity", gravity);
    _gravity = gravity;
    if (auto* w = detail::CurrentWorld2D(false)) w->SetGravity(gravity);
}

Ref<Collider2D> Physics2D::OverlapPoint(Vector2 point) {
    auto* w = detail::CurrentWorld2D(false);
    Collider2D* c = w ? w->OverlapPoint(point) : nullptr;
    return c ? RefTo(c) : nullptr;
}

}  // namespace Engine
