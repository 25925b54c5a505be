// One fixed step with 1,000 moving trigger boxes: Corvane's contact layer (transforms carried
// into the world, Bullet's step, begin/stay/end tracking and delivery to a handler on every box)
// next to Bullet's own world step on the same boxes moved the same way, reading its manifolds.
// The figure to watch is the ratio of the two.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/physics/physics.h"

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

void FixedStepTriggerBoxes(benchmark::State& state) {
    Engine::Player player;
    const int count = static_cast<int>(state.range(0));
    std::vector<Engine::Transform*> boxes;
    std::vector<Engine::Ref<ContactCounter>> counters;
    for (int i = 0; i < count; ++i) {
        auto go = Engine::GameObject::Create("box");
        go->transform()->SetPosition(PlaceOf(i, 0));
        go->AddComponent<Engine::Rigidbody>()->SetIsKinematic(true);
        go->AddComponent<Engine::BoxCollider>()->isTrigger = true;
        counters.push_back(go->AddComponent<ContactCounter>());
        boxes.push_back(go->transform());
    }
    int frame = 0;
    // An untimed step at frame 0 takes the cost of the first contacts out of the measurement.
    Engine::Physics::Simulate(kStep);
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < count; ++i)
            boxes[i]->SetPosition(PlaceOf(i, frame));
        Engine::Physics::Simulate(kStep);
    }
    long events = 0;
    for (auto& c : counters)
        events += c->events;
    // The handlers also counted the untimed step, hence the + 1: nine iterations are divided by
    // ten.
    state.counters["events_per_step"] =
        static_cast<double>(events) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(FixedStepTriggerBoxes)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BulletWorldStep(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < count; ++i) {
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, &shape);
        auto body = std::make_unique<btRigidBody>(info);
        // Without contact response Bullet still finds the contacts but does not push the bodies
        // apart, as with triggers.
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT |
                                btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // Must come before `addRigidBody`, which puts a body of zero mass to sleep unless this
        // state is set; Bullet skips pairs in which both bodies sleep.
        body->setActivationState(DISABLE_DEACTIVATION);
        Engine::Vector3 p = PlaceOf(i, 0);
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        // The filters are explicit because Bullet's default ones keep static and kinematic bodies
        // from colliding with each other, which would leave no pairs.
        world.addRigidBody(body.get(), btBroadphaseProxy::DefaultFilter,
                           btBroadphaseProxy::AllFilter);
        bodies.push_back(std::move(body));
    }
    int frame = 0;
    // Zero substeps makes Bullet advance once by exactly the given time, so one call is one step.
    world.stepSimulation(kStep, 0, kStep);
    long touching = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < count; ++i) {
            Engine::Vector3 p = PlaceOf(i, frame);
            btTransform pose(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
            bodies[i]->setWorldTransform(pose);
            // Bullet derives a kinematic body's velocity from the difference between these two
            // poses; setting both keeps it at zero.
            bodies[i]->setInterpolationWorldTransform(pose);
        }
        world.stepSimulation(kStep, 0, kStep);
        // A manifold can exist while only the bounding boxes overlap, so just those with a contact
        // point count.
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
            touching += dispatcher.getManifoldByIndexInternal(m)->getNumContacts() > 0;
    }
    benchmark::DoNotOptimize(touching);
    state.counters["pairs_per_step"] =
        static_cast<double>(touching) / static_cast<double>(state.iterations());
    // `bodies` is destroyed before `world`, which holds plain pointers to them, so they have to
    // leave it first.
    for (auto& b : bodies)
        world.removeRigidBody(b.get());
}
BENCHMARK(BulletWorldStep)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
