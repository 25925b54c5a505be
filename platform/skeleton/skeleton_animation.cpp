/*
 * Runs a skeleton on a scene object: `Awake` loads the data and starts the named animation, and
 * `Update` hands each frame's time to `Advance`, which moves the tracks, writes the pose and
 * computes its world transforms. `SetSkeletonData` replaces data, pose and tracks together, and
 * the track calls do nothing while there is no data. The components share two function-local
 * statics: the cache of parsed data and the list of enabled components.
 */
#include "platform/skeleton/skeleton_animation.h"

#include <algorithm>
#include <map>

#include "platform/engine/assets/component_registry.h"
#include "platform/engine/log.h"
#include "platform/engine/time.h"

namespace Skeleton {

namespace {

// Weak on both sides, so the cache keeps neither the asset nor the data alive; the components hold
// the data.
struct CachedData {
    std::weak_ptr<const Engine::Object> asset;
    std::weak_ptr<const SkeletonData> data;
};

// Data read from text assets, by asset identity; entries die with their asset or data.
std::map<const Engine::TextAsset*, CachedData>& Cache() {
    static std::map<const Engine::TextAsset*, CachedData> cache;
    return cache;
}

// An atlas is asked for the region by name; a page that is a single sprite is returned whole,
// whatever `region` says. No page, or another kind of asset, gives an empty reference.
Engine::Ref<Engine::Sprite> ResolveRegion(const std::string& region, const std::string& page) {
    if (page.empty()) return {};
    Engine::Ref<Engine::Object> found = Engine::AssetReferences::Find(page, nullptr);
    if (auto atlas = Engine::RefCast<Engine::SpriteAtlas>(found)) return atlas->GetSprite(region);
    if (auto sprite = Engine::RefCast<Engine::Sprite>(found)) return sprite;
    return {};
}

}  // namespace

std::shared_ptr<const SkeletonData> SkeletonAnimation::DataOf(const Engine::TextAsset& asset) {
    auto& cache = Cache();
    // Sweeping before the lookup matters because the key is a bare address: a new asset could be
    // created where a dead one was, and would otherwise match its entry.
    for (auto it = cache.begin(); it != cache.end();) {
        it = it->second.asset.expired() || it->second.data.expired() ? cache.erase(it)
                                                                     : std::next(it);
    }
    if (auto it = cache.find(&asset); it != cache.end()) {
        if (auto data = it->second.data.lock()) return data;
    }
    // Malformed text throws here, before anything is stored, so the next call for the asset reads
    // it again.
    auto data = SkeletonData::FromJson(asset.text(), &ResolveRegion, asset.name());
    cache[&asset] = {asset.shared_from_this(), data};
    return data;
}

void SkeletonAnimation::SetSkeletonData(std::shared_ptr<const SkeletonData> data) {
    if (_state) _state->ClearTracks();
    // A track callback may replace the data while the tracks advance: the old tracks stay
    // alive until `Advance` is done with them.
    if (_advancing) {
        _retired = std::move(_state);
    } else {
        _state.reset();
    }
    _pose.reset();
    _data = std::move(data);
    if (!_data) return;
    _pose = std::make_unique<Pose>(_data);
    _state = std::make_unique<AnimationState>(_data);
}

Engine::Ref<TrackEntry> SkeletonAnimation::SetAnimation(int track, const std::string& name,
                                                        bool loopIt) {
    if (!_state) return {};
    return _state->SetAnimation(track, name, loopIt);
}

Engine::Ref<TrackEntry> SkeletonAnimation::AddAnimation(int track, const std::string& name,
                                                        bool loopIt, float delay) {
    if (!_state) return {};
    return _state->AddAnimation(track, name, loopIt, delay);
}

void SkeletonAnimation::ClearTracks() {
    if (_state) _state->ClearTracks();
}

void SkeletonAnimation::ClearTrack(int track) {
    if (_state) _state->ClearTrack(track);
}

void SkeletonAnimation::Advance(float delta) {
    if (!_state) return;
    AnimationState* state = _state.get();
    _advancing = true;
    state->Update(delta * timeScale);
    _advancing = false;
    _retired.reset();
    if (_state.get() != state || !_state) return;  // a callback replaced the skeleton
    // `Apply` writes only local values, so the world transforms have to be computed after it.
    _state->Apply(*_pose);
    _pose->UpdateWorldTransforms();
}

void SkeletonAnimation::Awake() {
    // Data given to `SetSkeletonData` before waking wins over the asset. If loading fails, the
    // error is logged and `_state` stays null, so the animation below is skipped too.
    if (!_data && skeletonData) {
        try {
            SetSkeletonData(DataOf(*skeletonData));
        } catch (const std::exception& e) {
            Engine::Log::Error("[Skeleton] '{0}': {1}", skeletonData->name(), e.what());
        }
    }
    if (_state && !animationName.empty()) {
        try {
            SetAnimation(0, animationName, loop);
        } catch (const std::exception& e) {
            Engine::Log::Error("[Skeleton] '{0}': {1}", _data->name, e.what());
        }
    }
}

namespace {
std::vector<SkeletonAnimation*>& Enabled() {
    static std::vector<SkeletonAnimation*> list;
    return list;
}
}  // namespace

const std::vector<SkeletonAnimation*>& SkeletonAnimation::all() {
    return Enabled();
}

void SkeletonAnimation::OnEnable() {
    auto& list = Enabled();
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void SkeletonAnimation::OnDisable() {
    auto& list = Enabled();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void SkeletonAnimation::Update() {
    Advance(Engine::Time::deltaTime());
}

void SkeletonAnimation::RegisterComponent() {
    Engine::ComponentRegistry::Register<SkeletonAnimation>("SkeletonAnimation")
        .Field("skeletonData", &SkeletonAnimation::skeletonData)
        .Field("animationName", &SkeletonAnimation::animationName)
        .Field("loop", &SkeletonAnimation::loop)
        .Field("timeScale", &SkeletonAnimation::timeScale);
}

}  // namespace Skeleton
