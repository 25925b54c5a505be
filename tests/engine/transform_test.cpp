/*
 * Fixes the conventions that rotations and the transform hierarchy must keep: left-handed axes,
 * the order of Euler turns, and how local and world poses convert through a parent. The first
 * tests use the math functions alone; the others pose a parent and child and read the results back
 * from the child. The expected numbers are worked out by hand from one parent pose, set by
 * PoseParent. The last tests cover the hierarchy itself: sibling order, path lookup, refused
 * changes and inherited activity.
 */
#include <gtest/gtest.h>

#include "platform/engine/engine.h"

using namespace Engine;

namespace {

// Evaluates `actual` once and compares within 1e-4. The variadic part lets the expected components
// be written without braces, and the do/while makes the macro one statement, so it can follow an
// unbraced `for`.
#define EXPECT_VEC(actual, ...)                                                       \
    do {                                                                              \
        Vector3 expected_{__VA_ARGS__};                                               \
        Vector3 actual_ = (actual);                                                   \
        EXPECT_TRUE(Math::Approximately(actual_, expected_, 1e-4f))                   \
            << "got (" << actual_.x << ", " << actual_.y << ", " << actual_.z << ")"; \
    } while (0)

TEST(MathConventions, EulerAppliesZThenXThenY) {
    EXPECT_VEC(Math::Euler(0, 90, 0) * Math::Forward, 1, 0, 0);   // left-handed: +Z turns to +X
    EXPECT_VEC(Math::Euler(90, 0, 0) * Math::Forward, 0, -1, 0);  // pitch down
    EXPECT_VEC(Math::Euler(0, 0, 90) * Math::Right, 0, 1, 0);
    // X before Y: forward pitches to -Y first, which the yaw leaves alone.
    EXPECT_VEC(Math::Euler(90, 90, 0) * Math::Forward, 0, -1, 0);
    // Z before X: right rolls to +Y first, which the pitch turns to +Z.
    EXPECT_VEC(Math::Euler(90, 0, 90) * Math::Right, 0, 0, 1);
}

TEST(MathConventions, EulerAnglesRoundTrip) {
    struct Case {
        // Angles come back in the range 0 to 360: -10 reads as 350 and 370 as 10.
        Vector3 in, out;
    } cases[] = {
        {{30, 45, 60}, {30, 45, 60}},
        {{-10, 0, 0}, {350, 0, 0}},
        {{0, 370, 0}, {0, 10, 0}},
        {{0, 0, -90}, {0, 0, 270}},
    };
    for (const auto& c : cases)
        EXPECT_VEC(Math::EulerAngles(Math::Euler(c.in)), c.out.x, c.out.y, c.out.z);
    // Straight down: only the turn as a whole has to survive.
    Quaternion q = Math::Euler(90, 30, 20);
    // At pitch 90 yaw and roll turn about the same axis, so only their difference counts: (90, 30,
    // 20) is the same turn as (90, 10, 0). Comparing the angles one by one could fail for a
    // correct result.
    EXPECT_LT(Math::Angle(Math::Euler(Math::EulerAngles(q)), q), 0.05f);
}

TEST(MathConventions, LookRotationFacesTheTarget) {
    Quaternion q = Math::LookRotation({1, 0, 0});
    EXPECT_VEC(q * Math::Forward, 1, 0, 0);
    EXPECT_VEC(q * Math::Up, 0, 1, 0);
    EXPECT_VEC(Math::LookRotation({0, 1, 0}) * Math::Forward, 0, 1, 0);  // up parallel to forward
}

class TransformTest : public ::testing::Test {
protected:
    // Members are built in this order: the player before the objects, and the objects before the
    // raw pointers taken from them.
    Player player;
    Ref<GameObject> parent = GameObject::Create("parent");
    Ref<GameObject> child = GameObject::Create("child");
    Transform* p = parent->transform();
    Transform* c = child->transform();

    // Every part of this pose matters: the yaw swaps X and Z, and the scale of 2 doubles local
    // offsets, so a step left out or done in the wrong order changes the results.
    void PoseParent() {
        p->SetLocalPosition({1, 2, 3});
        p->SetLocalEulerAngles({0, 90, 0});
        p->SetLocalScale({2, 2, 2});
    }
};

TEST_F(TransformTest, ChildWorldPoseFollowsParent) {
    PoseParent();
    c->SetParent(p, false);
    c->SetLocalPosition({1, 0, 0});
    EXPECT_VEC(c->position(), 1, 2, 1);  // (1,2,3) + Ry90 * (2,0,0)
    EXPECT_VEC(c->forward(), 1, 0, 0);
    EXPECT_VEC(c->right(), 0, 0, -1);
    EXPECT_VEC(c->lossyScale(), 2, 2, 2);
    EXPECT_VEC(c->InverseTransformPoint(c->position()), 0, 0, 0);

    c->SetPosition({0, 0, 0});
    EXPECT_VEC(c->position(), 0, 0, 0);
    // Undoes the parent pose: (0,0,0) - (1,2,3) = (-1,-2,-3), turned back by the yaw to (3,-2,-1),
    // then halved.
    EXPECT_VEC(c->localPosition(), 1.5f, -1, -0.5f);
}

TEST_F(TransformTest, ReparentKeepsWorldOrLocalPose) {
    PoseParent();
    c->SetPosition({5, 0, 0});
    c->SetParent(p, true);
    EXPECT_VEC(c->position(), 5, 0, 0);
    // (5,0,0) - (1,2,3) = (4,-2,-3), turned back to (3,-2,4) and halved. The local scale becomes
    // 0.5 to cancel the parent's 2.
    EXPECT_VEC(c->localPosition(), 1.5f, -1, 2);
    EXPECT_VEC(c->localScale(), 0.5f, 0.5f, 0.5f);
    EXPECT_LT(Math::Angle(c->rotation(), Math::Identity), 0.01f);

    c->SetParent(nullptr, true);
    EXPECT_VEC(c->position(), 5, 0, 0);
    // Without a parent the local position equals the world one, (5,0,0). Keeping it under the
    // parent moves the child: doubled to (10,0,0), turned to (0,0,-10), plus (1,2,3).
    c->SetParent(p, false);
    EXPECT_VEC(c->localPosition(), 5, 0, 0);
    EXPECT_VEC(c->position(), 1, 2, -7);
}

TEST_F(TransformTest, TranslateAndRotate) {
    c->SetLocalEulerAngles({0, 90, 0});
    c->Translate({0, 0, 1});  // own forward is world +X
    EXPECT_VEC(c->position(), 1, 0, 0);
    c->Translate({0, 0, 1}, Space::World);
    EXPECT_VEC(c->position(), 1, 0, 1);

    c->Rotate({1, 0, 0}, 90);  // about its own right axis (world -Z): pitch down
    EXPECT_VEC(c->forward(), 0, -1, 0);
    c->SetRotation(Math::Identity);
    c->Rotate({0, 45, 0});
    c->Rotate({0, 45, 0});
    EXPECT_VEC(c->forward(), 1, 0, 0);
    // The child stands at (1,0,1), so this target lies straight along +Z.
    c->LookAt({1, 0, 2});
    EXPECT_VEC(c->forward(), 0, 0, 1);
}

TEST_F(TransformTest, ChildrenOrderPathsAndErrors) {
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    auto deep = GameObject::Create("c");
    a->transform()->SetParent(p);
    b->transform()->SetParent(a->transform());
    deep->transform()->SetParent(b->transform());
    c->SetParent(p);
    EXPECT_EQ(p->childCount(), 2);
    EXPECT_EQ(p->GetChild(1), c);
    EXPECT_EQ(p->Find("a/b/c"), deep->transform());
    EXPECT_EQ(p->Find("a/x"), nullptr);
    EXPECT_EQ(deep->transform()->root(), p);

    c->SetAsFirstSibling();
    EXPECT_EQ(p->GetChild(0), c);
    EXPECT_EQ(a->transform()->GetSiblingIndex(), 1);

    // A parent may be neither a descendant nor the transform itself, as either would close a loop.
    EXPECT_THROW(p->SetParent(deep->transform()), ArgumentError);
    EXPECT_THROW(p->SetParent(p), ArgumentError);
    EXPECT_THROW(p->GetChild(2), IndexError);
    // The child list must not change while it is being walked, so attaching a new child from the
    // callback throws.
    EXPECT_THROW(
        p->ForEachChild([&](Transform*) { GameObject::Create("x")->transform()->SetParent(p); }),
        InvalidOperationError);
}

TEST_F(TransformTest, ParentingIntoInactiveObjectDeactivatesHierarchy) {
    parent->SetActive(false);
    c->SetParent(p);
    // Only the state in the hierarchy follows the parent; the child's own flag stays set, which is
    // why detaching is enough to reactivate it.
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    c->SetParent(nullptr);
    EXPECT_TRUE(child->activeInHierarchy());
}

}  // namespace
