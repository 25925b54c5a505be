#include <gtest/gtest.h>

#include "platform/engine/animation.h"
#include "platform/engine/animator.h"
#include "platform/engine/engine.h"

using namespace Engine;

namespace {

// A controller with one layer: idle (loops, 1 s), run (2 s, entered when "state" is 1), a
// trigger "hit" from any state to "hurt" (0.5 s, not looping) which goes back to idle at its
// end. The clips move the child "Bip001" along x (idle: 0 → 1, run: 0 → 4).
constexpr const char* kController = R"({
  "parameters": [ {"name": "state", "type": "Int"}, {"name": "hit", "type": "Trigger"},
                  {"name": "fast", "type": "Bool", "default": false} ],
  "clips": [
    {"name": "idle", "length": 1, "curves": [
      {"path": "Bip001", "position": {"times": [0, 1], "values": [0,0,0, 1,0,0]}}]},
    {"name": "run", "length": 2, "curves": [
      {"path": "Bip001", "position": {"times": [0, 2], "values": [0,0,0, 4,0,0]}}]},
    {"name": "hurt", "length": 0.5, "loop": false, "curves": [
      {"path": "Bip001", "position": {"times": [0], "values": [0,9,0]}}]} ],
  "layers": [ {"name": "Base", "defaultState": "idle",
    "states": [ {"name": "idle", "clip": "idle"}, {"name": "run", "clip": "run"},
                {"name": "hurt", "clip": "hurt"} ],
    "transitions": [
      {"from": "idle", "to": "run", "conditions": [{"parameter": "state", "mode": "Equals", "threshold": 1}]},
      {"from": "run", "to": "idle", "conditions": [{"parameter": "state", "mode": "NotEqual", "threshold": 1}]},
      {"to": "hurt", "conditions": [{"parameter": "hit", "mode": "If"}]},
      {"from": "hurt", "to": "idle", "hasExitTime": true, "exitTime": 1} ] } ] })";

// Parses the text anew on each call, so tests don't share a controller. A parse failure is
// recorded with its reason but doesn't stop the test, and the null result is still returned.
std::shared_ptr<AnimatorController> Controller() {
    std::string error;
    auto c = AnimatorController::FromJson("hero", kController, error);
    EXPECT_TRUE(c) << error;
    return c;
}

class AnimatorTest : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse, so the player exists before
    // the objects below and outlives their handles.
    Player player;
    Ref<GameObject> hero = GameObject::Create("hero");
    Ref<GameObject> bone = GameObject::Create("Bip001");
    Ref<Animator> animator;
    void SetUp() override {
        // The curves address the bone by its path below the animator's object, so its name and
        // parent must match "Bip001" for the clips to move it.
        bone->transform()->SetParent(hero->transform(), false);
        animator = hero->AddComponent<Animator>();
        animator->SetRuntimeAnimatorController(Controller());
    }
    float X() const { return bone->transform()->localPosition().x; }
    std::string State() const { return animator->GetCurrentStateName(0); }
};

TEST(AnimationClipTest, CurvesInterpolateAndHoldTheirEnds) {
    Player player;
    AnimationClip clip("turn");
    AnimationClip::Binding b;
    b.path = "a/b";
    // Keys at 1 s and 3 s: time 2 is (2 - 1) / (3 - 1) = 0.5 of the way, which gives (1, 2, 0).
    b.position = {{1, 3}, {Vector3(0, 0, 0), Vector3(2, 4, 0)}};
    b.rotation = {{0, 1}, {Math::Identity, Math::Euler(0, 90, 0)}};
    b.scale = {{0}, {Vector3(2, 2, 2)}};
    // The second binding names a path that the hierarchy below doesn't have. Sampling has to pass
    // over it and still apply the first one.
    clip.bindings = {b, AnimationClip::Binding{"missing", b.position, {}, {}}};
    auto root = GameObject::Create("root");
    auto a = GameObject::Create("a");
    auto leaf = GameObject::Create("b");
    a->transform()->SetParent(root->transform(), false);
    leaf->transform()->SetParent(a->transform(), false);
    Transform* t = leaf->transform();

    clip.SampleAnimation(*root->transform(), 2);  // halfway through the position keys
    EXPECT_TRUE(Math::Approximately(t->localPosition(), {1, 2, 0}));
    EXPECT_NEAR(Math::EulerAngles(t->localRotation()).y, 90, 1e-3);  // after the last key
    EXPECT_TRUE(Math::Approximately(t->localScale(), {2, 2, 2}));
    clip.SampleAnimation(*root->transform(), 0.5f);
    EXPECT_TRUE(Math::Approximately(t->localPosition(), {0, 0, 0}));  // before the first key
    EXPECT_NEAR(Math::EulerAngles(t->localRotation()).y, 45, 1e-3);   // spherical halfway
}

TEST_F(AnimatorTest, PlaysTheDefaultStateAndLoopsIt) {
    // The default state is current as soon as the controller is set, before any step.
    EXPECT_EQ(State(), "idle");
    player.Step(0.25f);
    EXPECT_NEAR(X(), 0.25f, 1e-5);
    // 0.25 + 4 × 0.25 = 1.25 s, which wraps to 0.25 s in the 1 s clip, where x equals the time.
    player.StepFrames(4, 0.25f);  // 1.25 s: the loop has started over
    EXPECT_NEAR(X(), 0.25f, 1e-5);
}

TEST_F(AnimatorTest, ParametersDriveTheTransitions) {
    player.Step(0.5f);
    animator->SetInteger(Animator::StringToHash("state"), 1);
    player.Step(0.5f);  // the transition is taken and run starts at its beginning
    EXPECT_EQ(State(), "run");
    EXPECT_NEAR(X(), 0, 1e-5);
    // run covers 4 units in 2 s, so 0.5 s after its start x is 1.
    player.Step(0.5f);
    EXPECT_NEAR(X(), 1, 1e-5);

    // A trigger leaves any state and is used up by the transition.
    animator->SetTrigger(Animator::StringToHash("hit"));
    // As with run, the step that takes the transition leaves hurt at time 0, so only the later
    // steps count towards its exit time.
    player.Step(0.1f);
    EXPECT_EQ(State(), "hurt");
    EXPECT_FLOAT_EQ(bone->transform()->localPosition().y, 9);
    EXPECT_FALSE(animator->GetBool(Animator::StringToHash("hit")));
    player.Step(0.3f);
    EXPECT_EQ(State(), "hurt");  // exit time not reached
    // 0.3 + 0.3 = 0.6 s exceeds the 0.5 s length, so the exit time of 1 (one full play) is passed.
    // After the previous step it was only 0.3 / 0.5 = 0.6.
    player.Step(0.3f);
    EXPECT_EQ(State(), "idle");  // back at the end of hurt: one transition per frame
    player.Step(0.1f);
    EXPECT_EQ(State(), "run");  // state is still 1
}

TEST_F(AnimatorTest, ParameterTypesAreKeptApart) {
    const int fast = Animator::StringToHash("fast");
    animator->SetInteger(fast, 3);                              // a bool: ignored
    animator->SetFloat(Animator::StringToHash("state"), 2.5f);  // an int: ignored
    // Reads 0 rather than the 3 written above: the mismatched write is dropped, not converted.
    EXPECT_EQ(animator->GetInteger(fast), 0);
    EXPECT_EQ(animator->GetInteger(Animator::StringToHash("state")), 0);
    animator->SetBool(fast, true);
    EXPECT_TRUE(animator->GetBool(fast));
    // An unknown name becomes an integer parameter.
    animator->SetInteger(Animator::StringToHash("weapon"), 7);
    EXPECT_EQ(animator->GetInteger(Animator::StringToHash("weapon")), 7);
}

TEST_F(AnimatorTest, PlayFindsTheLayerAndHasStateAnswersByHash) {
    EXPECT_TRUE(animator->HasState(0, Animator::StringToHash("run")));
    // The controller has one layer, so index 1 is out of range and the answer is simply false.
    EXPECT_FALSE(animator->HasState(1, Animator::StringToHash("run")));
    animator->SetInteger(Animator::StringToHash("state"), 1);  // else run leaves at once
    animator->Play("run");
    // Unlike a state entered by a transition, one started with Play advances by the whole next
    // step: 1 s of 2 s gives x = 2.
    player.Step(1);
    EXPECT_EQ(State(), "run");
    EXPECT_NEAR(X(), 2, 1e-5);
}

TEST_F(AnimatorTest, OverridesFillSlotsByTheBaseClipsName) {
    auto base =
        std::dynamic_pointer_cast<AnimatorController>(animator->runtimeAnimatorController());
    // The replacement's own name differs from the slot's on purpose, to show that slots go by the
    // base clip's name.
    auto fast = std::make_shared<AnimationClip>("sprint");
    fast->length = 1;
    fast->bindings.push_back({"Bip001", {{0, 1}, {Vector3(0), Vector3(10, 0, 0)}}, {}, {}});
    auto aoc = std::make_shared<AnimatorOverrideController>("hero (override)", base);
    EXPECT_FALSE(aoc->SetOverride("sprint", fast));  // no slot of that name
    EXPECT_TRUE(aoc->SetOverride("run", fast));
    auto copy = aoc->Copy("copy");
    // Null clears the slot. Doing this after Copy shows that the copy keeps its own set of
    // overrides.
    aoc->SetOverride("run", nullptr);
    EXPECT_EQ(copy->GetOverride("run"), fast);
    EXPECT_FALSE(aoc->GetOverride("run"));

    animator->SetRuntimeAnimatorController(copy);
    std::vector<std::string> names;
    for (const auto& clip : copy->animationClips())
        names.push_back(clip->name());
    // The replacement appears in the place of the clip it overrides, and the base order is kept.
    EXPECT_EQ(names, (std::vector<std::string>{"idle", "sprint", "hurt"}));
    animator->SetInteger(Animator::StringToHash("state"), 1);
    animator->Play("run");
    // Half of the 1 s clip gives x = 5; paced by run's 2 s, the state would be only a quarter
    // through.
    player.Step(0.5f);  // the override's own length (1 s) paces the state
    EXPECT_NEAR(X(), 5, 1e-4);
}

// The animator finds its bones by path once, and again after any change of names or parents:
// a bone renamed, re-parented, replaced or destroyed after the first frames is no longer posed,
// and whatever the path names now is.
TEST(AnimatorBones, PathsFollowTheHierarchyAfterTheFirstFrames) {
    Player player;
    auto clip = std::make_shared<AnimationClip>("slide");
    clip->bindings.push_back({"arm/hand", {{0, 1}, {Vector3(0), Vector3(1, 0, 0)}}, {}, {}});
    auto controller = std::make_shared<AnimatorController>("c");
    controller->layers.push_back({"Base", {{"slide", clip, 1, true}}, "slide", {}});
    auto root = GameObject::Create("root");
    auto arm = GameObject::Create("arm");
    auto hand = GameObject::Create("hand");
    arm->transform()->SetParent(root->transform(), false);
    hand->transform()->SetParent(arm->transform(), false);
    root->AddComponent<Animator>()->SetRuntimeAnimatorController(controller);
    player.StepFrames(2, 0.25f);
    EXPECT_NEAR(hand->transform()->localPosition().x, 0.5f, 1e-4);

    auto still = [](const Ref<GameObject>& go) { return go->transform()->localPosition(); };
    // Renamed: a new "hand" takes its place.
    hand->SetName("old hand");
    auto second = GameObject::Create("hand");
    second->transform()->SetParent(arm->transform(), false);
    const Vector3 held = still(hand);
    player.Step(0.25f);
    EXPECT_EQ(still(hand), held);
    EXPECT_NEAR(second->transform()->localPosition().x, 0.75f, 1e-4);

    // Re-parented away, then back in front of its namesake.
    second->transform()->SetParent(root->transform(), false);
    hand->SetName("hand");
    player.Step(0.25f);
    EXPECT_NEAR(hand->transform()->localPosition().x, 0.0f, 1e-4);  // the loop starts over
    const Vector3 away = still(second);
    second->transform()->SetParent(arm->transform(), false);
    second->transform()->SetAsFirstSibling();
    player.Step(0.25f);
    EXPECT_NEAR(second->transform()->localPosition().x, 0.25f, 1e-4);
    EXPECT_NE(still(second), away);

    // Destroyed: the path names the other one again; nothing reads the freed bone.
    Object::DestroyImmediate(second->shared_from_this());
    player.Step(0.25f);
    EXPECT_NEAR(hand->transform()->localPosition().x, 0.5f, 1e-4);
}

// Two layers over one bone: "a" holds x = 0 and no turn; "b" holds x = 2, a quarter turn about
// y and scale 2 (a channel "a" leaves alone). "go" cross-fades a → b over 0.2 s, "back" b → a
// over 0.2 s; the second layer plays "up" (y = 4) at weight 0.5, the third adds "nod" (x from 1
// to 3 and a quarter turn about y over its second).
constexpr const char* kBlended = R"({
  "parameters": [ {"name": "go", "type": "Trigger"}, {"name": "back", "type": "Trigger"} ],
  "clips": [
    {"name": "a", "curves": [{"path": "Bip001", "position": {"times": [0], "values": [0,0,0]},
                              "rotation": {"times": [0], "values": [0,0,0,1]}}]},
    {"name": "b", "curves": [{"path": "Bip001", "position": {"times": [0], "values": [2,0,0]},
                              "rotation": {"times": [0], "values": [0,0.7071068,0,0.7071068]},
                              "scale": {"times": [0], "values": [2,2,2]}}]},
    {"name": "up", "curves": [{"path": "Bip001", "position": {"times": [0], "values": [0,4,0]}}]},
    {"name": "nod", "curves": [{"path": "Bip001",
      "position": {"times": [0, 1], "values": [1,0,0, 3,0,0]},
      "rotation": {"times": [0, 1], "values": [0,0,0,1, 0,0.7071068,0,0.7071068]}}]} ],
  "layers": [
    {"name": "Base", "states": [ {"name": "a", "clip": "a"}, {"name": "b", "clip": "b"} ],
     "transitions": [
       {"from": "a", "to": "b", "duration": 0.2, "conditions": [{"parameter": "go", "mode": "If"}]},
       {"from": "b", "to": "a", "duration": 0.2,
        "conditions": [{"parameter": "back", "mode": "If"}]} ]},
    {"name": "Upper", "weight": 0.5, "states": [ {"name": "up", "clip": "up"} ]},
    {"name": "Nod", "blending": "Additive", "states": [ {"name": "nod", "clip": "nod"} ]} ] })";

class BlendTest : public AnimatorTest {
protected:
    void SetUp() override {
        bone->transform()->SetParent(hero->transform(), false);
        animator = hero->AddComponent<Animator>();
        std::string error;
        auto c = AnimatorController::FromJson("blend", kBlended, error);
        ASSERT_TRUE(c) << error;
        animator->SetRuntimeAnimatorController(c);
        animator->SetLayerWeight(1, 0);  // the base layer alone unless a test says otherwise
        animator->SetLayerWeight(2, 0);
    }
    float Turn() const { return Math::EulerAngles(bone->transform()->localRotation()).y; }
    float Scale() const { return bone->transform()->localScale().x; }
};

TEST_F(BlendTest, TransitionsCrossFadeOverTheirDuration) {
    player.Step(0.05f);
    animator->SetTrigger(Animator::StringToHash("go"));
    player.Step(0.05f);  // taken: the layer is in b at once, the pose still a's
    EXPECT_EQ(animator->GetCurrentStateName(0), "b");
    EXPECT_TRUE(animator->IsInTransition(0));
    EXPECT_FALSE(animator->GetBool(Animator::StringToHash("go")));  // used up when taken
    EXPECT_NEAR(X(), 0, 1e-5);
    player.StepFrames(2, 0.05f);  // halfway
    EXPECT_NEAR(X(), 1, 1e-5);
    EXPECT_NEAR(Turn(), 45, 1e-2);
    EXPECT_NEAR(Scale(), 1.5f, 1e-5);  // from the value the bone had
    player.StepFrames(3, 0.05f);
    EXPECT_FALSE(animator->IsInTransition(0));
    EXPECT_NEAR(X(), 2, 1e-5);
    EXPECT_NEAR(Turn(), 90, 1e-2);
    EXPECT_NEAR(Scale(), 2, 1e-5);
}

// A transition taken during a cross-fade starts from the pose reached, without a jump.
TEST_F(BlendTest, AnInterruptingTransitionStartsFromTheBlendedPose) {
    animator->SetTrigger(Animator::StringToHash("go"));
    player.StepFrames(3, 0.05f);  // 0.1 s into a → b: x = 1
    ASSERT_NEAR(X(), 1, 1e-5);
    animator->SetTrigger(Animator::StringToHash("back"));
    player.Step(0.05f);  // a → b reached 0.75 (x = 1.5), the fade back starts there
    EXPECT_EQ(animator->GetCurrentStateName(0), "a");
    EXPECT_TRUE(animator->IsInTransition(0));
    EXPECT_NEAR(X(), 1.5f, 1e-5);
    player.StepFrames(2, 0.05f);  // halfway from x = 1.5 to a's 0
    EXPECT_NEAR(X(), 0.75f, 1e-5);
    player.StepFrames(3, 0.05f);
    EXPECT_FALSE(animator->IsInTransition(0));
    EXPECT_NEAR(X(), 0, 1e-5);
    EXPECT_NEAR(Turn(), 0, 1e-2);

    // Play jumps, ending a cross-fade.
    animator->SetTrigger(Animator::StringToHash("go"));
    player.Step(0.05f);
    animator->Play("a");
    player.Step(0.05f);
    EXPECT_FALSE(animator->IsInTransition(0));
    EXPECT_NEAR(X(), 0, 1e-5);
}

// The pose an interrupted fade started from finds its bones again by path once the hierarchy
// changed: a bone destroyed meanwhile is never read, the one named like it now is posed.
TEST_F(BlendTest, AFadeFromAKeptPoseFollowsTheHierarchy) {
    animator->SetTrigger(Animator::StringToHash("go"));
    player.StepFrames(3, 0.05f);
    animator->SetTrigger(Animator::StringToHash("back"));
    player.Step(0.05f);  // fading back from the kept pose x = 1.5
    ASSERT_TRUE(animator->IsInTransition(0));
    Object::DestroyImmediate(bone->shared_from_this());
    auto second = GameObject::Create("Bip001");
    second->transform()->SetParent(hero->transform(), false);
    player.StepFrames(2, 0.05f);
    EXPECT_NEAR(second->transform()->localPosition().x, 0.75f, 1e-5);
    // Scale (which a leaves alone) from the kept 1.75 towards the 1.5 the bone had then.
    EXPECT_NEAR(second->transform()->localScale().x, 1.625f, 1e-5);
}

TEST_F(BlendTest, LayersPoseOverTheBaseByTheirWeight) {
    const std::pair<float, float> cases[] = {
        {0.5f, 2},  // mixed halfway with the base's y = 0
        {0, 0},     // the base pose alone
        {7, 4},     // clamped to 1: the layer's pose
    };
    for (const auto& [weight, y] : cases) {
        animator->SetLayerWeight(1, weight);
        player.Step(0.05f);
        EXPECT_NEAR(bone->transform()->localPosition().y, y, 1e-5) << weight;
        EXPECT_NEAR(X(), 0, 1e-5) << weight;  // a channel the layer leaves is the base's
    }
    animator->SetLayerWeight(1, NAN);  // ignored
    EXPECT_EQ(animator->GetLayerWeight(1), 1);
    animator->SetLayerWeight(1, 0);
    animator->SetLayerWeight(0, 0);  // the first layer poses fully whatever its weight
    animator->SetTrigger(Animator::StringToHash("go"));
    player.StepFrames(6, 0.05f);
    EXPECT_NEAR(X(), 2, 1e-5);

    // An additive layer adds its change since its clip's first frame: halfway through "nod",
    // x + 1 and an eighth of a turn, by the weight.
    for (const float weight : {1.0f, 0.5f}) {
        animator->SetLayerWeight(2, weight);
        animator->Play("nod", 2);
        player.Step(0.5f);
        EXPECT_NEAR(X(), 2 + weight, 1e-4) << weight;
        EXPECT_NEAR(Turn(), 90 + 45 * weight, 1e-2) << weight;
    }

    // The controller's weight is where a layer starts.
    animator->SetRuntimeAnimatorController(nullptr);
    std::string error;
    animator->SetRuntimeAnimatorController(AnimatorController::FromJson("blend", kBlended, error));
    EXPECT_EQ(animator->GetLayerWeight(1), 0.5f);
}

TEST(AnimatorControllerTest, MalformedControllersAreRefusedWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"[1]", "not a JSON object"},
        {R"({"layers": [{"states": [{"name": "a", "clip": "nope"}]}]})", "unknown clip nope"},
        {R"({"layers": [{"states": [{"name": "a"}], "defaultState": "b"}]})",
         "unknown default state b"},
        {R"({"layers": [{"states": [{"name": "a"}], "transitions": [{"to": "z"}]}]})",
         "unknown state"},
        {R"({"layers": [{"states": [{"name": "a"}], "transitions": [{"to": "a",
             "conditions": [{"parameter": "p", "mode": "If"}]}]}]})",
         "unknown parameter \"p\""},
        {R"({"parameters": [{"name": "p", "type": "Int"}], "layers": [{"states": [{"name": "a"}],
             "transitions": [{"to": "a", "conditions": [{"parameter": "p", "mode": "Near"}]}]}]})",
         "unknown condition mode \"Near\""},
        {R"({"parameters": [{"name": "p", "type": "Vector"}]})", "\"type\""},
        {R"({"clips": [{"name": "c", "curves": [{"path": "x", "position": {"times": [0, 1],
             "values": [1, 2, 3]}}]}]})",
         "has 3 values for 2 times"},
        {R"({"clips": [{"name": "c", "curves": [{"position": {"times": [1, 0],
             "values": [0,0,0, 0,0,0]}}]}]})",
         "ascending"},
        // Numbers a float cannot hold, cross-fades of negative length, weights beyond [0, 1].
        {R"({"clips": [{"name": "c", "curves": [{"position": {"times": [0],
             "values": [1e39, 0, 0]}}]}]})",
         "finite numbers"},
        {R"({"layers": [{"states": [{"name": "a", "speed": -1e39}]}]})",
         "state a: \"speed\" is not a finite number"},
        {R"({"layers": [{"states": [{"name": "a"}], "transitions": [{"to": "a",
             "duration": -0.5}]}]})",
         "the transition to a: \"duration\" must be a number of seconds"},
        {R"({"layers": [{"states": [{"name": "a"}], "transitions": [{"to": "a",
             "duration": 1e39}]}]})",
         "\"duration\" must be"},
        {R"({"layers": [{"name": "Upper", "blending": "Multiply"}]})",
         "layer Upper: \"blending\" must be"},
        {R"({"layers": [{"name": "Upper", "weight": 1.5}]})",
         "layer Upper: \"weight\" must be a number from 0 to 1"},
    };
    for (const auto& [json, reason] : cases) {
        std::string error;
        EXPECT_FALSE(AnimatorController::FromJson("bad", json, error)) << json;
        EXPECT_NE(error.find(reason), std::string::npos) << json << " gave: " << error;
    }
}

}  // namespace
