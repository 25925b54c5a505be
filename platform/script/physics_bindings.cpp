/*
 * Registers the physics classes with a script domain, each Bind chain giving a script class its
 * base and its members. Getters are mostly plain member pointers, while setters for numeric values
 * are lambdas whose Checked parameter carries the permitted range, so the body only forwards a
 * value that has passed it. BindPhysics runs the three helpers in turn: shapes and bodies, then
 * the world-wide queries and settings, then the event names. Behaviour and Component are used as
 * bases but not bound here, so they have to be in the domain beforehand.
 */
#include "platform/script/physics_bindings.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/physics/event_trigger.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"
#include "platform/script/bind.h"
#include "platform/script/checked.h"
#include "platform/script/engine_bindings.h"

namespace Script {

namespace {

using namespace Engine;

/// A ray's hit as scripts hold it.
class RaycastResult : public Engine::Object {
public:
    // Takes a copy of the hit, because the Raycast binding passes in a local that is gone once it
    // returns.
    explicit RaycastResult(const RaycastHit& hit) : Object("RaycastHit"), hit(hit) {}
    RaycastHit hit;
};

// Shape values, bodies' state and world settings reach Bullet and Box2D, which must only ever
// see finite numbers in the ranges they handle (checked.h).
using Size = Checked<float, Range::Extent>;
using Size2 = Checked<Vector2, Range::Extent>;
using Size3 = Checked<Vector3, Range::Extent>;
using Offset2 = Checked<Vector2, Range::Coordinate>;
using Offset3 = Checked<Vector3, Range::Coordinate>;
using Velocity2 = Checked<Vector2, Range::Velocity>;
using Velocity3 = Checked<Vector3, Range::Velocity>;
using Mass = Checked<float, Range::Mass>;

// Each base is bound before the classes that extend it, and a new shape should keep that order.
// Flags such as isTrigger and isKinematic go without a Checked type, since a bool has no
// out-of-range value.
void BindColliders(Domain& domain) {
    Bind<Collider>(domain, "Engine.Collider")
        .Extends<Behaviour>()
        .Field("isTrigger", &Collider::isTrigger)
        .Property("attachedRigidbody", &Collider::attachedRigidbody);
    // Center and size are assigned straight to the fields, whereas the sphere and capsule go
    // through their Set methods. If BoxCollider ever has to react to a change, these two lambdas
    // must call the code that does it.
    Bind<BoxCollider>(domain, "Engine.BoxCollider")
        .Extends<Collider>()
        .Property("center", &BoxCollider::center,
                  [](BoxCollider& c, Offset3 center) { c.center = center; })
        .Property("size", &BoxCollider::size, [](BoxCollider& c, Size3 size) { c.size = size; })
        .Method("ClosestPoint",
                [](const BoxCollider& c, Checked<Vector3> point) { return c.ClosestPoint(point); });
    Bind<SphereCollider>(domain, "Engine.SphereCollider")
        .Extends<Collider>()
        .Property("center", &SphereCollider::center,
                  [](SphereCollider& c, Offset3 center) { c.SetCenter(center); })
        .Property("radius", &SphereCollider::radius,
                  [](SphereCollider& c, Size radius) { c.SetRadius(radius); });
    Bind<CapsuleCollider>(domain, "Engine.CapsuleCollider")
        .Extends<Collider>()
        .Property("center", &CapsuleCollider::center,
                  [](CapsuleCollider& c, Offset3 center) { c.SetCenter(center); })
        .Property("radius", &CapsuleCollider::radius,
                  [](CapsuleCollider& c, Size radius) { c.SetRadius(radius); })
        .Property("height", &CapsuleCollider::height,
                  [](CapsuleCollider& c, Size height) { c.SetHeight(height); })
        .Property("direction", &CapsuleCollider::direction, &CapsuleCollider::SetDirection);
    Bind<MeshCollider>(domain, "Engine.MeshCollider")
        .Extends<Collider>()
        .Property("sharedMesh", &MeshCollider::sharedMesh, &MeshCollider::SetSharedMesh);
    Bind<Rigidbody>(domain, "Engine.Rigidbody")
        .Extends<Component>()
        .Property("mass", &Rigidbody::mass, [](Rigidbody& r, Mass mass) { r.SetMass(mass); })
        .Property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::SetIsKinematic)
        .Property("useGravity", &Rigidbody::useGravity, &Rigidbody::SetUseGravity)
        .Property("velocity", &Rigidbody::velocity,
                  [](Rigidbody& r, Velocity3 velocity) { r.SetVelocity(velocity); });

    // The offset is bound on the base, so the box and circle get it through Extends; in 3D each
    // shape binds its own center instead.
    Bind<Collider2D>(domain, "Engine.Collider2D")
        .Extends<Behaviour>()
        .Field("isTrigger", &Collider2D::isTrigger)
        .Property("offset", &Collider2D::offset,
                  [](Collider2D& c, Offset2 offset) { c.SetOffset(offset); })
        .Property("attachedRigidbody", &Collider2D::attachedRigidbody)
        .Method("OverlapPoint",
                [](const Collider2D& c, Checked<Vector2> point) { return c.OverlapPoint(point); });
    Bind<BoxCollider2D>(domain, "Engine.BoxCollider2D")
        .Extends<Collider2D>()
        .Property("size", &BoxCollider2D::size,
                  [](BoxCollider2D& c, Size2 size) { c.SetSize(size); });
    Bind<CircleCollider2D>(domain, "Engine.CircleCollider2D")
        .Extends<Collider2D>()
        .Property("radius", &CircleCollider2D::radius,
                  [](CircleCollider2D& c, Size radius) { c.SetRadius(radius); });
    Bind<Rigidbody2D>(domain, "Engine.Rigidbody2D")
        .Extends<Component>()
        .Property("isKinematic", &Rigidbody2D::isKinematic, &Rigidbody2D::SetIsKinematic)
        .Property("mass", &Rigidbody2D::mass, [](Rigidbody2D& r, Mass mass) { r.SetMass(mass); })
        .Property("gravityScale", &Rigidbody2D::gravityScale,
                  [](Rigidbody2D& r, Checked<float, Range::GravityScale> scale) {
                      r.SetGravityScale(scale);
                  })
        .Property("velocity", &Rigidbody2D::velocity,
                  [](Rigidbody2D& r, Velocity2 velocity) { r.SetVelocity(velocity); });

    // Binding a class makes its members usable, while this list covers which components scripts
    // may add. Collider and Collider2D are left out because they serve only as bases here. A new
    // component that scripts should add needs both a Bind chain and an entry here.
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
    // Every property has a getter alone, so a hit is read-only to scripts. The rigidbody is worked
    // out by a call on each read, while the other four come from the stored copy.
    Bind<RaycastResult>(domain, "Engine.RaycastHit")
        .Property("collider", [](const RaycastResult& r) { return r.hit.collider; })
        .Property("point", [](const RaycastResult& r) { return r.hit.point; })
        .Property("normal", [](const RaycastResult& r) { return r.hit.normal; })
        .Property("distance", [](const RaycastResult& r) { return r.hit.distance; })
        .Property("rigidbody", [](const RaycastResult& r) { return r.hit.rigidbody(); });
    Bind<Physics>(domain, "Engine.Physics")
        .Static("Raycast",
                [](Offset3 origin, Checked<Vector3> direction, std::optional<double> maxDistance,
                   std::optional<bool> queryTriggers) -> Ref<RaycastResult> {
                    // A zero vector is finite and so gets through Checked, but it points nowhere.
                    // The test is for exactly zero: (0, 0, 0.001) is accepted.
                    if (glm::length(Vector3(direction)) == 0)
                        throw ArgumentError("Physics.Raycast: the direction is zero");
                    // No limit (math.huge) is the default; anything else is a finite distance.
                    float distance = std::numeric_limits<float>::infinity();
                    // The parameter is a bare double because a finite-only Checked type would
                    // refuse math.huge. Nil and math.huge both skip this block and leave the
                    // distance infinite; 50 goes through the check and becomes 50.0f. NaN and
                    // -math.huge differ from positive infinity, so they reach the check as well.
                    if (maxDistance && *maxDistance != std::numeric_limits<double>::infinity()) {
                        try {
                            // The range is checked on the double, before narrowing, since casting
                            // a value beyond float's range is undefined.
                            distance =
                                static_cast<float>(CheckNumber<Range::Distance>(*maxDistance));
                        } catch (const ConversionError& e) {
                            // This check runs inside the body, so the argument position and
                            // function name are added by hand. The #3 must change if the
                            // parameters are reordered.
                            throw ArgumentError(
                                std::string("bad argument #3 to 'Engine.Physics.Raycast' (") +
                                e.what() + ")");
                        }
                    }
                    RaycastHit hit;
                    // An omitted queryTriggers counts as true, and an explicit false is kept. On a
                    // miss the empty Ref reaches the script as nil and `hit` is never read.
                    if (!Physics::Raycast(origin, direction, hit, distance,
                                          queryTriggers.value_or(true)))
                        return {};
                    // Each successful cast allocates its own result, so one that a script keeps is
                    // not overwritten by a later cast.
                    return Ref<RaycastResult>(std::make_shared<RaycastResult>(hit));
                })
        .StaticProperty("gravity", &Physics::gravity,
                        [](Checked<Vector3, Range::Gravity> g) { Physics::SetGravity(g); })
        .StaticProperty(
            "fixedDeltaTime", &Physics::fixedDeltaTime,
            [](Checked<float, Range::TimeStep> seconds) { Physics::SetFixedDeltaTime(seconds); });
    Bind<Physics2D>(domain, "Engine.Physics2D")
        .StaticProperty("gravity", &Physics2D::gravity,
                        [](Checked<Vector2, Range::Gravity> g) { Physics2D::SetGravity(g); })
        .Static("OverlapPoint",
                [](Checked<Vector2> point) { return Physics2D::OverlapPoint(point); });
}

void BindNames(Domain& domain) {
    Bind<Engine::EventTriggerType>(domain, "Engine.EventTriggerType");
}

}  // namespace

// Colliders and bodies go first, so the classes that a hit's collider and rigidbody refer to are
// already bound when BindWorlds runs.
void BindPhysics(Domain& domain) {
    BindColliders(domain);
    BindWorlds(domain);
    BindNames(domain);
}

}  // namespace Script
