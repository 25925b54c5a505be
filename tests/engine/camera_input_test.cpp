// The camera's projection math and the frame-by-frame input state.

#include <gtest/gtest.h>

#include "platform/engine/engine.h"

using namespace Engine;

namespace {

Ref<Camera> MainCamera(Vector3 position, Quaternion rotation) {
    auto go = GameObject::Create("Main Camera");
    go->tag = "MainCamera";
    go->transform()->SetPosition(position);
    go->transform()->SetRotation(rotation);
    return go->AddComponent<Camera>();
}

TEST(Camera, ProjectsWorldPointsAndCastsRaysThroughThem) {
    Player player;
    auto cam = MainCamera({1, 2, -10}, Math::Euler(0, 30, 0));
    ASSERT_TRUE(Camera::main() == cam);
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    // Straight ahead lands on the centre, at its distance.
    Vector3 ahead = cam->transform()->position() + cam->transform()->forward() * 7.0f;
    Vector3 s = cam->WorldToScreenPoint(ahead);
    EXPECT_NEAR(s.x, w / 2, 1e-2f);
    EXPECT_NEAR(s.y, h / 2, 1e-2f);
    EXPECT_NEAR(s.z, 7, 1e-4f);
    // Up and to the right in view: to the right and above the centre (origin bottom left).
    Vector3 off = ahead + cam->transform()->right() + cam->transform()->up();
    s = cam->WorldToScreenPoint(off);
    EXPECT_GT(s.x, w / 2);
    EXPECT_GT(s.y, h / 2);
    // The ray through that screen point passes through the world point.
    Ray ray = cam->ScreenPointToRay(s);
    Vector3 toPoint = off - ray.origin;
    EXPECT_NEAR(glm::length(glm::cross(ray.direction, glm::normalize(toPoint))), 0, 1e-4f);
    EXPECT_TRUE(Math::Approximately(cam->ScreenToWorldPoint(s), off, 1e-3f));
    // The top edge of the view is half the field of view up.
    Vector3 edge = cam->ScreenPointToRay({w / 2, h, 0}).direction;
    EXPECT_NEAR(glm::degrees(std::asin(glm::dot(edge, cam->transform()->up()))), 30, 1e-2f);

    // Behind the camera: negative depth, the point keeps a (mirrored) projection.
    Vector3 behind = cam->transform()->position() - cam->transform()->forward() * 5.0f +
                     cam->transform()->right();
    s = cam->WorldToScreenPoint(behind);
    EXPECT_LT(s.z, 0);
    EXPECT_LT(s.x, w / 2);

    // Only a camera tagged "MainCamera" is the main one.
    cam->gameObject()->tag = "Untagged";
    EXPECT_FALSE(Camera::main());
}

TEST(Input, QueuedInputAppliesInTheNextFrame) {
    Player player;
    Input::FeedKey(KeyCode::Escape, true);
    Input::FeedKey(KeyCode::Escape, false);
    Input::FeedKey(KeyCode::A, true);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));  // not before the frame
    player.Step(0.02f);
    // Pressed and released between two frames: both edges in one frame, not held.
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
    EXPECT_TRUE(Input::GetKey(KeyCode::A));
    player.Step(0.02f);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::A));
    EXPECT_TRUE(Input::GetKey(KeyCode::A));

    Input::FeedMousePosition({10, 20});
    Input::FeedMouseButton(0, true);
    Input::FeedTouches({{3, {5, 6}, {0, 0}, TouchPhase::Ended}});
    player.Step(0.02f);
    EXPECT_EQ(Input::mousePosition(), Vector3(10, 20, 0));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    player.Step(0.02f);
    EXPECT_EQ(Input::touchCount(), 0);  // an ended touch is gone the frame after
    EXPECT_THROW(Input::GetTouch(0), IndexError);
    EXPECT_TRUE(Input::GetMouseButton(0));
}

TEST(Input, KeyNames) {
    const std::pair<KeyCode, const char*> cases[] = {
        {KeyCode::Escape, "Escape"}, {KeyCode::A, "A"},       {KeyCode::Z, "Z"},
        {KeyCode::Alpha7, "Alpha7"}, {KeyCode::F12, "F12"},   {KeyCode::Mouse1, "Mouse1"},
        {KeyCode::Menu, "Menu"},     {KeyCode::None, "None"}, {static_cast<KeyCode>(999), "999"},
    };
    for (auto [key, name] : cases)
        EXPECT_EQ(KeyCodeName(key), name);
}

}  // namespace
