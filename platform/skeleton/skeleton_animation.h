#pragma once
// The animation component: poses a skeleton on a scene object every frame.
//
// In templates it is "SkeletonAnimation" with the fields `skeletonData` (a reference to the
// skeleton's JSON text asset), `animationName`, `loop` and `timeScale`; the named animation
// starts on track 0 when the component wakes. Cameras draw enabled components of the layers they
// see; a `UI::SceneWrapper` showing their object draws them inside the UI.

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/component.h"
#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/pose.h"

namespace Skeleton {

class SkeletonAnimation : public Engine::Behaviour {
public:
    /// The skeleton's JSON text; read when the component wakes (see `SetSkeletonData`).
    Engine::Ref<Engine::TextAsset> skeletonData;
    /// Animation started on track 0 when the component wakes (empty: none).
    std::string animationName;
    /// Whether that animation loops.
    bool loop = false;
    /// Multiplies the advance of every track (1 by default).
    float timeScale = 1;

    /// Uses `data` (replacing the pose and every track). Empty data removes the skeleton.
    void SetSkeletonData(std::shared_ptr<const SkeletonData> data);
    /// The skeleton data in use, or null.
    const std::shared_ptr<const SkeletonData>& data() const { return _data; }
    /// The pose; null without data.
    Pose* pose() { return _pose.get(); }
    const Pose* pose() const { return _pose.get(); }
    /// The tracks; null without data.
    AnimationState* state() { return _state.get(); }

    /// `AnimationState::SetAnimation`; none without data.
    Engine::Ref<TrackEntry> SetAnimation(int track, const std::string& name, bool loop);
    /// `AnimationState::AddAnimation`; none without data.
    Engine::Ref<TrackEntry> AddAnimation(int track, const std::string& name, bool loop,
                                         float delay = 0);
    /// `AnimationState::ClearTracks`.
    void ClearTracks();
    /// `AnimationState::ClearTrack`.
    void ClearTrack(int track);

    /// Advances the tracks by `delta` seconds and poses the skeleton (what each frame does).
    void Advance(float delta);

    /// The skeleton data read from a JSON text asset, shared by every component that uses the
    /// same asset. Atlas regions written as {"asset": page, "sprite": name} are found through
    /// `Engine::AssetReferences`. Fails with `Engine::FormatError` for malformed data.
    static std::shared_ptr<const SkeletonData> DataOf(const Engine::TextAsset& asset);
    /// Registers "SkeletonAnimation" with the component registry.
    static void RegisterComponent();
    /// Every enabled animation component on an active object, for the renderer.
    static const std::vector<SkeletonAnimation*>& all();
    /// Skeleton units (the data's pixels) per world unit: a skeleton is drawn at 1/100 of its
    /// data's size, so an object scaled by 100 shows it one data pixel per world unit.
    static constexpr float kPixelsPerUnit = 100;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    std::shared_ptr<const SkeletonData> _data;
    std::unique_ptr<Pose> _pose;
    std::unique_ptr<AnimationState> _state;
    std::unique_ptr<AnimationState> _retired;
    bool _advancing = false;
};

}  // namespace Skeleton
