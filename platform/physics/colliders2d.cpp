// The 2D collider and rigidbody components: settings, and joining and leaving the world.

#include <cmath>

#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/physics/detail/body_list.h"
#include "platform/physics/detail/worlds.h"
#include "platform/physics/physics2d.h"

namespace Engine {

Collider2D::~Collider2D() = default;

void Collider2D::SetOffset(Vector2 offset) {
    detail::RequireFinite("Collider2D.offset", offset);
    _offset = offset;
    ShapeChanged();
}

Ref<Rigidbody2D> Collider2D::attachedRigidbody() const {
    return GetComponent<Rigidbody2D>();
}

// Tests the point in the collider's own space, where position, rotation and scale are already
// undone. Without a transform nothing overlaps.
bool Collider2D::OverlapPoint(Vector2 point) const {
    const Transform* t = transform();
    if (!t) return false;
    // The point borrows the transform's z, so it lies in the collider's plane and depth plays no
    // part.
    Vector3 local = t->InverseTransformPoint({point.x, point.y, t->position().z});
    Vector2 p = Vector2(local) - _offset;
    if (auto* box = dynamic_cast<const BoxCollider2D*>(this)) {
        // Measured from the centre with edges included: a size of 2 by 1 accepts x from -1 to 1
        // and y from -0.5 to 0.5.
        Vector2 half = box->size() * 0.5f;
        return std::fabs(p.x) <= half.x && std::fabs(p.y) <= half.y;
    }
    if (auto* circle = dynamic_cast<const CircleCollider2D*>(this)) {
        // The radius scales with the larger of the x/y scales, so compare in world units.
        Vector3 s = glm::abs(t->lossyScale());
        // With radius 1 and scale (2, 1), the local point (0, 1.5) is 1.5 from the centre in world
        // units, within the scaled radius of 2, so it counts as inside. The absolute scale keeps a
        // mirrored object's radius positive.
        Vector2 world = p * Vector2(s);
        return glm::length(world) <= circle->radius() * std::max(s.x, s.y);
    }
    // Shapes other than box and circle report no overlap.
    return false;
}

void Collider2D::OnEnable() {
    if (auto* w = detail::CurrentWorld2D(true)) w->Add(*this);
}

void Collider2D::OnDisable() {
    if (auto* w = detail::CurrentWorld2D(false)) w->Remove(*this);
    // Cleared after `Remove`, which still receives the collider with its body pointer set, and
    // cleared even when there is no world.
    _body = nullptr;
}

void BoxCollider2D::SetSize(Vector2 size) {
    detail::RequireFinite("BoxCollider2D.size", size);
    // Each axis loses its sign: (-2, 1) is stored as (2, 1).
    _size = glm::abs(size);
    ShapeChanged();
}

void CircleCollider2D::SetRadius(float radius) {
    detail::RequireFinite("CircleCollider2D.radius", radius);
    _radius = std::fabs(radius);
    ShapeChanged();
}

void Rigidbody2D::SetIsKinematic(bool kinematic) {
    // An unchanged value returns early and leaves the colliders alone.
    if (_isKinematic == kinematic) return;
    _isKinematic = kinematic;
    Changed();
}

void Rigidbody2D::SetMass(float mass) {
    detail::RequireFinite("Rigidbody2D.mass", mass);
    // Rejects zero and negative masses before the store, so the old mass is kept.
    if (!(mass > 0)) throw ArgumentError("Rigidbody2D.mass must be positive");
    _mass = mass;
    Changed();
}

void Rigidbody2D::SetGravityScale(float scale) {
    // Unlike mass, the sign is not checked here: zero and negative scales are stored as given.
    detail::RequireFinite("Rigidbody2D.gravityScale", scale);
    _gravityScale = scale;
    Changed();
}

Vector2 Rigidbody2D::velocity() const {
    auto* w = detail::CurrentWorld2D(false);
    // Prefers the simulated value; the stored one is only what was last set.
    return w ? w->Velocity(*this) : _velocity;
}

void Rigidbody2D::SetVelocity(Vector2 velocity) {
    detail::RequireFinite("Rigidbody2D.velocity", velocity);
    // Kept here as well as passed on, so it can be read back when no world exists.
    _velocity = velocity;
    if (auto* w = detail::CurrentWorld2D(false)) w->SetVelocity(*this, velocity);
}

// Brings colliders that are already on the object up to date with the new body.
void Rigidbody2D::Awake() {
    Changed();
}

void Rigidbody2D::OnDestroy() {
    Changed();
}

// Passes a body change on by marking each 2D collider of the same object as changed; a body
// without a game object has none to tell.
void Rigidbody2D::Changed() {
    if (GameObject* go = gameObject()) {
        for (auto& c : go->GetComponents<Collider2D>())
            c->ShapeChanged();
    }
}

}  // namespace Engine
