// The audio visualisation on a real audio source: constant-level clips give exact lowest bands,
// so the dish, its ghost and the food objects can be checked against the rules.

#include "corvane/display/audio_visualization.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/tween/tween.h"

namespace {

using Corvane::Render::AudioVisualization;
using Engine::Ref;
using Engine::Vector3;

// A reference to the transform of a scene object.
Ref<Engine::Transform> RefTo(Engine::Transform* t) {
    return Engine::RefCast<Engine::Transform>(Ref<Engine::Object>(t->shared_from_this()));
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class AudioVisualizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = Engine::GameObject::Create("Music")->AddComponent<Engine::AudioSource>();
        source->loop = true;
        dish = RefTo(Engine::GameObject::Create("Dish")->transform());
        ghost = RefTo(Engine::GameObject::Create("Ghost")->transform());
        food = RefTo(Engine::GameObject::Create("Food")->transform());
        for (float angle : {0.0f, 90.0f}) {
            auto item = Engine::GameObject::Create("Item");
            item->transform()->SetParent(food.get(), false);
            item->transform()->SetLocalPosition({1, 2, 0});
            item->transform()->SetLocalEulerAngles({0, 0, angle});
            items.push_back(RefTo(item->transform()));
        }
        auto go = Engine::GameObject::Create("Viz");
        viz = go->AddComponent<AudioVisualization>();
        viz->audioSource = source;
        viz->dish = dish;
        viz->dishCopy = ghost;
        viz->food = food;
        player.Step(1.0f / 60);  // start: silence
    }

    /// Plays a constant `level` from now on; the analysis hears it from the next frame.
    void Level(float level) {
        source->SetClip(Ref<Engine::AudioClip>(std::make_shared<Engine::AudioClip>(
            "level", 1, 48000, std::vector<float>(48000, level))));
        source->Play();
        player.Step(1.0f / 60);
    }

    Engine::Player player;
    Ref<Engine::AudioSource> source;
    Ref<Engine::Transform> dish, ghost, food;
    std::vector<Ref<Engine::Transform>> items;
    Ref<AudioVisualization> viz;
};

TEST_F(AudioVisualizationTest, RisingLevelScalesAtOnceFallingLevelEasesBack) {
    ASSERT_EQ(viz->items().size(), 2u);
    ExpectNear(viz->items()[1].vector, items[1]->up());
    EXPECT_EQ(viz->spectrum().size(), 256u);

    Level(1.0f);
    player.Step(1.0f / 60);  // v 0 → 1: d = 1, a = 0.5
    EXPECT_NEAR(viz->spectrum()[0], 1.0f, 1e-5);
    ExpectNear(dish->localScale(), Vector3(1.25f));
    ExpectNear(ghost->localScale(), Vector3(2.2f));
    for (std::size_t i = 0; i < items.size(); ++i)  // out by 3.5 × up over 0 s
        ExpectNear(items[i]->localPosition(),
                   viz->items()[i].localPos + 3.5f * viz->items()[i].vector);

    Level(0.5f);
    player.Step(1.0f / 60);  // v 1 → 0.5: falls over d = 0.5 s
    EXPECT_NEAR(viz->preSpectrum(), 0.5f, 1e-5);
    EXPECT_GT(dish->localScale().x, 1.13f);
    EXPECT_LT(dish->localScale().x, 1.25f);
    player.StepFrames(15, 1.0f / 60);  // the food is home after 0.25 s
    for (std::size_t i = 0; i < items.size(); ++i)
        ExpectNear(items[i]->localPosition(),
                   viz->items()[i].localPos + 1.75f * viz->items()[i].vector, 1e-3f);
    player.StepFrames(15, 1.0f / 60);
    ExpectNear(dish->localScale(), Vector3(1.125f), 1e-3f);
    ExpectNear(ghost->localScale(), Vector3(1.55f), 1e-3f);
}

TEST_F(AudioVisualizationTest, ModerateChangesMoveOnlyTheFoodAndSmallOnesNothing) {
    Level(1.0f);
    player.Step(1.0f / 60);
    Level(0.95f);  // d = 0.05: the food drifts home over 0.475 s, the dish stays
    player.Step(1.0f / 60);
    EXPECT_NEAR(viz->preSpectrum(), 1.0f, 1e-5);
    ExpectNear(dish->localScale(), Vector3(1.25f));
    // Back to 1 (heard one frame later, so the drift starts once more) and let it finish.
    Level(1.0f);
    player.StepFrames(29, 1.0f / 60);
    for (std::size_t i = 0; i < items.size(); ++i)
        ExpectNear(items[i]->localPosition(), viz->items()[i].localPos, 1e-3f);

    // d = 0.01 against the last reaction (1.0): nothing, even though the level moved.
    items[0]->SetLocalPosition({9, 9, 9});
    Level(0.99f);
    player.StepFrames(3, 1.0f / 60);
    EXPECT_NEAR(viz->preSpectrum(), 1.0f, 1e-5);
    ExpectNear(items[0]->localPosition(), {9, 9, 9});
}

TEST_F(AudioVisualizationTest, MissingPartsStopItAndDestructionKillsTheTweensOfItsTransform) {
    viz->dishCopy = nullptr;
    Level(1.0f);
    player.Step(1.0f / 60);
    ExpectNear(dish->localScale(), Vector3(1.0f));  // nothing without the ghost

    auto own = Tween::DoScale(viz->transform(), 2.0f, 1.0f);
    Engine::Object::DestroyImmediate(viz.shared());
    EXPECT_FALSE(own->IsActive());
}

}  // namespace
