// The physics components in the component registry, so object templates and scenes carry them.

#include "platform/engine/assets/component_registry.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"

namespace Engine::detail {

// Registers colliders and rigidbodies of both physics worlds by name, each with setters that carry
// one named, typed value into a component. Most setters go through the component's own Set method,
// so a loaded value takes the same path as one set from code; `isTrigger` is a plain field and is
// assigned directly. Values that a component can't use are filtered out here, before they reach
// it.
void RegisterPhysicsComponents() {
    using R = ComponentRegistry;
    // Takes the base class, so the one lambda serves all the 3D colliders registered below.
    auto trigger = [](Collider& c, const bool& v) { c.isTrigger = v; };
    R::Register<SphereCollider>("SphereCollider")
        .Setter<bool>("isTrigger", trigger)
        .Setter<Vector3>("center", [](SphereCollider& c, const Vector3& v) { c.SetCenter(v); })
        .Setter<float>("radius", [](SphereCollider& c, const float& v) { c.SetRadius(v); });
    R::Register<CapsuleCollider>("CapsuleCollider")
        .Setter<bool>("isTrigger", trigger)
        .Setter<Vector3>("center", [](CapsuleCollider& c, const Vector3& v) { c.SetCenter(v); })
        .Setter<float>("radius", [](CapsuleCollider& c, const float& v) { c.SetRadius(v); })
        .Setter<float>("height", [](CapsuleCollider& c, const float& v) { c.SetHeight(v); })
        .Setter<int>("direction", [](CapsuleCollider& c, const int& v) {
            // The direction is an axis index (0 x, 1 y, 2 z) that the 3D world uses to index the
            // scale. Any other number is dropped and the capsule keeps the direction it has.
            if (v >= 0 && v <= 2) c.SetDirection(v);
        });
    R::Register<MeshCollider>("MeshCollider")
        .Setter<bool>("isTrigger", trigger)
        .Setter<Ref<Mesh>>("sharedMesh",
                           [](MeshCollider& c, const Ref<Mesh>& m) { c.SetSharedMesh(m); });
    R::Register<Rigidbody>("Rigidbody")
        .Setter<float>("mass",
                       [](Rigidbody& b, const float& v) {
                           // A mass of 0 or less is skipped, so the body keeps its current mass.
                           if (v > 0) b.SetMass(v);
                       })
        .Setter<bool>("isKinematic", [](Rigidbody& b, const bool& v) { b.SetIsKinematic(v); })
        .Setter<bool>("useGravity", [](Rigidbody& b, const bool& v) { b.SetUseGravity(v); });

    auto trigger2d = [](Collider2D& c, const bool& v) { c.isTrigger = v; };
    auto offset = [](Collider2D& c, const Vector2& v) { c.SetOffset(v); };
    R::Register<BoxCollider2D>("BoxCollider2D")
        .Setter<bool>("isTrigger", trigger2d)
        .Setter<Vector2>("offset", offset)
        .Setter<Vector2>("size", [](BoxCollider2D& c, const Vector2& v) { c.SetSize(v); });
    R::Register<CircleCollider2D>("CircleCollider2D")
        .Setter<bool>("isTrigger", trigger2d)
        .Setter<Vector2>("offset", offset)
        .Setter<float>("radius", [](CircleCollider2D& c, const float& v) { c.SetRadius(v); });
    R::Register<Rigidbody2D>("Rigidbody2D")
        .Setter<bool>("isKinematic", [](Rigidbody2D& b, const bool& v) { b.SetIsKinematic(v); })
        .Setter<float>("mass",
                       [](Rigidbody2D& b, const float& v) {
                           // `Rigidbody2D::SetMass` fails with `ArgumentError` for 0 or less;
                           // skipping such a value keeps a bad mass in the data from raising that
                           // error.
                           if (v > 0) b.SetMass(v);
                       })
        .Setter<float>("gravityScale",
                       [](Rigidbody2D& b, const float& v) { b.SetGravityScale(v); });
}

}  // namespace Engine::detail
