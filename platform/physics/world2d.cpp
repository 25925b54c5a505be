// The 2D world on Box2D: one body with one fixture per collider, touching pairs read from the
// world's contact list after each step.

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/physics/detail/body_list.h"
#include "platform/physics/detail/pair_tracker.h"
#include "platform/physics/detail/worlds.h"
#include "platform/physics/physics2d.h"

namespace Engine::detail {

// Joins one collider to its Box2D body. Both `Collider2D::_body` and the body's user data hold
// this struct's address, so an entry must stay where it is until World2D::Remove or the world's
// destructor.
struct Body2D {
    Collider2D* collider = nullptr;
    b2Body* body = nullptr;  // owned by the world; null while the shape is unusable
    bool dynamic = false;
    // The collider's `isTrigger` as built. The flag is a plain public field with no setter to mark
    // the shape dirty, so SyncBody compares the two.
    bool trigger = false;
    Vector3 scale{1, 1, 1};
    Vector3 lastPosition{0, 0, 0};
    Quaternion lastRotation{1, 0, 0, 0};
    std::size_t index = 0;
    bool refused = false;  // out of the world's range (body_list.h), warned
};

namespace {

constexpr float kDegrees = 57.29577951308232f;

/// The body's angle for an object's rotation: its turn about z.
float AngleOf(Quaternion rotation) {
    // Turns the local x axis and measures it in the plane: a quarter turn about z gives (0, 1, 0),
    // and atan2(1, 0) is pi/2.
    Vector3 right = rotation * Vector3{1, 0, 0};
    return std::atan2(right.y, right.x);
}

struct Contact2D {
    int points = 0;
};

}  // namespace

struct World2D::Impl {
    b2World world{b2Vec2(Physics2D::gravity().x, Physics2D::gravity().y)};
    BodyList<Body2D> bodies;
    bool delivering = false;  // contacts are being delivered
    PairTracker<Collider2D, Contact2D> tracker;

    // Destroying the body also frees its fixtures and contacts. The entry stays listed with a null
    // `body`, which the other methods test for before using it.
    void Drop(Body2D& b) {
        if (b.body) world.DestroyBody(b.body);
        b.body = nullptr;
    }
    void Build(Body2D& b);
    // Needs an existing body. The body's origin is the shape's centre, not the object's position,
    // so the scaled offset is turned and added: an object at (10, 0) with offset (1, 0), scale 2
    // and a quarter turn puts its body at (10, 2).
    void Place(Body2D& b, Vector3 position, Quaternion rotation) {
        Vector2 offset = b.collider->offset() * Vector2(b.scale);
        float angle = AngleOf(rotation);
        Vector2 rotated{offset.x * std::cos(angle) - offset.y * std::sin(angle),
                        offset.x * std::sin(angle) + offset.y * std::cos(angle)};
        b.body->SetTransform(b2Vec2(position.x + rotated.x, position.y + rotated.y), angle);
        b.lastPosition = position;
        b.lastRotation = rotation;
    }
    void SyncBody(Body2D& b);
    void WriteBack(Body2D& b);
    void CollectContacts();
    void Deliver();
};

// Makes the body anew from the collider's present state. The old body goes first, so each early
// return leaves the collider registered but without a body, out of contacts and queries.
void World2D::Impl::Build(Body2D& b) {
    Drop(b);
    Collider2D& c = *b.collider;
    c._dirty = false;
    Transform* t = c.transform();
    Ref<Rigidbody2D> rb = c.attachedRigidbody();
    // A mirrored object has a negative scale; the absolute value keeps the extents below positive.
    b.scale = glm::abs(t->lossyScale());
    b2PolygonShape box;
    b2CircleShape circle;
    b2Shape* shape = nullptr;
    const Vector3 position = t->position();
    const Vector2 offset = c.offset() * Vector2(b.scale);
    if (!Within(kMaxCoordinate, position.x, position.y, offset.x, offset.y) ||
        !Usable(t->rotation()))
        return Refuse(b, c, "position");
    if (auto* bc = dynamic_cast<BoxCollider2D*>(&c)) {
        Vector2 half = bc->size() * Vector2(b.scale) * 0.5f;
        if (!Within(kMaxExtent, half.x, half.y)) return Refuse(b, c, "size");
        // An empty box simply gets no body; unlike an oversized one it is not refused.
        if (half.x <= 0 || half.y <= 0) return;
        box.SetAsBox(half.x, half.y);
        shape = &box;
    } else if (auto* cc = dynamic_cast<CircleCollider2D*>(&c)) {
        // A circle cannot become an ellipse, so the larger scale wins: radius 0.5 under scale (2,
        // 3) becomes 1.5.
        circle.m_radius = cc->radius() * std::max(b.scale.x, b.scale.y);
        if (!Within(kMaxExtent, circle.m_radius)) return Refuse(b, c, "size");
        if (circle.m_radius <= 0) return;
        shape = &circle;
    }
    if (!shape) return;
    b.refused = false;
    b2BodyDef def;
    b.dynamic = rb && !rb->isKinematic();
    def.type = !rb ? b2_staticBody : rb->isKinematic() ? b2_kinematicBody : b2_dynamicBody;
    // Lets CollectContacts get from a fixture's body back to this entry.
    def.userData.pointer = reinterpret_cast<uintptr_t>(&b);
    if (rb) {
        def.gravityScale = rb->gravityScale();
        def.linearVelocity = b2Vec2(rb->_velocity.x, rb->_velocity.y);
    }
    b.body = world.CreateBody(&def);
    b2FixtureDef fixture;
    fixture.shape = shape;
    fixture.isSensor = c.isTrigger;
    b.trigger = c.isTrigger;
    // Only a starting value: for a dynamic body the rigidbody's own mass replaces the one derived
    // from this density.
    fixture.density = 1;
    b.body->CreateFixture(&fixture);
    if (b.dynamic) {
        b2MassData mass;
        b.body->GetMassData(&mass);
        mass.mass = rb->mass();
        b.body->SetMassData(&mass);
    }
    Place(b, t->position(), t->rotation());
}

void World2D::Impl::SyncBody(Body2D& b) {
    const bool placed = SyncPose(
        b, *b.collider->transform(), b.collider->_dirty || b.collider->isTrigger != b.trigger,
        [&] { Build(b); },
        [&](Vector3 position, Quaternion rotation) { Place(b, position, rotation); });
    // SetTransform does not wake a sleeping body, and the step would pass over it.
    if (placed) b.body->SetAwake(true);
}

// Carries the simulated pose back to the object, the reverse of Place. Static and kinematic bodies
// are skipped because they follow their object, not the other way round.
void World2D::Impl::WriteBack(Body2D& b) {
    if (!b.body || !b.dynamic) return;
    Transform* t = b.collider->transform();
    const float angle = b.body->GetAngle();
    const b2Vec2 p = b.body->GetPosition();
    if (!Within(kMaxCoordinate, p.x, p.y, angle)) {
        // Never hand a lost body's pose to the object: it leaves the world instead.
        Drop(b);
        Refuse(b, *b.collider, "position");
        return;
    }
    Vector2 offset = b.collider->offset() * Vector2(b.scale);
    Vector2 rotated{offset.x * std::cos(angle) - offset.y * std::sin(angle),
                    offset.x * std::sin(angle) + offset.y * std::cos(angle)};
    // Keep the object's tilt out of the plane; only its turn about z follows the body.
    Vector3 euler = t->eulerAngles();
    t->SetRotation(Math::Euler(euler.x, euler.y, angle * kDegrees));
    t->SetPosition({p.x - rotated.x, p.y - rotated.y, t->position().z});
    // Read back from the transform after both setters, so that rounding there is not taken for a
    // move made by code.
    b.lastPosition = t->position();
    b.lastRotation = t->rotation();
}

void World2D::Impl::CollectContacts() {
    for (b2Contact* k = world.GetContactList(); k; k = k->GetNext()) {
        // Box2D lists a contact as soon as the bounding boxes overlap; only touching shapes count
        // here.
        if (!k->IsTouching() || !k->IsEnabled()) continue;
        auto* x = reinterpret_cast<Body2D*>(k->GetFixtureA()->GetBody()->GetUserData().pointer);
        auto* y = reinterpret_cast<Body2D*>(k->GetFixtureB()->GetBody()->GetUserData().pointer);
        // Each collider has its own body, so two on one object can touch; the object is not told
        // of contact with itself.
        if (x->collider->gameObject() == y->collider->gameObject()) continue;
        const bool trigger = k->GetFixtureA()->IsSensor() || k->GetFixtureB()->IsSensor();
        tracker.Mark(x->collider->GetInstanceID(), x->collider, y->collider->GetInstanceID(),
                     y->collider, trigger, {k->GetManifold()->pointCount}, false);
    }
}

namespace {

// Describes the contact as `self` sees it. The velocity is the partner's minus its own, with a
// missing rigidbody counted as at rest: own (1, 0) and partner (-2, 0) give (-3, 0).
Collision2D MakeCollision(Collider2D& self, Collider2D& partner, int points) {
    Collision2D c;
    c.collider = RefTo(&partner);
    c.otherCollider = RefTo(&self);
    c.rigidbody = partner.attachedRigidbody();
    c.gameObject = partner.gameObject() ? RefTo(partner.gameObject()) : nullptr;
    Ref<Rigidbody2D> own = self.attachedRigidbody();
    Vector2 mine = own ? own->velocity() : Vector2{0, 0};
    Vector2 theirs = c.rigidbody ? c.rigidbody->velocity() : Vector2{0, 0};
    c.relativeVelocity = theirs - mine;
    c.contactCount = points;
    return c;
}

void Notify(ContactPhase phase, bool trigger, Collider2D& self, Collider2D& partner, int points) {
    if (trigger) {
        ForEachHandler(self, [&](ContactHandler& h) {
            if (phase == ContactPhase::Enter) h.OnTriggerEnter2D(partner);
            if (phase == ContactPhase::Stay) h.OnTriggerStay2D(partner);
            if (phase == ContactPhase::Exit) h.OnTriggerExit2D(partner);
        });
        return;
    }
    // A first pass looks for a handler, so the collision and its rigidbody lookups are made only
    // when someone will receive them.
    bool any = false;
    ForEachHandler(self, [&](ContactHandler&) { any = true; });
    if (!any) return;
    const Collision2D collision = MakeCollision(self, partner, points);
    ForEachHandler(self, [&](ContactHandler& h) {
        if (phase == ContactPhase::Enter) h.OnCollisionEnter2D(collision);
        if (phase == ContactPhase::Stay) h.OnCollisionStay2D(collision);
        if (phase == ContactPhase::Exit) h.OnCollisionExit2D(collision);
    });
}

}  // namespace

// Each event is told twice with the sides swapped, so both objects hear of it. The scope keeps
// `delivering` set throughout, which Step checks on entry.
void World2D::Impl::Deliver() {
    const DeliveryScope scope(delivering);
    auto events = tracker.Finish();
    for (auto& e : events) {
        Notify(e.phase, e.trigger, *e.a, *e.b, e.extra.points);
        Notify(e.phase, e.trigger, *e.b, *e.a, e.extra.points);
    }
}

World2D::World2D() : _impl(std::make_unique<Impl>()) {}

// Colliders may outlive the world, so their pointers into it are cleared; the bodies go with the
// `b2World`.
World2D::~World2D() {
    for (auto& b : _impl->bodies)
        b->collider->_body = nullptr;
}

// Adding twice does nothing. No body is made here: the dirty mark leaves that to the next Sync.
void World2D::Add(Collider2D& collider) {
    if (collider._body) return;
    collider._body = &_impl->bodies.Add(collider);
    collider._dirty = true;
}

// The order matters: the tracker forgets the collider and the body is destroyed while the entry
// still exists, and the entry itself goes last.
void World2D::Remove(Collider2D& collider) {
    Body2D* b = collider._body;
    if (!b) return;
    _impl->tracker.Remove(collider);
    _impl->Drop(*b);
    collider._body = nullptr;
    _impl->bodies.Remove(*b);
}

void World2D::Sync() {
    for (auto& b : _impl->bodies)
        _impl->SyncBody(*b);
}

// Changes made by code go in first, then the simulation runs, and poses are written back before
// contacts are delivered, so handlers see the objects where the step left them.
void World2D::Step(float seconds) {
    CheckNotDelivering(_impl->delivering);
    Sync();
    // Box2D's velocity and position iterations for the solver.
    _impl->world.Step(seconds, 8, 3);
    for (auto& b : _impl->bodies)
        _impl->WriteBack(*b);
    _impl->CollectContacts();
    _impl->Deliver();
}

// The first dynamic body on the object answers; without one, the velocity stored in the rigidbody
// does.
Vector2 World2D::Velocity(const Rigidbody2D& rb) const {
    if (rb.gameObject()) {
        for (auto& c : rb.gameObject()->GetComponents<Collider2D>()) {
            if (c->_body && c->_body->body && c->_body->dynamic) {
                b2Vec2 v = c->_body->body->GetLinearVelocity();
                return {v.x, v.y};
            }
        }
    }
    return rb._velocity;
}

void World2D::SetVelocity(const Rigidbody2D& rb, Vector2 velocity) {
    if (!rb.gameObject()) return;
    for (auto& c : rb.gameObject()->GetComponents<Collider2D>()) {
        if (c->_body && c->_body->body) {
            c->_body->body->SetLinearVelocity(b2Vec2(velocity.x, velocity.y));
            // Box2D wakes a body by itself only for a non-zero velocity.
            c->_body->body->SetAwake(true);
        }
    }
}

void World2D::SetGravity(Vector2 gravity) {
    _impl->world.SetGravity(b2Vec2(gravity.x, gravity.y));
}

// Syncs first, so objects moved since the last step are tested where they are now. The list is
// walked from its end, and trigger shapes count as well.
Collider2D* World2D::OverlapPoint(Vector2 point) {
    Sync();
    const b2Vec2 p(point.x, point.y);
    for (auto it = _impl->bodies.rbegin(); it != _impl->bodies.rend(); ++it) {
        b2Body* body = (*it)->body;
        if (!body) continue;
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            if (f->TestPoint(p)) return (*it)->collider;
        }
    }
    return nullptr;
}

}  // namespace Engine::detail
