// One frame over many behaviours, next to a plain virtual-call loop over as many objects, at
// 1,000, 10,000 and 100,000 of them. Both sides are timed per frame: the host's `Player::Step`
// (every phase of the frame, each behaviour's Update called through `Behaviour*`) and one pass
// of the loop calling `Update` through a base pointer.
//
// The second pair is the frame profiler's cost: the same frame with a trace being recorded (to
// /dev/null, so the disk is not timed) next to the frame with tracing off.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/trace.h"
#include "support/pair.h"

namespace {

class Spinner : public Engine::Behaviour {
public:
    int ticks = 0;

protected:
    void Update() override { benchmark::DoNotOptimize(++ticks); }
};

}  // namespace

// The reference: objects called through a base pointer. There are three kinds, so the compiler
// cannot turn the call into a direct one (the frame loop cannot either: it calls through
// `Behaviour*` from another translation unit).
struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void Update() = 0;
};
template <int Kind>
struct PlainSpinner : PlainBase {
    int ticks = Kind;
    void Update() override { benchmark::DoNotOptimize(++ticks); }
};

namespace {

struct Frames {
    Engine::Player player;
    std::vector<Engine::Ref<Engine::GameObject>> objects;
    // All plain objects are of one kind, like the behaviours, so the branch predictor sees one
    // target; the other kinds exist only to keep the call indirect.
    std::vector<std::unique_ptr<PlainBase>> plain;
    std::unique_ptr<PlainBase> others[2] = {std::make_unique<PlainSpinner<1>>(),
                                            std::make_unique<PlainSpinner<2>>()};

    explicit Frames(int count) {
        for (int i = 0; i < count; ++i) {
            auto go = Engine::GameObject::Create("spinner");
            go->AddComponent<Spinner>();
            objects.push_back(go);
            plain.push_back(std::make_unique<PlainSpinner<0>>());
        }
        benchmark::DoNotOptimize(others);
        player.Step(1.0f / 60);  // start pass
    }
    ~Frames() {
        for (auto& go : objects)
            Engine::Object::DestroyImmediate(go->shared_from_this());
    }
};

void Register() {
    BenchSupport::RegisterPair("FrameLoop", {1000, 10000, 100000}, [](std::int64_t n) {
        auto f = std::make_shared<Frames>(static_cast<int>(n));
        return BenchSupport::Sides{BenchSupport::PerCall([f] { f->player.Step(1.0f / 60); }),
                                   BenchSupport::PerCall([f] {
                                       for (auto& o : f->plain)
                                           o->Update();
                                       benchmark::ClobberMemory();
                                   })};
    });
    // Each side switches the recording to its own state on its first call of a repetition.
    BenchSupport::RegisterPair("FrameTracing", {1000, 10000, 100000}, [](std::int64_t n) {
        auto f = std::make_shared<Frames>(static_cast<int>(n));
        return BenchSupport::Sides{BenchSupport::PerCall([f] {
                                       if (!Engine::Trace::On()) {
                                           std::string error;
                                           Engine::Trace::Start("/dev/null", error);
                                       }
                                       f->player.Step(1.0f / 60);
                                   }),
                                   BenchSupport::PerCall([f] {
                                       if (Engine::Trace::On()) {
                                           std::string error;
                                           Engine::Trace::Stop(error);
                                       }
                                       f->player.Step(1.0f / 60);
                                   })};
    });
}

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::Main(argc, argv, Register);
}
