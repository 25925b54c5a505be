// The skeletal runtime: data, posing, tracks and their callbacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/skeleton/skeleton.h"

namespace {

using Skeleton::AnimationState;
using Skeleton::Pose;
using Skeleton::SkeletonData;

// An arm: the upper bone turns 0° → 90° over one second, the forearm (60 long, at the upper
// bone's tip) bends 0° → 30°; the hand swaps its picture half way through "wave".
constexpr const char* kArm = R"({
  "name": "arm",
  "bones": [
    {"name": "root"},
    {"name": "upper", "parent": "root", "length": 100},
    {"name": "fore", "parent": "upper", "length": 60, "x": 100}
  ],
  "slots": [
    {"name": "hand", "bone": "fore", "attachment": "open"}
  ],
  "attachments": {
    "hand": {
      "open": {"region": "hand_open", "x": 60, "width": 20, "height": 10},
      "fist": {"type": "mesh", "region": "hand_fist", "vertices": [0,0, 10,0, 0,10],
               "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2]}
    }
  },
  "animations": {
    "raise": {"bones": {"upper": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]},
                        "fore": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 30}]}}},
    "wave": {"duration": 0.5,
             "slots": {"hand": {"attachment": [{"time": 0, "name": "open"},
                                               {"time": 0.25, "name": "fist"}]}}},
    "grow": {"bones": {"root": {"scale": [{"time": 0, "x": 1, "y": 1}, {"time": 2, "x": 3, "y": 1}],
                                "translate": [{"time": 0, "x": 0, "y": 0},
                                              {"time": 2, "x": 10, "y": -4}]}}}
  }
})";

std::shared_ptr<const SkeletonData> Arm() {
    return SkeletonData::FromJson(kArm);
}

TEST(SkeletonPose, TwoBoneArmKeyedToNinetyDegreesIsAtFortyFiveHalfway) {
    auto data = Arm();
    Pose pose(data);
    AnimationState state(data);
    state.SetAnimation(0, "raise", false);
    state.Update(0.5f);
    state.Apply(pose);
    pose.UpdateWorldTransforms();

    EXPECT_NEAR(pose.FindBone("upper")->WorldRotation(), 45, 1e-4);
    // The forearm adds its own 15° on top of its parent's 45°.
    EXPECT_NEAR(pose.FindBone("fore")->WorldRotation(), 60, 1e-4);
    const float h = 100 * std::sqrt(0.5f);
    Engine::Vector2 elbow = pose.FindBone("upper")->Tip(100);
    EXPECT_NEAR(elbow.x, h, 1e-3);
    EXPECT_NEAR(elbow.y, h, 1e-3);
    Engine::Vector2 wrist = pose.FindBone("fore")->Tip(60);
    EXPECT_NEAR(wrist.x, h + 60 * std::cos(60 * 3.14159265f / 180), 1e-3);
    EXPECT_NEAR(wrist.y, h + 60 * std::sin(60 * 3.14159265f / 180), 1e-3);

    // Past its end a non-looping animation holds its last pose.
    state.Update(5);
    state.Apply(pose);
    pose.UpdateWorldTransforms();
    EXPECT_NEAR(pose.FindBone("upper")->WorldRotation(), 90, 1e-4);
}

TEST(SkeletonPose, ScaleTranslateAndAttachmentKeysAndTheirVertices) {
    auto data = Arm();
    Pose pose(data);
    AnimationState state(data);
    std::vector<Engine::Vector2> v;

    // Setup pose: the hand region is centred 60 along the forearm, which lies on the x axis.
    ASSERT_EQ(pose.ComputeWorldVertices(0, v), 4);
    EXPECT_NEAR(v[0].x, 100 + 60 - 10, 1e-4);
    EXPECT_NEAR(v[0].y, -5, 1e-4);
    EXPECT_NEAR(v[2].x, 100 + 60 + 10, 1e-4);
    EXPECT_NEAR(v[2].y, 5, 1e-4);

    state.SetAnimation(0, "grow", false);
    state.SetAnimation(1, "wave", true);
    state.Update(1);  // grow half way; wave at 1.0 mod 0.5 = 0 → "open"
    state.Apply(pose);
    pose.UpdateWorldTransforms();
    EXPECT_EQ(pose.slotAttachments()[0]->name, "open");
    v.clear();
    pose.ComputeWorldVertices(0, v);
    // Root scaled 2× along x and moved by (5, -2).
    EXPECT_NEAR(v[0].x, 5 + 2 * 150, 1e-3);
    EXPECT_NEAR(v[0].y, -2 - 5, 1e-3);

    state.Update(0.3f);  // wave at 0.3 → "fist", a mesh of three vertices
    state.Apply(pose);
    pose.UpdateWorldTransforms();
    ASSERT_EQ(pose.slotAttachments()[0]->name, "fist");
    v.clear();
    EXPECT_EQ(pose.ComputeWorldVertices(0, v), 3);

    // Clearing the tracks returns to the setup pose on the next apply.
    state.ClearTracks();
    state.Apply(pose);
    pose.UpdateWorldTransforms();
    EXPECT_EQ(pose.slotAttachments()[0]->name, "open");
    EXPECT_NEAR(pose.FindBone("root")->world.worldX, 0, 1e-6);
}

TEST(SkeletonMesh, RegionsAndMeshesBecomeTexturedTrianglesBatchedByTexture) {
    // An atlas page of 100 × 50 with the open hand at (10, 20) 20 × 10 and the fist next to it.
    auto page = std::make_shared<Engine::Texture2D>(100, 50);
    auto open = std::make_shared<Engine::Sprite>("hand_open", page, Engine::Rect{10, 20, 20, 10},
                                                 Engine::Vector2{10, 5});
    auto fist = std::make_shared<Engine::Sprite>("hand_fist", page, Engine::Rect{40, 0, 10, 10},
                                                 Engine::Vector2{5, 5});
    auto data = SkeletonData::FromJson(
        kArm, [&](const std::string& region, const std::string&) -> Engine::Ref<Engine::Sprite> {
            return region == "hand_open" ? open : fist;
        });
    Pose pose(data);
    Skeleton::SkeletonMesh mesh;
    mesh.Append(pose, {1, 0, 0, 1, 1000, 0});  // placed 1000 to the right
    ASSERT_EQ(mesh.positions.size(), 4u);
    EXPECT_NEAR(mesh.positions[0].x, 1000 + 150, 1e-3);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}));
    // Bottom left corner: the rect's left edge and its bottom row (v from the top).
    EXPECT_NEAR(mesh.uvs[0].x, 0.1f, 1e-6);
    EXPECT_NEAR(mesh.uvs[0].y, 0.6f, 1e-6);
    EXPECT_NEAR(mesh.uvs[2].x, 0.3f, 1e-6);
    EXPECT_NEAR(mesh.uvs[2].y, 0.4f, 1e-6);

    // The fist mesh maps its uvs into its rect; the same page stays one batch.
    pose.SetAttachment(0, "fist");
    mesh.Append(pose);
    ASSERT_EQ(mesh.positions.size(), 7u);
    EXPECT_EQ(mesh.indices.back(), 4u + 2);
    EXPECT_NEAR(mesh.uvs[5].x, 0.5f, 1e-6);  // (1, 0) of the fist
    EXPECT_NEAR(mesh.uvs[6].y, 0.2f, 1e-6);  // (0, 1)
    ASSERT_EQ(mesh.batches.size(), 1u);
    EXPECT_EQ(mesh.batches[0].indexCount, 9u);
    EXPECT_EQ(mesh.colors.size(), mesh.positions.size());

    // Without a sprite the attachment is drawn untextured, in a batch of its own.
    Pose plain(Arm());
    mesh.Append(plain);
    ASSERT_EQ(mesh.batches.size(), 2u);
    EXPECT_FALSE(mesh.batches[1].texture);
    EXPECT_EQ(mesh.batches[1].firstIndex, 9u);
    mesh.Clear();
    EXPECT_TRUE(mesh.positions.empty() && mesh.batches.empty());
}

TEST(SkeletonTracks, CallbacksFireStartCompleteEachLoopAndEnd) {
    auto data = Arm();
    AnimationState state(data);
    std::vector<std::string> events;
    auto watch = [&](Engine::Ref<Skeleton::TrackEntry> entry) {
        std::string name = entry->animationName();
        entry->start = {[&events, name](auto) { events.push_back("start " + name); }};
        entry->complete = {[&events, name](auto) { events.push_back("complete " + name); }};
        entry->end = {[&events, name](auto) { events.push_back("end " + name); }};
    };
    auto wave = state.SetAnimation(0, "wave", true);  // 0.5 s
    watch(wave);
    EXPECT_TRUE(events.empty());  // start comes with the first update
    state.Update(0.2f);
    state.Update(0.4f);  // 0.6: one loop
    state.Update(1.0f);  // 1.6: two more
    EXPECT_EQ(events, (std::vector<std::string>{"start wave", "complete wave", "complete wave",
                                                "complete wave"}));

    // A queued animation takes over at the end of the current loop; time past it carries over.
    events.clear();
    auto raise = state.AddAnimation(0, "raise", false);
    watch(raise);
    state.Update(0.5f);  // wave at 2.1: its loop ended at 2.0, raise has played 0.1
    EXPECT_EQ(events, (std::vector<std::string>{"complete wave", "end wave", "start raise"}));
    EXPECT_FALSE(wave);  // an ended entry reads as destroyed
    EXPECT_NEAR(raise->trackTime, 0.1f, 1e-4);

    // Completing once only when not looping; replacing ends it.
    events.clear();
    state.Update(3);
    state.Update(3);
    EXPECT_EQ(events, (std::vector<std::string>{"complete raise"}));
    events.clear();
    state.SetAnimation(0, "grow", false);
    EXPECT_EQ(events, (std::vector<std::string>{"end raise"}));

    // An entry replaced before it ever played ends silently; ClearTracks ends what plays.
    events.clear();
    auto grow = state.GetCurrent(0);
    watch(grow);
    state.SetAnimation(0, "wave", false);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(grow);
    watch(state.GetCurrent(0));
    state.Update(0.1f);
    state.ClearTracks();
    EXPECT_EQ(events, (std::vector<std::string>{"start wave", "end wave"}));
    EXPECT_FALSE(state.GetCurrent(0));
}

TEST(SkeletonTracks, CallbacksMayChangeTheTracksAndErrorsAreContained) {
    Engine::LogCapture log;
    auto data = Arm();
    AnimationState state(data);
    int raised = 0;
    auto wave = state.SetAnimation(0, "wave", false);
    wave->complete = {[&](auto) {
        auto next = state.SetAnimation(0, "raise", false);
        next->start = {[&](auto) { ++raised; }};
        throw std::runtime_error("boom");
    }};
    state.Update(0.6f);
    state.Update(0.1f);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(state.GetCurrent(0)->animationName(), "raise");
    EXPECT_TRUE(log.Contains("boom"));

    EXPECT_THROW(state.SetAnimation(0, "fly", true), Engine::ArgumentError);
    EXPECT_THROW(state.SetAnimation(-1, "wave", true), Engine::ArgumentError);

    // A delay on an empty track holds the animation back.
    state.ClearTracks();
    auto late = state.AddAnimation(2, "wave", false, 0.3f);
    int started = 0;
    late->start = {[&](auto) { ++started; }};
    state.Update(0.2f);
    EXPECT_EQ(started, 0);
    state.Update(0.2f);
    EXPECT_EQ(started, 1);
    EXPECT_NEAR(late->trackTime, 0.1f, 1e-5);
}

TEST(SkeletonData, MalformedDataNamesThePlace) {
    struct Case {
        const char* json;
        const char* expected;
    } cases[] = {
        {"[1]", "not a JSON object"},
        {R"({"bones": []})", "at least one bone"},
        {R"({"bones": [{"name": "a"}, {"name": "b", "parent": "c"}]})", "bones[1]"},
        {R"({"bones": [{"name": "a"}, {"name": "b"}]})", "only the first bone"},
        {R"({"bones": [{"name": "a", "x": "1"}]})", "\"x\" must be a number"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "z"}]})", "no bone \"z\""},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "attachment": "q"}]})",
         "no attachment \"q\""},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
             "attachments": {"s": {"m": {"type": "mesh", "vertices": [0,0,1,0,0,1],
             "uvs": [0,0,1,0,0,1], "triangles": [0,1,3]}}}})",
         "triangle index 3"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate":
             [{"time": 1}, {"time": 0.5}]}}}}})",
         "time order"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"spin": []}}}}})",
         "unknown bone timeline"},
    };
    for (const auto& c : cases) {
        try {
            SkeletonData::FromJson(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const Engine::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(SkeletonComponent, PosesEachFrameAndStartsItsAnimationOnWake) {
    Engine::Player player;
    auto text = std::make_shared<Engine::TextAsset>(
        "arm.skeleton.json", std::vector<std::uint8_t>(kArm, kArm + std::strlen(kArm)));
    auto go = Engine::GameObject::Create("Arm");
    go->SetActive(false);
    auto anim = go->AddComponent<Skeleton::SkeletonAnimation>();
    anim->skeletonData = text;
    anim->animationName = "raise";
    anim->timeScale = 2;
    go->SetActive(true);
    ASSERT_NE(anim->pose(), nullptr);
    player.Step(0.25f);  // 0.5 s of animation
    EXPECT_NEAR(anim->pose()->FindBone("upper")->WorldRotation(), 45, 1e-3);

    // Components reading the same asset share one data.
    auto other = Engine::GameObject::Create("Other")->AddComponent<Skeleton::SkeletonAnimation>();
    other->SetSkeletonData(Skeleton::SkeletonAnimation::DataOf(*text));
    EXPECT_EQ(other->data().get(), anim->data().get());
    EXPECT_FALSE(other->SetAnimation(0, "raise", true).IsNull());

    // A callback may take the skeleton away while the tracks advance.
    auto entry = other->SetAnimation(0, "wave", true);
    entry->complete = {[&](auto) { other->SetSkeletonData(nullptr); }};
    player.Step(0.6f);
    EXPECT_EQ(other->state(), nullptr);
    EXPECT_FALSE(entry);
}

}  // namespace
