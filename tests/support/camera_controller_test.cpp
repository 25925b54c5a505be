// The camera rig on deterministic frames: pans, zooms and turns move the pivot and the target,
// the main camera glides after them, states place the rig.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "corvane/support/camera_controller.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"

namespace {

using namespace Engine;
using namespace Corvane::Support;

bool OverUI(Vector2) {
    return true;
}

class CameraControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Input::Reset();
        auto cameraObject = GameObject::Create("Main Camera");
        cameraObject->tag = "MainCamera";
        cameraObject->AddComponent<Camera>();
        camera = RefTo(cameraObject->transform());
        camera->SetPosition({0, 10, -20});
        camera->SetEulerAngles({45, 0, 0});

        // The rig: the controller and its box on the root, the pivot below, the target below it.
        auto root = GameObject::Create("Rig");
        root->SetActive(false);
        root->AddComponent<BoxCollider>();
        controller = root->AddComponent<CameraController>();
        pivot = RefTo(GameObject::Create("Pivot")->transform());
        pivot->SetParent(root->transform());
        target = RefTo(GameObject::Create("Target")->transform());
        target->SetParent(pivot.get());
        controller->pivot = pivot;
        controller->target = target;
        root->SetActive(true);
    }
    void TearDown() override {
        Input::SetPointerOverUITest(nullptr);
        Input::Reset();
    }
    void Frame() { player.Step(dt); }
    // One frame of slide by `delta`: a finger lands, rests three frames, moves, lifts.
    void Slide(Vector2 delta) {
        Input::SimulateTouchDown(0, {500, 500});
        Frame();
        Frame();
        Frame();
        Input::SimulateTouchMove(0, Vector2{500, 500} + delta);
        Frame();
        Input::SimulateTouchUp(0, Vector2{500, 500} + delta);
        Frame();
        Frame();
    }
    Ref<CameraState> State(Vector3 position, Vector3 euler, Vector3 center, Vector3 extents,
                           float minZoom, float maxZoom) {
        auto s = Ref<CameraState>(std::make_shared<CameraState>());
        s->position = position;
        s->eulerAngles = euler;
        s->bounds.center = center;
        s->bounds.size = extents * 2.0f;
        s->minZoom = minZoom;
        s->maxZoom = maxZoom;
        return s;
    }
    // The usual state: 45 degrees down from 20 units behind the origin; the pivot lands at
    // (0, 0, -10), 14.14 units from the camera.
    void SetUsualState(float minZoom = 5, float maxZoom = 30) {
        controller->SetState(
            *State({0, 10, -20}, {45, 0, 0}, {0, 0, 0}, {20, 0, 20}, minZoom, maxZoom));
    }
    // Steps until the smoothing clock is idle again; the number of frames that moved the camera.
    int Settle() {
        int moving = 0;
        for (int i = 0; i < 500 && controller->smoothingUntil() != 0; ++i) {
            const Vector3 before = camera->position();
            const Vector3 angles = camera->eulerAngles();
            Frame();
            if (before != camera->position() || angles != camera->eulerAngles()) ++moving;
        }
        return moving;
    }
    LogCapture log;
    Player player;
    float dt = 0.01f;
    Ref<Transform> camera, pivot, target;
    Ref<CameraController> controller;
};

TEST_F(CameraControllerTest, EnablingPlacesTheRigUnderTheCamera) {
    EXPECT_EQ(controller->targetCamera.get(), camera.get());
    ASSERT_TRUE(controller->box);
    EXPECT_TRUE(Math::Approximately(pivot->localPosition(), {0, 0, -10}));
    EXPECT_TRUE(Math::Approximately(target->position(), camera->position()));
    EXPECT_TRUE(Math::Approximately(controller->m_InitialCameraState->position, {0, 10, -20}));
    // The controller's own gestures: no press.
    ASSERT_TRUE(controller->slide && controller->scale && controller->twirl);
    EXPECT_FALSE(controller->press);
    EXPECT_EQ(controller->scale->trigger, 10);
    EXPECT_EQ(controller->twirl->trigger, 5);
}

TEST_F(CameraControllerTest, SmoothingLastsPositionLerpTimeAndCoversNinetyNinePercent) {
    SetUsualState();
    const Vector3 start = camera->position();
    target->Translate({4, 0, 0}, Space::World);
    controller->Lerp();
    const int moving = Settle();
    // 0.21 s of 0.01-s frames.
    EXPECT_GE(moving, 20);
    EXPECT_LE(moving, 22);
    const float left = glm::distance(camera->position(), target->position());
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 0.01f * glm::distance(start, target->position()) * 1.5f);
    // Idle: the camera stays where smoothing left it.
    const Vector3 rest = camera->position();
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(camera->position(), rest);
}

TEST_F(CameraControllerTest, ZoomStaysWithinTheLimits) {
    struct Case {
        const char* name;
        float minZoom, maxZoom, pinch, zoom;
    };
    const float start = std::sqrt(200.0f);  // 14.14
    const Case cases[] = {
        {"inside", 5, 30, 4, start - 2},
        {"beyond the maximum", 5, 30, -100, 30},
        {"below the minimum", 5, 30, 100, 5},
        {"minimum above maximum, above the minimum", 20, 10, -20, 10},
        {"minimum above maximum, below it", 20, 10, 4, 20},
    };
    for (const auto& c : cases) {
        SetUsualState(c.minZoom, c.maxZoom);
        const Vector3 before = target->position();
        controller->scale->delta = c.pinch;
        Frame();
        controller->scale->delta = 0;
        EXPECT_NEAR(controller->zoom(), c.zoom, 1e-4) << c.name;
        // A growing pinch moves the target forward by the change of zoom.
        const Vector3 moved = target->position() - before;
        EXPECT_NEAR(glm::dot(moved, target->forward()), start - c.zoom, 1e-3) << c.name;
        EXPECT_EQ(controller->smoothingUntil() > 0, c.zoom != start) << c.name;
    }
}

TEST_F(CameraControllerTest, BeforeAnyStatePinchingDoesNothing) {
    const Vector3 before = target->position();
    controller->scale->delta = -50;
    Frame();
    EXPECT_EQ(target->position(), before);
    EXPECT_EQ(controller->zoom(), 0);
    EXPECT_EQ(controller->smoothingUntil(), 0);
}

TEST_F(CameraControllerTest, SlidesPanAgainstTheTargetsAxesAtADistanceScaledSpeed) {
    SetUsualState();
    // Right: against the target's right (+x).
    Slide({10, 0});
    EXPECT_TRUE(Math::Approximately(pivot->localPosition(), {-10, 0, -10}, 1e-3f));
    // Up: against the target's up projected on the ground (+z here).
    SetUsualState();
    Slide({0, 10});
    const float step = 10 * std::sqrt(0.5f);
    EXPECT_TRUE(Math::Approximately(pivot->localPosition(), {0, 0, -10 - step}, 1e-3f));

    // Twice as far from the origin as the initial pose: twice the speed.
    SetUsualState();
    controller->m_TargetCameraState->position *= 2.0f;
    Slide({3, 0});
    EXPECT_TRUE(Math::Approximately(pivot->localPosition(), {-6, 0, -10}, 1e-3f));

    // The box keeps the pivot on its surface.
    SetUsualState();
    Slide({-500, 0});
    EXPECT_TRUE(Math::Approximately(pivot->localPosition(), {20, 0, -10}, 1e-3f));
}

TEST_F(CameraControllerTest, TheUIHoldsTouchesBackOnlyWhileIdle) {
    SetUsualState();
    Input::SetPointerOverUITest(&OverUI);
    Input::SimulateTouchDown(0, {500, 500});
    Frame();
    Frame();
    EXPECT_EQ(controller->slide->trigger, 0) << "recognition is skipped";
    // While smoothing, touches over the UI are recognised.
    controller->Lerp();
    Frame();
    EXPECT_EQ(controller->slide->trigger, 1);
}

TEST_F(CameraControllerTest, LockFreezesEverythingIncludingSmoothing) {
    SetUsualState();
    target->Translate({4, 0, 0}, Space::World);
    controller->Lerp();
    Frame();
    const Vector3 at = camera->position();
    controller->SetIsLock(true);
    Slide({10, 0});
    EXPECT_EQ(camera->position(), at);
    EXPECT_TRUE(Math::Approximately(pivot->localPosition(), {0, 0, -10}));
    controller->SetIsLock(false);
    Frame();
    EXPECT_NE(camera->position(), at);
}

TEST_F(CameraControllerTest, SetStateThenLerpCutsToTheStateOnTheNextFrame) {
    const Vector3 before = camera->position();
    auto state = State({8, 6, 2}, {30, 250, 0}, {0, 0, 0}, {50, 0, 50}, 1, 40);
    controller->SetState(*state);
    EXPECT_EQ(camera->position(), before) << "the camera waits for the next smoothing period";
    EXPECT_EQ(controller->smoothingUntil(), 0);
    EXPECT_NEAR(pivot->localEulerAngles().y, 250, 1e-3);
    EXPECT_TRUE(Math::Approximately(target->position(), {8, 6, 2}, 1e-4f));
    EXPECT_NEAR(controller->zoom(), glm::distance(pivot->localPosition(), Vector3{8, 6, 2}), 1e-4);
    controller->Lerp();
    Frame();
    EXPECT_TRUE(Math::Approximately(camera->position(), {8, 6, 2}, 1e-4f));
    EXPECT_TRUE(Math::Approximately(camera->eulerAngles(), {30, 250, 0}, 1e-3f));

    // A state looking parallel to the ground puts the pivot at the origin.
    controller->SetState(*State({5, 3, 5}, {0, 90, 0}, {0, 0, 0}, {1, 1, 1}, 0, 10));
    EXPECT_EQ(pivot->localPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(controller->box->center, Vector3(0, 0, 0));
    EXPECT_EQ(controller->box->size, Vector3(2, 2, 2));
}

TEST_F(CameraControllerTest, TwirlTurnsThePivotAndTheCameraFollows) {
    SetUsualState();
    const float a = 12 / 57.29578f;
    Input::SimulateTouchDown(0, {700, 1000});
    Input::SimulateTouchDown(1, {300, 1000});
    Frame();
    Input::SimulateTouchMove(0, {500 + 200 * std::cos(a), 1000 + 200 * std::sin(a)});
    Input::SimulateTouchMove(1, {500 - 200 * std::cos(a), 1000 - 200 * std::sin(a)});
    Frame();
    EXPECT_NEAR(controller->twirl->delta, 12, 1e-3);
    EXPECT_NEAR(pivot->localEulerAngles().y, 12, 1e-3);
    Input::SimulateTouchUp(0, {0, 0});
    Input::SimulateTouchUp(1, {0, 0});
    Settle();
    EXPECT_NEAR(camera->eulerAngles().y, 12, 0.2);
}

TEST(CameraState, GetPivotAndLerpTowards) {
    struct Case {
        Vector3 point, direct, pivot;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, -1, 1}, {0, 0, 0}},    // the origin
        {{0, 10, 0}, {0, -1, 1}, {0, 0, 10}},  // looking down
        {{0, 10, 0}, {0, 1, 1}, {0, 0, -10}},  // looking up: the line, not only the ray
        {{4, 2, 1}, {1, 0, 0}, {0, 0, 0}},     // parallel to the ground
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Math::Approximately(CameraController::GetPivot(c.point, c.direct), c.pivot))
            << c.point.x << "," << c.point.y << "," << c.point.z;

    CameraState from, to;
    from.eulerAngles = {350, 10, 90};
    from.position = {0, 0, 0};
    to.eulerAngles = {10, 350, 90};
    to.position = {10, -4, 2};
    from.LerpTowards(to, 0.5f);  // the short way round each angle
    EXPECT_TRUE(Math::Approximately(from.eulerAngles, {360, 0, 90}));
    EXPECT_TRUE(Math::Approximately(from.position, {5, -2, 1}));
    from.LerpTowards(to, 7);  // clamped to the whole way
    EXPECT_TRUE(Math::Approximately(from.position, to.position));
    CameraState down;
    down.eulerAngles = {90, 0, 0};
    EXPECT_TRUE(Math::Approximately(down.GetForward(), {0, -1, 0}));
}

}  // namespace
