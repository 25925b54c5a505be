#include "platform/script/physics_bindings.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/physics/event_trigger.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"

namespace Script {

namespace {

using namespace Engine;

/// A ray's hit as scripts hold it.
class RaycastResult : public Engine::Object {
public:
    explicit RaycastResult(const RaycastHit& hit) : Object("RaycastHit"), hit(hit) {}
    RaycastHit hit;
};

void BindColliders(Domain& domain) {
    Bind<Collider>(domain, "Engine.Collider")
        .Extends<Behaviour>()
        .Field("isTrigger", &Collider::isTrigger)
        .Property("attachedRigidbody", &Collider::attachedRigidbody);
    Bind<BoxCollider>(domain, "Engine.BoxCollider")
        .Extends<Collider>()
        .Field("center", &BoxCollider::center)
        .Field("size", &BoxCollider::size)
        .Method("ClosestPoint", &BoxCollider::ClosestPoint);
    Bind<SphereCollider>(domain, "Engine.SphereCollider")
        .Extends<Collider>()
        .Property("center", &SphereCollider::center, &SphereCollider::SetCenter)
        .Property("radius", &SphereCollider::radius, &SphereCollider::SetRadius);
    Bind<CapsuleCollider>(domain, "Engine.CapsuleCollider")
        .Extends<Collider>()
        .Property("center", &CapsuleCollider::center, &CapsuleCollider::SetCenter)
        .Property("radius", &CapsuleCollider::radius, &CapsuleCollider::SetRadius)
        .Property("height", &CapsuleCollider::height, &CapsuleCollider::SetHeight)
        .Property("direction", &CapsuleCollider::direction, &CapsuleCollider::SetDirection);
    Bind<MeshCollider>(domain, "Engine.MeshCollider")
        .Extends<Collider>()
        .Property("sharedMesh", &MeshCollider::sharedMesh, &MeshCollider::SetSharedMesh);
    Bind<Rigidbody>(domain, "Engine.Rigidbody")
        .Extends<Component>()
        .Property("mass", &Rigidbody::mass, &Rigidbody::SetMass)
        .Property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::SetIsKinematic)
        .Property("useGravity", &Rigidbody::useGravity, &Rigidbody::SetUseGravity)
        .Property("velocity", &Rigidbody::velocity, &Rigidbody::SetVelocity);

    Bind<Collider2D>(domain, "Engine.Collider2D")
        .Extends<Behaviour>()
        .Field("isTrigger", &Collider2D::isTrigger)
        .Property("offset", &Collider2D::offset, &Collider2D::SetOffset)
        .Property("attachedRigidbody", &Collider2D::attachedRigidbody)
        .Method("OverlapPoint", &Collider2D::OverlapPoint);
    Bind<BoxCollider2D>(domain, "Engine.BoxCollider2D")
        .Extends<Collider2D>()
        .Property("size", &BoxCollider2D::size, &BoxCollider2D::SetSize);
    Bind<CircleCollider2D>(domain, "Engine.CircleCollider2D")
        .Extends<Collider2D>()
        .Property("radius", &CircleCollider2D::radius, &CircleCollider2D::SetRadius);
    Bind<Rigidbody2D>(domain, "Engine.Rigidbody2D")
        .Extends<Component>()
        .Property("isKinematic", &Rigidbody2D::isKinematic, &Rigidbody2D::SetIsKinematic)
        .Property("mass", &Rigidbody2D::mass, &Rigidbody2D::SetMass)
        .Property("gravityScale", &Rigidbody2D::gravityScale, &Rigidbody2D::SetGravityScale)
        .Property("velocity", &Rigidbody2D::velocity, &Rigidbody2D::SetVelocity);

    ComponentFactories::Allow<BoxCollider>();
    ComponentFactories::Allow<SphereCollider>();
    ComponentFactories::Allow<CapsuleCollider>();
    ComponentFactories::Allow<MeshCollider>();
    ComponentFactories::Allow<Rigidbody>();
    ComponentFactories::Allow<BoxCollider2D>();
    ComponentFactories::Allow<CircleCollider2D>();
    ComponentFactories::Allow<Rigidbody2D>();
}

void BindWorlds(Domain& domain) {
    Bind<RaycastResult>(domain, "Engine.RaycastHit")
        .Property("collider", [](const RaycastResult& r) { return r.hit.collider; })
        .Property("point", [](const RaycastResult& r) { return r.hit.point; })
        .Property("normal", [](const RaycastResult& r) { return r.hit.normal; })
        .Property("distance", [](const RaycastResult& r) { return r.hit.distance; })
        .Property("rigidbody", [](const RaycastResult& r) { return r.hit.rigidbody(); });
    Bind<Physics>(domain, "Engine.Physics")
        .Static(
            "Raycast",
            [](Vector3 origin, Vector3 direction, std::optional<float> maxDistance,
               std::optional<bool> queryTriggers) -> Ref<RaycastResult> {
                if (glm::length(direction) == 0)
                    throw ArgumentError("Physics.Raycast: the direction is zero");
                RaycastHit hit;
                if (!Physics::Raycast(origin, direction, hit,
                                      maxDistance.value_or(std::numeric_limits<float>::infinity()),
                                      queryTriggers.value_or(true)))
                    return {};
                return Ref<RaycastResult>(std::make_shared<RaycastResult>(hit));
            })
        .StaticProperty("gravity", &Physics::gravity, &Physics::SetGravity)
        .StaticProperty("fixedDeltaTime", &Physics::fixedDeltaTime, &Physics::SetFixedDeltaTime);
    Bind<Physics2D>(domain, "Engine.Physics2D")
        .StaticProperty("gravity", &Physics2D::gravity, &Physics2D::SetGravity)
        .Static("OverlapPoint", &Physics2D::OverlapPoint);
}

void BindNames(Domain& domain) {
    Bind<Engine::EventTriggerType>(domain, "Engine.EventTriggerType");
}

}  // namespace

void BindPhysics(Domain& domain) {
    BindColliders(domain);
    BindWorlds(domain);
    BindNames(domain);
}

}  // namespace Script
