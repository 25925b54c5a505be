// One frame of the camera rig with every gesture active: a finger pair pinching and turning
// (zoom and turn), then one finger dragging (pan), with smoothing running throughout. A counting
// allocator shows the allocations per frame. The reference is the input frame alone on the same
// touches (the engine's share of the frame).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "corvane/support/camera_controller.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"

namespace {

std::atomic<long long> g_allocations{0};

}  // namespace

// The replaced operators pair malloc with free by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace Engine;
using namespace Corvane::Support;

struct Rig {
    Rig() {
        auto cam = GameObject::Create("Main Camera");
        cam->tag = "MainCamera";
        cam->AddComponent<Camera>();
        cam->transform()->SetPosition({0, 10, -20});
        cam->transform()->SetEulerAngles({45, 0, 0});
        auto root = GameObject::Create("Rig");
        root->SetActive(false);
        root->AddComponent<BoxCollider>()->size = {1000, 0, 1000};
        controller = root->AddComponent<CameraController>();
        auto pivot = GameObject::Create("Pivot")->transform();
        pivot->SetParent(root->transform());
        auto target = GameObject::Create("Target")->transform();
        target->SetParent(pivot);
        controller->pivot = RefTo(pivot);
        controller->target = RefTo(target);
        controller->movement = {0.001f, -0.001f};
        controller->boost = 0.001f;
        root->SetActive(true);
        CameraState state;
        state.SetFromTransform(*cam->transform());
        state.bounds.size = {1000, 0, 1000};
        state.minZoom = 1;
        state.maxZoom = 1000;
        controller->SetState(state);
    }
    Ref<CameraController> controller;
};

// Touches of frame `frame`: fingers 0 and 1 pinch open and turn for 60 frames, then finger 0
// alone drags for 60 frames; then the cycle starts over.
void Touches(long long frame) {
    const long long phase = frame % 120;
    if (phase == 0) {
        Input::SimulateTouchUp(0, {0, 0});
        Input::SimulateTouchDown(0, {400, 1000});
        Input::SimulateTouchDown(1, {700, 1000});
        return;
    }
    if (phase < 60) {
        const float a = 0.02f * static_cast<float>(phase), d = 150 + static_cast<float>(phase);
        Input::SimulateTouchMove(0, {550 - d * std::cos(a), 1000 - d * std::sin(a)});
        Input::SimulateTouchMove(1, {550 + d * std::cos(a), 1000 + d * std::sin(a)});
        return;
    }
    if (phase == 60) {
        Input::SimulateTouchUp(1, {0, 0});
        return;
    }
    Input::SimulateTouchMove(0, {300 + 5 * static_cast<float>(phase), 900});
}

template <bool kWithRig>
void Frames(benchmark::State& state) {
    LogCapture quiet;
    Input::Reset();
    {
        Player player;
        std::unique_ptr<Rig> rig;
        if (kWithRig) rig = std::make_unique<Rig>();
        const long long setup = g_allocations.load();
        long long frame = 0;
        for (int i = 0; i < 240; ++i) {  // warm up: every buffer reaches its size
            Touches(frame++);
            player.Step(1.0f / 60);
        }
        const long long before = g_allocations.load();
        for (auto _ : state) {
            Touches(frame++);
            player.Step(1.0f / 60);
        }
        const long long allocations = g_allocations.load() - before;
        state.counters["allocs_per_frame"] =
            static_cast<double>(allocations) / static_cast<double>(state.iterations());
        state.counters["reference_allocs"] = 0;
        // The allocator does count: the warm-up frames allocated.
        state.counters["setup_allocs"] = static_cast<double>(before - setup);
        if (kWithRig && allocations != 0) state.SkipWithError("the controller frame allocated");
    }
    Input::Reset();
}

void ControllerFrameAllGestures(benchmark::State& state) {
    Frames<true>(state);
}
void InputFrameAlone(benchmark::State& state) {
    Frames<false>(state);
}

}  // namespace

BENCHMARK(ControllerFrameAllGestures);
BENCHMARK(InputFrameAlone);

BENCHMARK_MAIN();
