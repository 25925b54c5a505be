#pragma once
// Animation tracks of one skeleton. Each track plays one animation at a time (its current track
// entry) and may have entries queued behind it; tracks are applied in index order, so a higher
// track overrides the bones and slots it keys.
//
//   auto entry = state.SetAnimation(0, "walk", true);
//   entry->complete = TrackEntryCallback([](Engine::Ref<TrackEntry> e) { ... });
//   state.Update(dt);  state.Apply(pose);  pose.UpdateWorldTransforms();
//
// Callbacks of an entry: `start` when the entry first plays (in the `Update` that reaches it, so
// callbacks attached right after `SetAnimation` see it), `complete` each time the animation
// reaches its end (every loop), `end` when the entry stops playing (replaced, cleared, or
// followed by a queued entry). An entry reads as destroyed once it ended or was dropped before
// playing. Callbacks run after the state has changed, so they may set or clear animations; an
// error they throw is logged and the others still run.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/skeleton/pose.h"

namespace Skeleton {

class TrackEntry;

/// The runtime's track-entry callback.
struct TrackEntryCallback {
    std::function<void(Engine::Ref<TrackEntry>)> call;
    void operator()(const Engine::Ref<TrackEntry>& entry) const {
        if (call) call(entry);
    }
    explicit operator bool() const { return static_cast<bool>(call); }
};

/// One animation played on one track.
class TrackEntry : public Engine::Object {
public:
    TrackEntry(int trackIndex, std::shared_ptr<const SkeletonData> data, const Animation& animation,
               bool loop);

    int trackIndex() const { return _trackIndex; }
    const std::string& animationName() const { return _animation->name; }
    float animationDuration() const { return _animation->duration; }
    const Animation& animation() const { return *_animation; }
    bool loop = false;
    /// Multiplies the track's advance (1 by default).
    float timeScale = 1;
    /// Seconds of the track played (negative while a delay runs out).
    float trackTime = 0;
    /// Queued entries: seconds after the previous entry started at which this one takes over;
    /// 0 or less means that many seconds before the previous entry's end (for a looping entry
    /// that plays already, the end of its current loop).
    float delay = 0;
    /// Whether the animation has reached its end at least once.
    bool IsComplete() const { return _completions > 0; }

    TrackEntryCallback start;
    TrackEntryCallback complete;
    TrackEntryCallback end;

private:
    friend class AnimationState;
    int _trackIndex;
    std::shared_ptr<const SkeletonData> _data;  // keeps `_animation` alive
    const Animation* _animation;
    bool _started = false;
    int _completions = 0;
    float _startAt = 0;
};

/// The tracks of one skeleton.
class AnimationState {
public:
    explicit AnimationState(std::shared_ptr<const SkeletonData> data);
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    /// Multiplies every track's advance (1 by default; 0 holds the animations).
    float timeScale = 1;

    /// Plays `name` on `track` now, replacing what the track plays and dropping its queue.
    /// Fails with `Engine::ArgumentError` for an unknown animation or a negative track.
    Engine::Ref<TrackEntry> SetAnimation(int track, const std::string& name, bool loop);
    /// Queues `name` on `track` after what it plays (see `TrackEntry::delay`); on an empty track
    /// it starts after `delay` seconds.
    Engine::Ref<TrackEntry> AddAnimation(int track, const std::string& name, bool loop,
                                         float delay = 0);
    /// Stops every track.
    void ClearTracks();
    /// Stops one track.
    void ClearTrack(int track);
    /// The entry playing on `track`, or none.
    Engine::Ref<TrackEntry> GetCurrent(int track) const;
    /// Number of tracks (the highest index used + 1).
    int trackCount() const { return static_cast<int>(_tracks.size()); }

    /// Advances every track by `delta` seconds (times `timeScale`) and runs the callbacks due.
    void Update(float delta);
    /// Poses `pose` at the tracks' current times, from the setup pose.
    void Apply(Pose& pose) const;

private:
    struct Track {
        std::shared_ptr<TrackEntry> current;
        std::deque<std::shared_ptr<TrackEntry>> queue;
    };
    enum class EventKind { Start, Complete, End };
    struct Event {
        EventKind kind;
        std::shared_ptr<TrackEntry> entry;
    };

    const Animation& Find(const std::string& name) const;
    Track& At(int track);
    void EndEntry(std::shared_ptr<TrackEntry> entry);
    void Advance(Track& track, float delta);
    void Drain();

    std::shared_ptr<const SkeletonData> _data;
    std::vector<Track> _tracks;
    std::vector<Event> _events;
    bool _draining = false;
};

}  // namespace Skeleton
