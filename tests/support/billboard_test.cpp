// Billboards facing the camera and screen-point followers placing UI objects over scene objects.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "corvane/support/billboard.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"
#include "platform/ui/ui.h"

namespace {

using Corvane::Support::Billboard;
using Corvane::Support::Point2D;
using namespace Engine;

class BillboardTest : public ::testing::Test {
protected:
    std::optional<Player> player{std::in_place};

    Ref<Camera> MainCamera(Vector3 position, Quaternion rotation, bool tagged = true) {
        auto go = GameObject::Create("Main Camera");
        if (tagged) go->tag = "MainCamera";
        go->transform()->SetPosition(position);
        go->transform()->SetRotation(rotation);
        return go->AddComponent<Camera>();
    }
};

TEST_F(BillboardTest, FlatModeCopiesTheCameraRotationScaledByRatio) {
    // Not tagged as main, but named "Main Camera": still found.
    auto camera = MainCamera({0, 5, -10}, Math::Euler(20, 40, 10), false);
    auto sign = GameObject::Create("sign");
    auto billboard = sign->AddComponent<Billboard>();
    billboard->ratio = 0.5f;
    player->Step(0.02f);
    const Quaternion q = camera->transform()->rotation();
    const Quaternion expected = glm::normalize(Quaternion(q.w, q.x / 2, q.y / 2, q.z / 2));
    const Quaternion got = sign->transform()->rotation();
    EXPECT_NEAR(std::fabs(glm::dot(got, expected)), 1.0f, 1e-5f);

    // Ratio 1 takes the rotation exactly and follows the camera each frame.
    billboard->ratio = 1;
    camera->transform()->SetRotation(Math::Euler(0, 90, 0));
    player->Step(0.02f);
    EXPECT_LT(Math::Angle(sign->transform()->rotation(), Math::Euler(0, 90, 0)), 1e-2f);
}

TEST_F(BillboardTest, PointingModeFacesAwayFromTheCamera) {
    MainCamera({0, 0, -10}, Math::Identity);
    auto sign = GameObject::Create("sign");
    sign->transform()->SetPosition({3, 4, 0});
    sign->AddComponent<Billboard>()->is2d = false;
    player->Step(0.02f);
    Vector3 away = glm::normalize(Vector3(3, 4, 10));
    EXPECT_TRUE(Math::Approximately(sign->transform()->forward(), away, 1e-4f));
}

TEST_F(BillboardTest, Point2DFollowsTheScreenPointAndTiesTheUIObjectsLife) {
    auto camera = MainCamera({0, 0, -10}, Math::Identity);
    auto panel = UI::Create<UI::Component>();
    panel->SetPosition(100, 50);
    panel->SetScale(2, 2);
    UI::Root::Instance()->AddChild(panel);
    auto label = UI::Create<UI::Component>();
    panel->AddChild(label);

    auto hero = GameObject::Create("hero");
    hero->transform()->SetPosition({1, 2, 0});
    auto follower = hero->AddComponent<Point2D>();
    follower->SetTarget(label, true);
    player->Step(0.02f);
    // The label's origin lands on the hero's screen point (UI y down).
    Vector3 s = camera->WorldToScreenPoint({1, 2, 0});
    UI::Vec2 at = label->LocalToGlobal({0, 0});
    EXPECT_NEAR(at.x, s.x, 1e-2f);
    EXPECT_NEAR(at.y, Screen::height() - s.y, 1e-2f);

    // Behind the camera it keeps following the projected point; it is not hidden.
    hero->transform()->SetPosition({1, 2, -20});
    player->Step(0.02f);
    s = camera->WorldToScreenPoint({1, 2, -20});
    EXPECT_NEAR(label->LocalToGlobal({0, 0}).x, s.x, 1e-2f);
    EXPECT_TRUE(label->visible());

    // Disabling hides, enabling shows, destroying disposes.
    hero->SetActive(false);
    EXPECT_FALSE(label->visible());
    hero->SetActive(true);
    EXPECT_TRUE(label->visible());
    Object::DestroyImmediate(hero->shared_from_this());
    EXPECT_TRUE(label->IsDisposed());
}

TEST_F(BillboardTest, Point2DLeavesDetachedTargetsAndQuitAlone) {
    MainCamera({0, 0, -10}, Math::Identity);
    auto label = UI::Create<UI::Component>();
    label->SetPosition(7, 8);
    auto hero = GameObject::Create("hero");
    hero->AddComponent<Point2D>()->SetTarget(label, true);
    player->Step(0.02f);
    EXPECT_EQ(label->position(), UI::Vec2(7, 8));  // no parent: not moved

    // At quit the teardown disposes nothing (the holder is off the root, which goes too).
    auto holder = UI::Create<UI::Component>();
    holder->AddChild(label);
    player->RequestQuit();
    player->Step(0.02f);
    player.reset();
    EXPECT_FALSE(label->IsDisposed());
    EXPECT_TRUE(label->parent() == holder);
}

}  // namespace
