// The 3D world on Bullet: one rigid body per collider, contact pairs read from the dispatcher's
// manifolds after each step.

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/physics/detail/body_list.h"
#include "platform/physics/detail/pair_tracker.h"
#include "platform/physics/detail/worlds.h"
#include "platform/physics/physics.h"

namespace Engine::detail {

// Mirrors each 3D collider as a Bullet rigid body and carries poses, speeds and contacts between
// the two. `Sync` builds, rebuilds or moves bodies to match their colliders; `Step` and `Raycast`
// both start with it. After simulating, `Step` writes dynamic poses back, gathers contact points
// from Bullet's manifolds and hands the resulting events to both sides. Facts needed for filtering
// are copied into the collision objects at build time, so a change of kind or trigger flag takes
// effect through a rebuild.
enum class BodyKind { Static, Kinematic, Dynamic };

struct Body3D {
    Collider* collider = nullptr;
    const GameObject* object = nullptr;  // the collider's, for the pair filter
    std::unique_ptr<btTriangleMesh> mesh;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btRigidBody> body;  // null while the collider has no usable shape
    BodyKind kind = BodyKind::Static;
    bool trigger = false;
    Vector3 scale{1, 1, 1};
    Vector3 offset{0, 0, 0};           // shape centre in the object's (unscaled) local coordinates
    const BoxCollider* box = nullptr;  // a box's fields as built, to see them change
    Vector3 boxCenter{0, 0, 0}, boxSize{0, 0, 0};
    Vector3 lastPosition{0, 0, 0};
    Quaternion lastRotation{1, 0, 0, 0};
    std::size_t index = 0;
    bool refused = false;  // out of the world's range (body_list.h), warned
};

namespace {

btVector3 ToBt(Vector3 v) {
    return {v.x, v.y, v.z};
}
Vector3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
// Bullet wants w last and the engine's quaternion takes it first, so the two conversions reorder
// the components.
btQuaternion ToBt(Quaternion q) {
    return {q.x, q.y, q.z, q.w};
}
Quaternion FromBt(const btQuaternion& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}

// What the pair filter needs, kept in each collision object: its user index holds the kind and
// the trigger flag, user index 2 the instance id of the collider's object and user index 3 that
// of the collider.
constexpr int kKinematicBit = 1, kDynamicBit = 2, kTriggerBit = 4;

/// Pairs need a rigidbody on one side; two non-dynamic sides meet only through a trigger. Two
/// colliders of the same object never meet.
class Dispatcher : public btCollisionDispatcher {
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    // Replaces Bullet's own test. A kinematic body (1) against a static trigger (4) passes;
    // kinematic against kinematic without a trigger fails, and so does static against static,
    // trigger or not.
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        // Read from the collision objects themselves (see Tag), which are in cache here.
        if (a->getUserIndex2() == b->getUserIndex2()) return false;
        const int x = a->getUserIndex(), y = b->getUserIndex();
        const bool dynamic = ((x | y) & kDynamicBit) != 0;
        const bool trigger = ((x | y) & kTriggerBit) != 0;
        if (!dynamic && !(x & kKinematicBit) && !(y & kKinematicBit)) return false;
        return dynamic || trigger;
    }
};

/// What a solid contact carries for the notifications: points as seen from `a`.
struct SolidContact {
    // Left empty for trigger pairs.
    std::vector<ContactPoint> points;
};

}  // namespace

struct World3D::Impl {
    btDefaultCollisionConfiguration configuration;
    Dispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Holds pointers to the four members above, so it must be declared after them to be built last
    // and destroyed first.
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    BodyList<Body3D> bodies;
    bool delivering = false;  // contacts are being delivered
    PairTracker<Collider, SolidContact> tracker;

    Impl() { world.setGravity(ToBt(Physics::gravity())); }

    void Build(Body3D& b);
    bool FitsTheWorld(Body3D& b, Collider& c, Transform* t);
    void AddBody(Body3D& b, Collider& c, Rigidbody* rb, Transform* t);
    void Drop(Body3D& b) {
        if (b.body) world.removeRigidBody(b.body.get());
        b.body.reset();
        b.shape.reset();
        b.mesh.reset();
    }
    void Place(Body3D& b, Vector3 position, Quaternion rotation) {
        btTransform pose(ToBt(rotation), ToBt(position + rotation * (b.offset * b.scale)));
        b.body->setWorldTransform(pose);
        b.body->setInterpolationWorldTransform(pose);
        b.lastPosition = position;
        b.lastRotation = rotation;
    }
    void SyncBody(Body3D& b);
    void WriteBack(Body3D& b);
    void CollectContacts();
    void Deliver();
    Body3D* FirstDynamic(const Rigidbody& rb) const {
        for (auto& c : rb.gameObject()->GetComponents<Collider>()) {
            if (c->_body && c->_body->body && c->_body->kind == BodyKind::Dynamic) return c->_body;
        }
        return nullptr;
    }
};

namespace {

void MakeCapsuleShape(Body3D& b, const CapsuleCollider& capsule) {
    const Vector3 s = b.scale;
    b.offset = capsule.center();
    const int axis = capsule.direction();
    const float across = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
    const float radius = capsule.radius() * across;
    // Bullet's height is that of the cylinder between the two half spheres.
    const float straight = std::max(0.0f, capsule.height() * s[axis] - 2 * radius);
    if (axis == 0) b.shape = std::make_unique<btCapsuleShapeX>(radius, straight);
    if (axis == 1) b.shape = std::make_unique<btCapsuleShape>(radius, straight);
    if (axis == 2) b.shape = std::make_unique<btCapsuleShapeZ>(radius, straight);
}

// A mesh collider's triangles; none for a mesh without a triangle, and a refusal for one whose
// vertices lie beyond what Bullet handles. A mesh body never moves on its own.
void MakeMeshShape(Body3D& b, Collider& c, const MeshCollider& meshCollider) {
    const Vector3 s = b.scale;
    Ref<Mesh> mesh = meshCollider.sharedMesh();
    if (!mesh || mesh->triangles.size() < 3) return;
    for (const Vector3& vertex : mesh->vertices) {
        if (!Within(kMaxCoordinate, vertex * s)) return Refuse(b, c, "mesh");
    }
    if (b.kind == BodyKind::Dynamic) b.kind = BodyKind::Kinematic;
    b.mesh = std::make_unique<btTriangleMesh>();
    const auto& v = mesh->vertices;
    const auto& tri = mesh->triangles;
    auto at = [&](int k) {
        return k >= 0 && static_cast<std::size_t>(k) < v.size() ? ToBt(v[k] * s)
                                                                : btVector3(0, 0, 0);
    };
    for (std::size_t i = 0; i + 2 < tri.size(); i += 3)
        b.mesh->addTriangle(at(tri[i]), at(tri[i + 1]), at(tri[i + 2]));
    b.shape = std::make_unique<btBvhTriangleMeshShape>(b.mesh.get(), true);
}

// The collider's shape, sized by the body's scale, with the offset of its centre; none for a
// collider without one.
void MakeShape(Body3D& b, Collider& c) {
    const Vector3 s = b.scale;
    b.offset = {0, 0, 0};
    b.box = nullptr;
    if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
        b.box = box;
        b.boxCenter = box->center;
        b.boxSize = box->size;
        b.offset = box->center;
        b.shape = std::make_unique<btBoxShape>(ToBt(glm::abs(box->size) * s * 0.5f));
    } else if (auto* sphere = dynamic_cast<SphereCollider*>(&c)) {
        b.offset = sphere->center();
        b.shape = std::make_unique<btSphereShape>(sphere->radius() * std::max({s.x, s.y, s.z}));
    } else if (auto* capsule = dynamic_cast<CapsuleCollider*>(&c)) {
        MakeCapsuleShape(b, *capsule);
    } else if (auto* meshCollider = dynamic_cast<MeshCollider*>(&c)) {
        MakeMeshShape(b, c, *meshCollider);
    }
}

}  // namespace

void World3D::Impl::Build(Body3D& b) {
    Collider& c = *b.collider;
    Ref<Rigidbody> rb = c.attachedRigidbody();
    // A rebuilt body goes on at the speed it had.
    if (rb && b.body && b.kind == BodyKind::Dynamic)
        rb->_velocity = FromBt(b.body->getLinearVelocity());
    Drop(b);
    c._dirty = false;
    Transform* t = c.transform();
    b.object = c.gameObject();
    b.kind = !rb ? BodyKind::Static : rb->isKinematic() ? BodyKind::Kinematic : BodyKind::Dynamic;
    b.trigger = c.isTrigger;
    b.scale = glm::abs(t->lossyScale());
    MakeShape(b, c);
    if (!b.shape || !FitsTheWorld(b, c, t)) return;
    AddBody(b, c, rb.get(), t);
}

// Whether the shape's bounds, and the pose of its centre, lie within what Bullet handles; a
// body that does not is dropped and refused.
bool World3D::Impl::FitsTheWorld(Body3D& b, Collider& c, Transform* t) {
    btVector3 low, high;
    b.shape->getAabb(btTransform::getIdentity(), low, high);
    const Vector3 centre = t->position() + t->rotation() * (b.offset * b.scale);
    if (!Within(kMaxExtent, low.x(), low.y(), low.z(), high.x(), high.y(), high.z())) {
        Drop(b);
        Refuse(b, c, "size");
        return false;
    }
    if (!Within(kMaxCoordinate, centre) || !Usable(t->rotation())) {
        Drop(b);
        Refuse(b, c, "position");
        return false;
    }
    b.refused = false;
    return true;
}

// Makes the rigid body of a shaped body, tags it for the dispatcher, places it and adds it to
// the world.
void World3D::Impl::AddBody(Body3D& b, Collider& c, Rigidbody* rb, Transform* t) {
    const float mass = b.kind == BodyKind::Dynamic ? rb->mass() : 0.0f;
    btVector3 inertia(0, 0, 0);
    if (mass > 0) b.shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, b.shape.get(), inertia);
    b.body = std::make_unique<btRigidBody>(info);
    b.body->setUserPointer(&b);
    b.body->setUserIndex((b.kind == BodyKind::Kinematic ? kKinematicBit : 0) |
                         (b.kind == BodyKind::Dynamic ? kDynamicBit : 0) |
                         (b.trigger ? kTriggerBit : 0));
    b.body->setUserIndex2(b.object->GetInstanceID());
    b.body->setUserIndex3(c.GetInstanceID());
    int flags = b.body->getCollisionFlags();
    if (b.kind == BodyKind::Static) flags |= btCollisionObject::CF_STATIC_OBJECT;
    if (b.kind == BodyKind::Kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (b.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    b.body->setCollisionFlags(flags);
    if (b.kind != BodyKind::Static) b.body->setActivationState(DISABLE_DEACTIVATION);
    Place(b, t->position(), t->rotation());
    // Static bodies never meet each other; everything else meets everything (the dispatcher
    // decides the rest).
    const int group = b.kind == BodyKind::Static ? btBroadphaseProxy::StaticFilter
                                                 : btBroadphaseProxy::DefaultFilter;
    const int mask = b.kind == BodyKind::Static
                         ? btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter
                         : btBroadphaseProxy::AllFilter;
    world.addRigidBody(b.body.get(), group, mask);
    if (b.kind == BodyKind::Dynamic) {
        if (!rb->useGravity()) {
            b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            b.body->setGravity(btVector3(0, 0, 0));
        }
        b.body->setLinearVelocity(ToBt(rb->_velocity));
    }
}

// Adds two changes that set no dirty mark, the trigger flag and a box's fields, to the collider's
// own mark, and rebuilds or moves the body accordingly.
void World3D::Impl::SyncBody(Body3D& b) {
    const bool changed = b.collider->isTrigger != b.trigger ||
                         (b.box && (b.box->center != b.boxCenter || b.box->size != b.boxSize));
    const bool placed = SyncPose(
        b, *b.collider->transform(), b.collider->_dirty || changed, [&] { Build(b); },
        [&](Vector3 position, Quaternion rotation) { Place(b, position, rotation); });
    if (placed && b.kind == BodyKind::Dynamic) b.body->activate(true);
}

void World3D::Impl::WriteBack(Body3D& b) {
    if (!b.body || b.kind != BodyKind::Dynamic) return;
    Transform* t = b.collider->transform();
    const btTransform& pose = b.body->getWorldTransform();
    const Quaternion rotation = FromBt(pose.getRotation());
    if (!Within(kMaxCoordinate, FromBt(pose.getOrigin())) || !Usable(rotation)) {
        // Never hand a lost body's pose to the object: it leaves the world instead.
        Drop(b);
        Refuse(b, *b.collider, "position");
        return;
    }
    t->SetRotation(rotation);
    t->SetPosition(FromBt(pose.getOrigin()) - rotation * (b.offset * b.scale));
    b.lastPosition = t->position();
    b.lastRotation = t->rotation();
}

void World3D::Impl::CollectContacts() {
    const int count = dispatcher.getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        // Bullet keeps a manifold for a close pair even when it has no contact points.
        if (points == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        const int id0 = o0->getUserIndex3(), id1 = o1->getUserIndex3();
        // A new pair needs the shapes to meet; a touching one lasts while Bullet keeps points.
        bool meets = false;
        // Bullet also keeps points slightly apart. If the only distance is 0.01, `meets` stays
        // false and `Mark` is told so by its last argument.
        for (int j = 0; j < points && !meets; ++j)
            meets = m->getContactPoint(j).getDistance() <= 0;
        const bool trigger = ((o0->getUserIndex() | o1->getUserIndex()) & kTriggerBit) != 0;
        SolidContact contact;
        if (!trigger) {
            // Points as the lower-id side sees them: the normal on body 1 points towards body 0.
            const bool flip = id1 < id0;
            contact.points.reserve(points);
            for (int j = 0; j < points; ++j) {
                const btManifoldPoint& p = m->getContactPoint(j);
                Vector3 normal = FromBt(p.m_normalWorldOnB);
                // The position is the one on the partner's surface and the normal points from the
                // partner to the lower-id side. With ids 7 and 3, body 1 is that side, so the
                // point on body 0 and the negated normal are taken.
                contact.points.push_back(
                    {FromBt(flip ? p.getPositionWorldOnA() : p.getPositionWorldOnB()),
                     flip ? -normal : normal, p.getDistance()});
            }
        }
        tracker.Mark(id0, static_cast<Body3D*>(o0->getUserPointer())->collider, id1,
                     static_cast<Body3D*>(o1->getUserPointer())->collider, trigger,
                     std::move(contact), !meets);
    }
}

namespace {

// Describes the contact from the side of `self`, with velocity as partner minus own, after the
// step. The points are copied, so flipping normals for one side leaves the event's own points
// alone for the other.
Collision MakeCollision(Collider& self, Collider& partner, const std::vector<ContactPoint>& points,
                        bool flipNormals) {
    Collision c;
    c.collider = RefTo(&partner);
    c.rigidbody = partner.attachedRigidbody();
    c.gameObject = partner.gameObject() ? RefTo(partner.gameObject()) : nullptr;
    Ref<Rigidbody> own = self.attachedRigidbody();
    Vector3 mine = own ? own->velocity() : Vector3{0, 0, 0};
    Vector3 theirs = c.rigidbody ? c.rigidbody->velocity() : Vector3{0, 0, 0};
    c.relativeVelocity = theirs - mine;
    c.contacts = points;
    if (flipNormals) {
        for (auto& p : c.contacts)
            p.normal = -p.normal;
    }
    return c;
}

void Notify(ContactPhase phase, bool trigger, Collider& self, Collider& partner,
            const std::vector<ContactPoint>& points, bool flip) {
    if (trigger) {
        ForEachHandler(self, [&](ContactHandler& h) {
            if (phase == ContactPhase::Enter) h.OnTriggerEnter(partner);
            if (phase == ContactPhase::Stay) h.OnTriggerStay(partner);
            if (phase == ContactPhase::Exit) h.OnTriggerExit(partner);
        });
        return;
    }
    // A first pass looks for a handler, which spares copying the contact points when there is
    // none.
    bool any = false;
    ForEachHandler(self, [&](ContactHandler&) { any = true; });
    if (!any) return;
    const Collision collision = MakeCollision(self, partner, points, flip);
    ForEachHandler(self, [&](ContactHandler& h) {
        if (phase == ContactPhase::Enter) h.OnCollisionEnter(collision);
        if (phase == ContactPhase::Stay) h.OnCollisionStay(collision);
        if (phase == ContactPhase::Exit) h.OnCollisionExit(collision);
    });
}

}  // namespace

void World3D::Impl::Deliver() {
    const DeliveryScope scope(delivering);
    auto events = tracker.Finish();
    for (auto& e : events) {
        Notify(e.phase, e.trigger, *e.a, *e.b, e.extra.points, false);
        // The points were stored as `a` sees them, so the normals are flipped for `b`.
        Notify(e.phase, e.trigger, *e.b, *e.a, e.extra.points, true);
    }
}

World3D::World3D() : _impl(std::make_unique<Impl>()) {}

// Each body must leave the Bullet world while that still exists, hence the explicit `Drop`.
// Clearing `_body` keeps colliders that live on from pointing to freed records.
World3D::~World3D() {
    for (auto& b : _impl->bodies) {
        _impl->Drop(*b);
        b->collider->_body = nullptr;
    }
}

// Does nothing for a collider already in the world. The body itself is built at the next `Sync`.
void World3D::Add(Collider& collider) {
    if (collider._body) return;
    collider._body = &_impl->bodies.Add(collider);
    collider._dirty = true;
}

void World3D::Remove(Collider& collider) {
    Body3D* b = collider._body;
    if (!b) return;
    // Tracked pairs go first, then the body, and the record last, since the body's user pointer
    // leads to it.
    _impl->tracker.Remove(collider);
    _impl->Drop(*b);
    collider._body = nullptr;
    _impl->bodies.Remove(*b);
}

void World3D::Sync() {
    for (auto& b : _impl->bodies)
        _impl->SyncBody(*b);
}

void World3D::Step(float seconds) {
    // Checked before anything changes, in case a contact handler starts a step.
    CheckNotDelivering(_impl->delivering);
    Sync();
    // With 0 sub-steps Bullet advances once by exactly `seconds`, without splitting the time or
    // interpolating.
    _impl->world.stepSimulation(seconds, 0, seconds);
    for (auto& b : _impl->bodies)
        _impl->WriteBack(*b);
    _impl->CollectContacts();
    _impl->Deliver();
}

// Finds the closest hit along the ray. `hit` is written only when the result is true.
bool World3D::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, bool queryTriggers) {
    Sync();
    // The ray test goes through the broadphase, whose bounds would otherwise still be those from
    // before `Sync` moved bodies.
    _impl->world.updateAabbs();
    // Bullet needs a finite end point, so an infinite distance becomes 1e7. A distance of 0 or
    // less finds nothing.
    const float reach = std::isfinite(maxDistance) ? maxDistance : 1e7f;
    if (!(reach > 0)) return false;
    const btVector3 from = ToBt(ray.origin);
    // `hit.distance` is a fraction of `reach`, so it is a world length only if the direction has
    // length 1.
    const btVector3 to = ToBt(ray.origin + ray.direction * reach);
    struct Callback : btCollisionWorld::ClosestRayResultCallback {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        bool triggers = true;
        // Triggers are turned away during the search, not after it, so a solid collider behind one
        // can still be the closest hit. Collision groups play no part.
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (!triggers && static_cast<const Body3D*>(o->getUserPointer())->trigger) return false;
            return true;
        }
    } callback(from, to);
    callback.triggers = queryTriggers;
    _impl->world.rayTest(from, to, callback);
    if (!callback.hasHit()) return false;
    auto* b = static_cast<const Body3D*>(callback.m_collisionObject->getUserPointer());
    hit.collider = RefTo(b->collider);
    hit.point = FromBt(callback.m_hitPointWorld);
    hit.normal = FromBt(callback.m_hitNormalWorld);
    // The fraction runs from 0 at the origin to 1 at the end: 0.25 with a reach of 40 is 10.
    hit.distance = callback.m_closestHitFraction * reach;
    return true;
}

// Read from the first dynamic body, or from the stored velocity if there is none.
Vector3 World3D::Velocity(const Rigidbody& rb) const {
    Body3D* b = rb.gameObject() ? _impl->FirstDynamic(rb) : nullptr;
    return b ? FromBt(b->body->getLinearVelocity()) : rb._velocity;
}

// Sets every dynamic body of the object, as each collider has its own; static and kinematic ones
// are left alone.
void World3D::SetVelocity(const Rigidbody& rb, Vector3 velocity) {
    if (!rb.gameObject()) return;
    for (auto& c : rb.gameObject()->GetComponents<Collider>()) {
        if (c->_body && c->_body->body && c->_body->kind == BodyKind::Dynamic) {
            c->_body->body->setLinearVelocity(ToBt(velocity));
            c->_body->body->activate(true);
        }
    }
}

// Bullet passes the new value on to its bodies, except those flagged in `Build` as being without
// gravity.
void World3D::SetGravity(Vector3 gravity) {
    _impl->world.setGravity(ToBt(gravity));
}

}  // namespace Engine::detail
