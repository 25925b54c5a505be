// The 3D collider and rigidbody components: settings, and joining and leaving the world.

#include <cmath>

#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/physics/detail/body_list.h"
#include "platform/physics/detail/worlds.h"
#include "platform/physics/physics.h"

namespace Engine {

Ref<Rigidbody> Collider::attachedRigidbody() const {
    return GetComponent<Rigidbody>();
}

void SphereCollider::SetCenter(Vector3 center) {
    detail::RequireFinite("SphereCollider.center", center);
    _center = center;
    ShapeChanged();
}

void SphereCollider::SetRadius(float radius) {
    detail::RequireFinite("SphereCollider.radius", radius);
    // The sign is dropped, so -2 is stored as 2.
    _radius = std::fabs(radius);
    ShapeChanged();
}

void CapsuleCollider::SetCenter(Vector3 center) {
    detail::RequireFinite("CapsuleCollider.center", center);
    _center = center;
    ShapeChanged();
}

void CapsuleCollider::SetRadius(float radius) {
    detail::RequireFinite("CapsuleCollider.radius", radius);
    _radius = std::fabs(radius);
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float height) {
    detail::RequireFinite("CapsuleCollider.height", height);
    _height = std::fabs(height);
    ShapeChanged();
}

void CapsuleCollider::SetDirection(int direction) {
    // Thrown before anything is stored, so a wrong direction leaves the collider as it was.
    if (direction < 0 || direction > 2)
        throw ArgumentError("CapsuleCollider.direction must be 0, 1 or 2");
    _direction = direction;
    ShapeChanged();
}

void MeshCollider::SetSharedMesh(Ref<Mesh> mesh) {
    // An empty reference is stored like any other, and the shape is still reported as changed.
    _mesh = std::move(mesh);
    ShapeChanged();
}

void Rigidbody::SetMass(float mass) {
    detail::RequireFinite("Rigidbody.mass", mass);
    // Zero is refused too. The old mass stays in place and the colliders are not notified.
    if (!(mass > 0)) throw ArgumentError("Rigidbody.mass must be positive");
    _mass = mass;
    Changed();
}

void Rigidbody::SetIsKinematic(bool kinematic) {
    // Setting the same value again returns early, which spares a shape update on each collider.
    if (_isKinematic == kinematic) return;
    _isKinematic = kinematic;
    Changed();
}

void Rigidbody::SetUseGravity(bool use) {
    _useGravity = use;
    Changed();
}

Vector3 Rigidbody::velocity() const {
    auto* w = detail::CurrentWorld3D(false);
    // The world's value comes first, since the simulation moves it on; `_velocity` holds what was
    // last set and serves when there is no world.
    return w ? w->Velocity(*this) : _velocity;
}

void Rigidbody::SetVelocity(Vector3 velocity) {
    detail::RequireFinite("Rigidbody.velocity", velocity);
    // Stored even when a world takes it, so that `velocity` has an answer without one.
    _velocity = velocity;
    if (auto* w = detail::CurrentWorld3D(false)) w->SetVelocity(*this, velocity);
}

// Colliders may already be present when the body arrives, so they are told to take it into
// account; `OnDestroy` tells them again when it goes.
void Rigidbody::Awake() {
    Changed();
}

void Rigidbody::OnDestroy() {
    Changed();
}

// The body's settings take effect through its colliders: each one on the same object is told its
// shape changed. Without a game object or colliders nothing happens.
void Rigidbody::Changed() {
    if (GameObject* go = gameObject()) {
        for (auto& c : go->GetComponents<Collider>())
            c->ShapeChanged();
    }
}

}  // namespace Engine
