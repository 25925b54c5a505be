// The audio player on a running player with packed clips: fades, one-shots, the latest-only
// rule of `LoadAndPlay`, `Stop` during a fade and destruction during a fade.

#include "corvane/support/audio_player.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "corvane/bundles/asset_bundle_loader.h"
#include "corvane/loader/loader.h"
#include "foundation/sample_media.h"
#include "pack/packed_project.h"
#include "platform/engine/engine.h"

namespace {

using namespace Corvane;
using Corvane::Support::AudioPlayer;
using Engine::AudioClip;
using Engine::AudioSource;
using Engine::Ref;

// Two seconds of a mono 8 kHz clip at a constant level.
std::vector<std::uint8_t> FlatWav(float level) {
    // 16000 samples at 8000 per second give the two seconds. `level` must stay below 1: 0.5
    // becomes 16384, but 1.0 would become 32768, one more than a 16-bit sample can hold.
    return Testing::Wav16(
        std::vector<std::int16_t>(16000, static_cast<std::int16_t>(level * 32768)), 1, 8000);
}

const Testing::PackedContent& Content() {
    // The static local packs the project on the first call, and later tests in the same process
    // reuse the result.
    static Testing::PackedContent content =
        Testing::PackProject([](const std::filesystem::path& p) {
            Testing::Put(p / "project.json", R"({"version": "1.0.0"})");
            Testing::Put(p / "content/Audios/low.wav", FlatWav(0.25f));
            Testing::Put(p / "content/Audios/high.wav", FlatWav(0.5f));
        });
    return content;
}

Ref<AudioClip> Clip(float level) {
    // Built in memory, so `Play` can be tested without the loader. 96000 samples at 48000 per
    // second last two seconds, longer than a 0.5 s fade.
    return Ref<AudioClip>(
        std::make_shared<AudioClip>("clip", 1, 48000, std::vector<float>(96000, level)));
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Testing::StartLoaderOn(Content(), download.Path().string()));
        game = Engine::GameObject::Create("Game");
        Engine::GameObject::DontDestroyOnLoad(game);
        game->AddComponent<Loader>();
        speaker = Engine::GameObject::Create("Speaker");
        source = speaker->AddComponent<AudioSource>();
        // Set before the player is added, because the player takes its own `volume` from the
        // source at that moment.
        source->SetVolume(0.8f);
        audio = speaker->AddComponent<AudioPlayer>();
    }

    void TearDown() override {
        // The loader's object goes first, then the cache and bundles. These are static state that
        // would otherwise carry over into the next test.
        Engine::Object::DestroyImmediate(game.shared());
        Loader::cacheManager.Clear();
        Core::AssetBundleLoader::Instance()->UnLoadAll(std::nullopt, false, 0);
        Core::AssetBundleLoader::ResetInstance();
        Core::AssetBundleLoader::IsUsing = false;
    }

    void Settle() {
        // Steps frames until the current load leaves `kPending`. The limit of 100 frames lets a
        // load that never finishes fail the later checks instead of hanging the test.
        for (int i = 0;
             i < 100 && audio->context && audio->context->status == LoaderContext::kPending; ++i)
            player.Step(1.0f / 60);
    }

    // Members are destroyed in reverse order, so the references go before the player and the
    // download folder goes last.
    Testing::TempFolder download;
    Engine::Player player;
    Ref<Engine::GameObject> game, speaker;
    Ref<AudioSource> source;
    Ref<AudioPlayer> audio;
};

TEST_F(AudioPlayerTest, FadesInFromSilenceAndChangesTracksOverTwoFades) {
    EXPECT_FLOAT_EQ(audio->volume, 0.8f);  // taken from the source
    auto first = Clip(0.1f), second = Clip(0.2f);
    audio->Play(first);
    EXPECT_EQ(source->clip().get(), first.get());
    EXPECT_EQ(source->volume(), 0.0f);
    player.Step(0.25f);
    // The default fade lasts 0.5 s and is linear: half-way from 0 to 0.8 is 0.4.
    EXPECT_NEAR(source->volume(), 0.4f, 1e-5);
    player.Step(0.25f);
    EXPECT_FLOAT_EQ(source->volume(), 0.8f);
    EXPECT_FALSE(audio->tweener);  // the finished fade is forgotten

    audio->Play(second);  // the old clip fades out first
    player.Step(0.25f);
    EXPECT_EQ(source->clip().get(), first.get());
    EXPECT_NEAR(source->volume(), 0.4f, 1e-5);
    player.Step(0.25f);
    // The step that completes the fade-out also swaps the clip, at volume 0. A change of track
    // therefore takes two fades, 1 s in all.
    EXPECT_EQ(source->clip().get(), second.get());
    EXPECT_EQ(source->volume(), 0.0f);
    player.Step(0.25f);
    EXPECT_NEAR(source->volume(), 0.4f, 1e-5);
    player.Step(0.25f);
    EXPECT_FLOAT_EQ(source->volume(), 0.8f);
    EXPECT_TRUE(audio->IsPlaying());

    // A new Play during a fade goes on from the volume reached.
    audio->Play(first);
    // A quarter of the fade-out has passed: 0.8 * (1 - 0.25) = 0.6.
    player.Step(0.125f);
    EXPECT_NEAR(source->volume(), 0.6f, 1e-5);
    audio->Play(second);
    player.Step(0.25f);
    EXPECT_NEAR(source->volume(), 0.3f, 1e-5);  // 0.6 → 0 over 0.5 s, half-way
}

TEST_F(AudioPlayerTest, WithoutFadesSwitchesAtOnceOrOverlaysOneShots) {
    audio->tweenDuration = 0;
    audio->volume = 0.5f;
    // Differs from the player's 0.5, so the check below proves that `Play` itself sets the level.
    source->SetVolume(1.0f);
    auto own = Clip(0.1f);
    audio->Play(own);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_FLOAT_EQ(source->volume(), 0.5f);
    audio->Play(Ref<AudioClip>());  // an empty clip changes nothing
    EXPECT_TRUE(source->isPlaying());

    // A source still playing its own clip would add to the output measured below, which should
    // hold just the three one-shots: 0.15.
    source->Stop();
    source->SetVolume(1.0f);
    audio->oneShot = true;
    audio->clip = Clip(0.1f);
    for (int i = 0; i < 3; ++i)
        audio->Play();
    player.Step(0.01f);
    float level = 0;
    source->GetOutputData(std::span<float>(&level, 1), 0);
    EXPECT_NEAR(level, 3 * 0.1f * 0.5f, 1e-6);   // three copies at `volume`
    EXPECT_EQ(source->clip().get(), own.get());  // the source's own clip stays as it was
}

TEST_F(AudioPlayerTest, StopDuringAFadeStopsBothAndAnInactivePlayerIgnoresPlay) {
    audio->Play(Clip(0.1f));
    player.Step(0.25f);
    // `Stop` clears `tweener`, so a separate handle is needed to see that the fade itself has
    // ended and was not merely forgotten.
    auto fade = audio->tweener;
    audio->Stop();
    EXPECT_FALSE(audio->tweener);
    EXPECT_FALSE(fade->IsActive());
    EXPECT_FALSE(source->isPlaying());
    const float reached = source->volume();
    // Longer than the 0.25 s the fade had left, so a surviving fade would have moved the volume.
    // `Stop` leaves it at the level reached.
    player.Step(0.5f);
    EXPECT_EQ(source->volume(), reached);

    // Fades are on here, so an accepted `Play` would have left a tweener behind.
    speaker->SetActive(false);
    audio->Play(Clip(0.1f));
    EXPECT_FALSE(audio->tweener);
    speaker->SetActive(true);
    source->SetEnabled(false);
    audio->Play();
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioPlayerTest, LoadAndPlayServesOnlyTheLatestAndReplaysALoadedClipAtOnce) {
    audio->tweenDuration = 0;
    audio->LoadAndPlay("Audios/low.wav");
    // Kept because the next call replaces `context`. The older request is released at once, before
    // a frame runs, so it cannot deliver its clip later.
    auto older = audio->context;
    audio->LoadAndPlay("Audios/high.wav");
    EXPECT_EQ(older->status, LoaderContext::kReleased);
    Settle();
    ASSERT_TRUE(audio->clip);
    EXPECT_EQ(audio->clip->name(), "high");
    EXPECT_EQ(source->clip().get(), audio->clip.get());
    player.Step(0.01f);
    float level = 0;
    source->GetOutputData(std::span<float>(&level, 1), 0);
    // The packed level 0.5 times the volume 0.8 is 0.4; the low clip would have given 0.2.
    EXPECT_NEAR(level, 0.5f * 0.8f, 1e-3);

    // The same name again: played at once from the finished load, no new request.
    auto loaded = audio->context;
    // Stopped first, so that `isPlaying` below can come from nothing but the replay, which needs
    // no frame step.
    source->Stop();
    audio->LoadAndPlay("Audios/high.wav");
    EXPECT_EQ(audio->context, loaded);
    EXPECT_TRUE(source->isPlaying());

    // A name that yields no clip empties `clip`; with fades the sound fades to silence.
    audio->tweenDuration = 0.5f;
    audio->LoadAndPlay("Audios/missing.wav");
    Settle();
    EXPECT_FALSE(audio->clip);
    // 40 frames are about 0.67 s, enough for the 0.5 s fade to reach silence.
    player.StepFrames(40, 1.0f / 60);
    EXPECT_EQ(source->volume(), 0.0f);
    EXPECT_TRUE(source->clip());  // the old clip stays, silent
}

TEST_F(AudioPlayerTest, DestroyedDuringAFadeAndALoadLeavesTheSourceAlone) {
    audio->Play(Clip(0.1f));
    player.Step(0.25f);
    audio->LoadAndPlay("Audios/low.wav");
    // The load and the fade are held here because both must be inspected after the component that
    // owned them is destroyed.
    auto pending = audio->context;
    auto fade = audio->tweener;
    // Destroys the component alone; the speaker and its source live on, so the volume can still be
    // read.
    Engine::Object::DestroyImmediate(audio.shared());
    EXPECT_EQ(pending->status, LoaderContext::kReleased);
    EXPECT_FALSE(fade->IsActive());
    const float reached = source->volume();
    // One second outlasts the rest of the fade, so a leftover tween would show up as a changed
    // volume.
    player.StepFrames(60, 1.0f / 60);
    EXPECT_EQ(source->volume(), reached);
}

}  // namespace
