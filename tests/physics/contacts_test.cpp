// Real bodies in the 3D and 2D worlds, stepped frame by frame: enter, stay and exit of triggers
// and solid contacts, destruction of a partner, kinds of bodies, and rays.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/engine/assets/component_registry.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"

namespace {

using namespace Engine;
using Journal = std::vector<std::string>;

/// Writes "<object>:<call>:<partner>" for each enter and exit it receives (stays are counted).
class ContactLog : public Behaviour, public ContactHandler {
public:
    explicit ContactLog(Journal* journal) : journal(journal) {}
    Journal* journal;
    int stays = 0;
    std::vector<Collision> collisions;

    void OnTriggerEnter(Collider& other) override { Note("TriggerEnter", other); }
    void OnTriggerStay(Collider&) override { ++stays; }
    void OnTriggerExit(Collider& other) override { Note("TriggerExit", other); }
    void OnCollisionEnter(const Collision& c) override {
        collisions.push_back(c);
        Note("CollisionEnter", *c.collider);
    }
    void OnCollisionStay(const Collision&) override { ++stays; }
    void OnCollisionExit(const Collision& c) override { Note("CollisionExit", *c.collider); }
    void OnTriggerEnter2D(Collider2D& other) override { Note("TriggerEnter2D", other); }
    void OnTriggerExit2D(Collider2D& other) override { Note("TriggerExit2D", other); }
    void OnCollisionEnter2D(const Collision2D& c) override {
        Note("CollisionEnter2D", *c.collider);
    }
    void OnCollisionExit2D(const Collision2D& c) override { Note("CollisionExit2D", *c.collider); }

private:
    void Note(const char* what, Object& other) {
        ASSERT_TRUE(Object::IsAlive(gameObject())) << "called on a destroyed object";
        // The partner may be on its way out; its name is kept in the collider.
        std::string partner = other.name();
        journal->push_back(gameObject()->name() + ":" + what + ":" + partner);
    }
};

class PhysicsTest : public ::testing::Test {
protected:
    std::optional<Player> player{std::in_place};
    Journal journal;

    /// Ends the player and starts another, with an empty journal.
    void Fresh() {
        player.reset();
        player.emplace();
        journal.clear();
    }

    /// An object with a box collider (named after the object so journals name partners).
    Ref<BoxCollider> Box(const std::string& name, Vector3 position, Vector3 size, bool trigger,
                         int body /* 0 none, 1 kinematic, 2 dynamic */) {
        auto go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        if (body) go->AddComponent<Rigidbody>()->SetIsKinematic(body == 1);
        auto box = go->AddComponent<BoxCollider>();
        box->size = size;
        box->isTrigger = trigger;
        go->AddComponent<ContactLog>(&journal);
        return box;
    }
    Ref<Collider2D> Box2D(const std::string& name, Vector2 position, Vector2 size, bool trigger,
                          int body) {
        auto go = GameObject::Create(name);
        go->transform()->SetPosition({position.x, position.y, 0});
        if (body) go->AddComponent<Rigidbody2D>()->SetIsKinematic(body == 1);
        auto box = go->AddComponent<BoxCollider2D>();
        box->SetSize(size);
        box->isTrigger = trigger;
        go->AddComponent<ContactLog>(&journal);
        return box;
    }
    void Frames(int n) { player->StepFrames(n, 0.02f); }
};

TEST_F(PhysicsTest, DynamicBoxFallsThroughStaticTriggerEnteringThenLeaving) {
    Box("zone", {0, 0, 0}, {4, 1, 4}, true, 0);
    auto falling = Box("crate", {0, 3, 0}, {1, 1, 1}, false, 2);
    Frames(150);
    EXPECT_EQ(journal, (Journal{"zone:TriggerEnter:crate", "crate:TriggerEnter:zone",
                                "zone:TriggerExit:crate", "crate:TriggerExit:zone"}));
    EXPECT_GT(falling->GetComponent<ContactLog>()->stays, 0);
    // The dynamic body wrote its pose back to the transform.
    EXPECT_LT(falling->transform()->position().y, -3.0f);
}

TEST_F(PhysicsTest, SolidBodiesCollideAndPartWithPartnerAndPoints) {
    auto ground = Box("ground", {0, 0, 0}, {10, 1, 10}, false, 0);
    auto crate = Box("crate", {0, 2, 0}, {1, 1, 1}, false, 2);
    Frames(100);
    ASSERT_EQ(journal, (Journal{"ground:CollisionEnter:crate", "crate:CollisionEnter:ground"}));
    // It rests on the ground: top of the ground at 0.5, half the crate above it.
    EXPECT_NEAR(crate->transform()->position().y, 1.0f, 0.05f);
    const auto& seen = crate->GetComponent<ContactLog>()->collisions.at(0);
    EXPECT_TRUE(seen.collider == ground);
    EXPECT_TRUE(seen.gameObject == RefTo(ground->gameObject()));
    ASSERT_FALSE(seen.contacts.empty());
    EXPECT_GT(seen.contacts[0].normal.y, 0.9f);  // from the ground up towards the crate
    const auto& felt = ground->GetComponent<ContactLog>()->collisions.at(0);
    EXPECT_LT(felt.contacts[0].normal.y, -0.9f);
    EXPECT_TRUE(felt.rigidbody == crate->attachedRigidbody());

    // A script lifts the crate away: the contact ends.
    crate->transform()->SetPosition({0, 10, 0});
    Frames(1);
    EXPECT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[2], "ground:CollisionExit:crate");
    EXPECT_EQ(journal[3], "crate:CollisionExit:ground");
}

TEST_F(PhysicsTest, DestroyedPartnerEndsContactWithoutCallingIntoIt) {
    Box("zone", {0, 0, 0}, {4, 4, 4}, true, 0);
    auto visitor = Box("visitor", {0, 0, 0}, {1, 1, 1}, false, 1);
    Frames(1);
    ASSERT_EQ(journal, (Journal{"zone:TriggerEnter:visitor", "visitor:TriggerEnter:zone"}));
    Object::Destroy(visitor->gameObject()->shared_from_this());
    Frames(3);
    EXPECT_EQ(journal, (Journal{"zone:TriggerEnter:visitor", "visitor:TriggerEnter:zone",
                                "zone:TriggerExit:visitor"}));
}

/// Destroys its partner's object at once when a trigger overlap begins.
class Destroyer : public Behaviour, public ContactHandler {
public:
    void OnTriggerEnter(Collider& other) override {
        // Stepping from inside the delivery is refused; destroying is fine.
        EXPECT_THROW(Physics::Simulate(0.02f), InvalidOperationError);
        if (other.gameObject()) Object::DestroyImmediate(other.gameObject()->shared_from_this());
    }
};

TEST_F(PhysicsTest, HandlerDestroyingItsPartnerMidDeliveryIsSafe) {
    // The zone is made first, so its side hears of the pair first and destroys the visitor
    // before the visitor's side is told.
    auto zone = Box("zone", {0, 0, 0}, {4, 4, 4}, true, 0);
    zone->gameObject()->AddComponent<Destroyer>();
    Box("visitor", {0, 0, 0}, {1, 1, 1}, false, 1);
    Frames(3);
    EXPECT_EQ(journal, (Journal{"zone:TriggerEnter:visitor", "zone:TriggerExit:visitor"}));
}

TEST_F(PhysicsTest, DisabledColliderEndsContactForBothSides) {
    auto ground = Box("ground", {0, 0, 0}, {10, 1, 10}, false, 0);
    Box("crate", {0, 0.99f, 0}, {1, 1, 1}, false, 2);
    Frames(1);
    ASSERT_EQ(journal.size(), 2u);
    ground->SetEnabled(false);
    Frames(1);
    EXPECT_EQ(journal, (Journal{"ground:CollisionEnter:crate", "crate:CollisionEnter:ground",
                                "ground:CollisionExit:crate", "crate:CollisionExit:ground"}));
}

TEST_F(PhysicsTest, KindsOfBodiesDecideWhichPairsMeet) {
    struct Case {
        const char* name;
        int bodyA, bodyB;
        bool triggerA;
        bool meet;
    };
    const Case cases[] = {
        {"static trigger and static box", 0, 0, true, false},
        {"static trigger and kinematic box", 0, 1, true, true},
        {"two kinematic, one a trigger", 1, 1, true, true},
        {"two kinematic solids", 1, 1, false, false},
        {"kinematic solid and static solid", 1, 0, false, false},
    };
    for (const auto& c : cases) {
        Fresh();
        Box("a", {0, 0, 0}, {2, 2, 2}, c.triggerA, c.bodyA);
        auto b = Box("b", {5, 0, 0}, {1, 1, 1}, false, c.bodyB);
        Frames(1);
        // The script moves b into a: colliders follow their transforms.
        b->transform()->SetPosition({0.5f, 0, 0});
        Frames(1);
        EXPECT_EQ(!journal.empty(), c.meet) << c.name;
    }
}

TEST_F(PhysicsTest, RegisteredComponentsComeFromTemplateFields) {
    // What a template's JSON gives: the registry makes the components and sets their fields.
    auto number = [](double n) {
        FieldValue v;
        v.kind = FieldValue::Kind::Number;
        v.number = n;
        return v;
    };
    FieldValue yes;
    yes.kind = FieldValue::Kind::Bool;
    yes.boolean = true;
    auto ball = GameObject::Create("ball");
    ball->AddComponent<ContactLog>(&journal);
    ASSERT_TRUE(ComponentRegistry::Create("Rigidbody", *ball));
    EXPECT_TRUE(ComponentRegistry::SetField("Rigidbody", *ball->GetComponent<Rigidbody>(),
                                            "isKinematic", yes));
    auto sphere = ComponentRegistry::Create("SphereCollider", *ball);
    ASSERT_TRUE(sphere);
    EXPECT_TRUE(ComponentRegistry::SetField("SphereCollider", *sphere, "radius", number(2)));
    EXPECT_TRUE(ComponentRegistry::SetField("SphereCollider", *sphere, "isTrigger", yes));
    Box("wall", {2.5f, 0, 0}, {1, 1, 1}, false, 0);
    Frames(1);
    EXPECT_EQ(journal, (Journal{"ball:TriggerEnter:wall", "wall:TriggerEnter:ball"}));
    EXPECT_TRUE(ComponentRegistry::IsRegistered("BoxCollider2D"));
    EXPECT_TRUE(ComponentRegistry::IsRegistered("Rigidbody2D"));
}

TEST_F(PhysicsTest, RaycastFindsNearestColliderWhereItIsNow) {
    auto near = Box("near", {0, 0, 5}, {1, 1, 1}, true, 0);
    auto far = Box("far", {0, 0, 10}, {1, 1, 1}, false, 0);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_TRUE(hit.collider == near);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.point.z, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);

    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, false));
    EXPECT_TRUE(hit.collider == far);
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 9, false));

    // Moved by a script since the last step: found at its new place.
    far->transform()->SetPosition({3, 0, 0});
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {1, 0, 0}, hit));
    EXPECT_TRUE(hit.collider == far);
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
    // A disabled collider is not hit.
    far->SetEnabled(false);
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {1, 0, 0}, hit));
}

TEST_F(PhysicsTest, BoxFieldsShapeTheColliderAndClosestPointIsLocal) {
    auto box = Box("box", {10, 0, 0}, {2, 2, 2}, false, 0);
    box->transform()->SetLocalScale({3, 3, 3});  // local space: the scale does not enter
    EXPECT_EQ(box->ClosestPoint({5, 0.5f, -9}), Vector3(1, 0.5f, -1));
    EXPECT_EQ(box->ClosestPoint({0.5f, 0, 0}), Vector3(0.5f, 0, 0));
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({10, 10, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 3, 1e-3f);
    // Changing the fields changes the collider at the next query or step.
    box->center = {0, 2, 0};
    box->size = {2, 4, 2};
    ASSERT_TRUE(Physics::Raycast({10, 20, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 12, 1e-3f);
}

TEST_F(PhysicsTest, TwoDimensionalSensorAndSolidContacts) {
    Box2D("zone", {0, 0}, {4, 1}, true, 0);
    Box2D("crate", {0, 3}, {1, 1}, false, 2);
    Frames(150);
    EXPECT_EQ(journal, (Journal{"zone:TriggerEnter2D:crate", "crate:TriggerEnter2D:zone",
                                "zone:TriggerExit2D:crate", "crate:TriggerExit2D:zone"}));

    Fresh();
    Box2D("ground", {0, 0}, {10, 1}, false, 0);
    auto crate = Box2D("crate", {0, 2}, {1, 1}, false, 2);
    Frames(100);
    ASSERT_EQ(journal, (Journal{"ground:CollisionEnter2D:crate", "crate:CollisionEnter2D:ground"}));
    EXPECT_NEAR(crate->transform()->position().y, 1.0f, 0.05f);
    Object::Destroy(crate->gameObject()->shared_from_this());
    Frames(2);
    EXPECT_EQ(journal.back(), "ground:CollisionExit2D:crate");
    EXPECT_EQ(journal.size(), 3u);
}

TEST_F(PhysicsTest, TwoDimensionalPointOverlap) {
    auto box = Box2D("box", {2, 2}, {2, 2}, false, 0);
    auto go = GameObject::Create("disc");
    go->transform()->SetPosition({-5, 0, 0});
    go->AddComponent<CircleCollider2D>()->SetRadius(1);
    EXPECT_TRUE(Physics2D::OverlapPoint({2.9f, 2.9f}) == box);
    EXPECT_TRUE(Physics2D::OverlapPoint({-5.5f, 0.5f}) == go->GetComponent<CircleCollider2D>());
    EXPECT_FALSE(Physics2D::OverlapPoint({0, 0}));
    EXPECT_TRUE(box->OverlapPoint({1.1f, 1.1f}));
    EXPECT_FALSE(box->OverlapPoint({0.9f, 1.1f}));
}

}  // namespace
