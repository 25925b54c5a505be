// The per-player worlds and the fixed step that drives them.

#include "platform/physics/detail/worlds.h"

#include <algorithm>

#include "platform/engine/errors.h"
#include "platform/engine/player.h"
#include "platform/engine/time.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"

namespace Engine::detail {
namespace {

/// Owned by the player's FixedStep hook: when the player ends, the worlds go with it.
struct Binding {
    std::unique_ptr<World3D> world3d;
    std::unique_ptr<World2D> world2d;
    double pending = 0;  // game time not yet stepped
    ~Binding();
};

Binding* g_current = nullptr;
Player* g_player = nullptr;

Binding::~Binding() {
    if (g_current == this) {
        g_current = nullptr;
        g_player = nullptr;
    }
}

void StepBinding(Binding& b, float seconds) {
    if (b.world3d) b.world3d->Step(seconds);
    if (b.world2d) b.world2d->Step(seconds);
}

void FixedStep(Binding& b) {
    const float step = Physics::fixedDeltaTime();
    b.pending += Time::deltaTime();
    int steps = 0;
    // A small tolerance so that frames of exactly one step do not fall short by rounding.
    while (b.pending + 1e-6 >= step && steps < Physics::maxStepsPerFrame) {
        b.pending -= step;
        ++steps;
        StepBinding(b, step);
        if (g_current != &b) return;  // the player ended inside a handler
    }
    b.pending = std::clamp(b.pending, 0.0, static_cast<double>(step));
}

Binding* Current(bool create) {
    Player* player = Player::Current();
    if (!player) return nullptr;
    if (g_current && g_player == player) return g_current;
    if (!create) return nullptr;
    auto binding = std::make_shared<Binding>();
    player->AddHook(FramePhase::FixedStep, [binding] { FixedStep(*binding); });
    g_current = binding.get();
    g_player = player;
    return g_current;
}

}  // namespace

World3D* CurrentWorld3D(bool create) {
    Binding* b = Current(create);
    if (!b) return nullptr;
    if (!b->world3d && create) b->world3d = std::make_unique<World3D>();
    return b->world3d.get();
}

World2D* CurrentWorld2D(bool create) {
    Binding* b = Current(create);
    if (!b) return nullptr;
    if (!b->world2d && create) b->world2d = std::make_unique<World2D>();
    return b->world2d.get();
}

void StepWorlds(float seconds) {
    if (Binding* b = Current(false)) StepBinding(*b, seconds);
}

}  // namespace Engine::detail

namespace Engine {

void Physics::SetGravity(Vector3 gravity) {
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
    _gravity = gravity;
    if (auto* w = detail::CurrentWorld2D(false)) w->SetGravity(gravity);
}

Ref<Collider2D> Physics2D::OverlapPoint(Vector2 point) {
    auto* w = detail::CurrentWorld2D(false);
    Collider2D* c = w ? w->OverlapPoint(point) : nullptr;
    return c ? RefTo(c) : nullptr;
}

}  // namespace Engine
