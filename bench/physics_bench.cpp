// One fixed step with N moving trigger boxes (100, 1,000, 4,000): Corvane's contact layer
// (transforms carried into the world, Bullet's step, begin/stay/end tracking and delivery to a
// handler on every box) next to Bullet's own world step on the same boxes moved the same way,
// reading its manifolds. The figure to watch is the ratio of the two.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/physics/physics.h"
#include "support/pair.h"

namespace {

constexpr float kStep = 0.02f;
constexpr int kSide = 10;  // boxes in a 10 x 10 x 10 block, neighbours overlapping

/// Where box `i` is at step `frame`: its place in the block, swaying along x.
Engine::Vector3 PlaceOf(int i, int frame) {
    // The phase shift by `i` makes neighbours sway against each other, so x neighbours stand
    // between about 0.61 and 1.19 apart. Boxes one unit wide therefore keep gaining and losing
    // contacts; with one shared phase the block would move rigidly and its pairs would never
    // change.
    const float sway = 0.3f * std::sin(0.05f * static_cast<float>(frame) + static_cast<float>(i));
    // The decimal digits of `i` are the lattice cell: box 234 has column 4, row 3, layer 2, so it
    // sits at (3.6 + sway, 2.7, 1.8).
    return {static_cast<float>(i % kSide) * 0.9f + sway,
            static_cast<float>((i / kSide) % kSide) * 0.9f,
            static_cast<float>(i / (kSide * kSide)) * 0.9f};
}

class ContactCounter : public Engine::Behaviour, public Engine::ContactHandler {
public:
    long events = 0;
    void OnTriggerEnter(Engine::Collider&) override { ++events; }
    void OnTriggerStay(Engine::Collider&) override { ++events; }
    void OnTriggerExit(Engine::Collider&) override { ++events; }
};

// The host's side: the boxes as game objects, stepped through the contact layer.
struct HostBoxes {
    Engine::Player player;
    int count;
    std::vector<Engine::Ref<Engine::GameObject>> objects;
    std::vector<Engine::Transform*> boxes;
    int frame = 0;

    explicit HostBoxes(int n) : count(n) {
        for (int i = 0; i < count; ++i) {
            auto go = Engine::GameObject::Create("box");
            go->transform()->SetPosition(PlaceOf(i, 0));
            go->AddComponent<Engine::Rigidbody>()->SetIsKinematic(true);
            go->AddComponent<Engine::BoxCollider>()->isTrigger = true;
            go->AddComponent<ContactCounter>();
            boxes.push_back(go->transform());
            objects.push_back(go);
        }
        Engine::Physics::Simulate(kStep);
    }
    ~HostBoxes() {
        for (auto& go : objects)
            Engine::Object::DestroyImmediate(go->shared_from_this());
    }
    void Step() {
        ++frame;
        for (int i = 0; i < count; ++i)
            boxes[i]->SetPosition(PlaceOf(i, frame));
        Engine::Physics::Simulate(kStep);
    }
};

// The reference: the same boxes in a Bullet world of their own, moved the same way, with the
// touching pairs read from the manifolds.
struct BulletBoxes {
    int count;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape shape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    int frame = 0;
    long touching = 0;

    explicit BulletBoxes(int n) : count(n) {
        for (int i = 0; i < count; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, &shape);
            auto body = std::make_unique<btRigidBody>(info);
            body->setCollisionFlags(body->getCollisionFlags() |
                                    btCollisionObject::CF_KINEMATIC_OBJECT |
                                    btCollisionObject::CF_NO_CONTACT_RESPONSE);
            body->setActivationState(DISABLE_DEACTIVATION);
            Engine::Vector3 p = PlaceOf(i, 0);
            body->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            world.addRigidBody(body.get(), btBroadphaseProxy::DefaultFilter,
                               btBroadphaseProxy::AllFilter);
            bodies.push_back(std::move(body));
        }
        world.stepSimulation(kStep, 0, kStep);
    }
    ~BulletBoxes() {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    void Step() {
        ++frame;
        for (int i = 0; i < count; ++i) {
            Engine::Vector3 p = PlaceOf(i, frame);
            btTransform pose(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
            bodies[i]->setWorldTransform(pose);
            bodies[i]->setInterpolationWorldTransform(pose);
        }
        world.stepSimulation(kStep, 0, kStep);
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
            touching += dispatcher.getManifoldByIndexInternal(m)->getNumContacts() > 0;
        benchmark::DoNotOptimize(touching);
    }
};

void Register() {
    BenchSupport::RegisterPair("FixedStepTriggerBoxes", {100, 1000, 4000}, [](std::int64_t n) {
        auto host = std::make_shared<HostBoxes>(static_cast<int>(n));
        auto bullet = std::make_shared<BulletBoxes>(static_cast<int>(n));
        return BenchSupport::Sides{BenchSupport::PerCall([host] { host->Step(); }),
                                   BenchSupport::PerCall([bullet] { bullet->Step(); })};
    });
}

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::Main(argc, argv, Register);
}
