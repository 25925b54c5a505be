// The audio source: playback position, looping, pausing and its template fields.

#include "platform/engine/assets/audio_source.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/assets/component_registry.h"
#include "platform/engine/engine.h"

namespace {

using namespace Engine;

// A mono clip of `seconds` at 100 samples per second.
Ref<AudioClip> Clip(float seconds) {
    return Ref<AudioClip>(std::make_shared<AudioClip>(
        "tone", 1, 100, std::vector<float>(static_cast<std::size_t>(seconds * 100), 0.5f)));
}

TEST(AudioSource, PlaysOnAwakeAdvancesOnRealTimeAndStopsOrLoopsAtTheEnd) {
    Player player;
    auto go = GameObject::Create("Speaker");
    go->SetActive(false);
    auto source = go->AddComponent<AudioSource>();
    source->SetClip(Clip(1.0f));
    go->SetActive(true);  // first enabled: plays on awake
    EXPECT_TRUE(source->isPlaying());

    // The game clock does not hold the sound.
    Time::SetTimeScale(0);
    player.StepFrames(5, 0.1f);
    EXPECT_NEAR(source->time(), 0.5f, 1e-4);
    Time::SetTimeScale(1);

    source->Pause();
    player.StepFrames(3, 0.1f);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_NEAR(source->time(), 0.5f, 1e-4);
    source->UnPause();
    player.StepFrames(6, 0.1f);  // past the end: stopped and rewound
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->time(), 0.0f);

    source->loop = true;
    source->pitch = 2.0f;
    source->Play();
    player.StepFrames(6, 0.1f);  // 1.2 s of a 1 s clip
    EXPECT_TRUE(source->isPlaying());
    EXPECT_NEAR(source->time(), 0.2f, 1e-4);

    // A new clip stops the old one; a disabled source falls silent.
    source->SetClip(Clip(2.0f));
    EXPECT_FALSE(source->isPlaying());
    source->Play();
    source->SetEnabled(false);
    EXPECT_FALSE(source->isPlaying());
    source->SetEnabled(true);  // only the first enable plays on awake
    EXPECT_FALSE(source->isPlaying());
}

TEST(AudioSource, SettingsStayInRangeAndTemplatesSetThem) {
    Player player;
    auto go = GameObject::Create("Speaker");
    auto source = ComponentRegistry::Create("AudioSource", *go);
    auto* s = dynamic_cast<AudioSource*>(source.get());
    ASSERT_NE(s, nullptr);
    s->SetVolume(3.0f);
    EXPECT_EQ(s->volume(), 1.0f);
    s->SetVolume(-1.0f);
    EXPECT_EQ(s->volume(), 0.0f);
    s->Play();  // no clip: nothing
    EXPECT_FALSE(s->isPlaying());

    FieldValue half;
    half.kind = FieldValue::Kind::Number;
    half.number = 0.5;
    EXPECT_TRUE(ComponentRegistry::SetField("AudioSource", *s, "volume", half));
    EXPECT_EQ(s->volume(), 0.5f);
    FieldValue clip;
    clip.kind = FieldValue::Kind::Reference;
    clip.reference = RefCast<Object>(Clip(1.0f));
    EXPECT_TRUE(ComponentRegistry::SetField("AudioSource", *s, "clip", clip));
    ASSERT_TRUE(s->clip());
    s->SetTime(5.0f);
    EXPECT_EQ(s->time(), 1.0f);  // clamped to the clip's length
}

}  // namespace
