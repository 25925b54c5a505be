/*
 * Plays skeleton animations on numbered tracks and writes the resulting pose. Each track holds one
 * current entry and a queue of followers; Update moves entry clocks forward and hands over to
 * queued entries, and Apply samples the current entries into a Pose without changing the playback
 * state. Start, Complete and End notifications are collected in a shared event list while tracks
 * are being changed, and Drain then runs the callbacks, so user code never runs halfway through a
 * track change. Call Update before Apply to see the new time in the pose.
 */
#include "platform/skeleton/animation_state.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/errors.h"
#include "platform/engine/log.h"

namespace Skeleton {

namespace {

// Completions reported per entry and update at most; a huge step does not flood callbacks.
constexpr int kMaxCompletionsPerUpdate = 64;

// For times {0, 0.5, 1} and t = 0.5, upper_bound points at index 2, so the result is 1. With
// duplicate times the last of the equal keys wins, and an empty list gives -1.
int KeyBefore(const std::vector<float>& times, float t) {
    // Index of the last key at or before t (times ascending); -1 when t precedes every key.
    auto it = std::upper_bound(times.begin(), times.end(), t);
    return static_cast<int>(it - times.begin()) - 1;
}

// Linear interpolation between neighbouring keys, held flat before the first key and after the
// last. The timeline needs at least one value, as both ends read from the list directly.
Engine::Vector2 ValueAt(const BoneTimeline& t, float time) {
    int i = KeyBefore(t.times, time);
    if (i < 0) return t.values.front();
    if (i + 1 >= static_cast<int>(t.times.size())) return t.values.back();
    float t0 = t.times[i], t1 = t.times[i + 1];
    // With keys at 0 and 2 and time 0.5, f is 0.25. The guard avoids dividing by zero when two
    // keys share a time.
    float f = t1 > t0 ? (time - t0) / (t1 - t0) : 1.0f;
    Engine::Vector2 a = t.values[i], b = t.values[i + 1];
    return a + (b - a) * f;
}

}  // namespace

// The entry keeps a plain pointer to the animation, which lives inside the skeleton data; holding
// the shared data as well keeps that pointer valid.
TrackEntry::TrackEntry(int trackIndex, std::shared_ptr<const SkeletonData> data,
                       const Animation& animation, bool loop)
    : Engine::Object("TrackEntry " + animation.name),
      loop(loop),
      _trackIndex(trackIndex),
      _data(std::move(data)),
      _animation(&animation) {}

AnimationState::AnimationState(std::shared_ptr<const SkeletonData> data) : _data(std::move(data)) {}

AnimationState::~AnimationState() {
    // Entries outlive the state only as destroyed objects; no callbacks run any more.
    for (auto& track : _tracks) {
        if (track.current) Engine::Object::DestroyImmediate(track.current);
        for (auto& e : track.queue)
            Engine::Object::DestroyImmediate(e);
    }
}

const Animation& AnimationState::Find(const std::string& name) const {
    const Animation* a = _data->FindAnimation(name);
    if (!a)
        throw Engine::ArgumentError("skeleton '" + _data->name + "' has no animation '" + name +
                                    "'");
    return *a;
}

// Tracks are created on demand: asking for track 3 on an empty state makes tracks 0 to 3. The
// resize can move existing tracks, so a Track reference must not be kept across another call to
// this or across callbacks.
AnimationState::Track& AnimationState::At(int track) {
    if (track < 0) throw Engine::ArgumentError("track index must not be negative");
    if (track >= static_cast<int>(_tracks.size()))
        _tracks.resize(static_cast<std::size_t>(track) + 1);
    return _tracks[static_cast<std::size_t>(track)];
}

// An entry that has started gets an End event and is destroyed by Drain after its callback. One
// that never started is destroyed at once, with no notification.
void AnimationState::EndEntry(std::shared_ptr<TrackEntry> entry) {
    if (!entry) return;
    if (entry->_started) {
        _events.push_back({EventKind::End, std::move(entry)});
    } else {
        Engine::Object::DestroyImmediate(entry);
    }
}

Engine::Ref<TrackEntry> AnimationState::SetAnimation(int track, const std::string& name,
                                                     bool loop) {
    // The name and track are checked before anything is ended, so an unknown name leaves the
    // current playback untouched.
    const Animation& animation = Find(name);
    Track& t = At(track);
    EndEntry(std::move(t.current));
    for (auto& queued : t.queue)
        EndEntry(std::move(queued));
    t.queue.clear();
    t.current = std::make_shared<TrackEntry>(track, _data, animation, loop);
    // Taken before Drain, because a callback may change the tracks and leave t dangling. The new
    // entry's Start event comes from a later Update, not from here.
    Engine::Ref<TrackEntry> result(t.current);
    Drain();
    return result;
}

Engine::Ref<TrackEntry> AnimationState::AddAnimation(int track, const std::string& name, bool loop,
                                                     float delay) {
    const Animation& animation = Find(name);
    Track& t = At(track);
    auto entry = std::make_shared<TrackEntry>(track, _data, animation, loop);
    entry->delay = delay;
    if (!t.current) {
        // On an idle track the delay becomes negative track time: with a delay of 0.5 the clock
        // starts at -0.5, and the entry neither starts nor affects the pose until it reaches zero.
        entry->trackTime = -std::max(0.0f, delay);
        t.current = entry;
    } else {
        // Without a positive delay the entry follows the end of the previous one: for a looping
        // entry already playing, the end of its current loop.
        const TrackEntry& previous = t.queue.empty() ? *t.current : *t.queue.back();
        float duration = previous.animationDuration();
        float played = std::max(0.0f, previous.trackTime);
        float end = duration;
        if (duration > 0 && previous.loop) {
            // A 2 second loop already played for 5 seconds ends its current pass at 2 * (1 + 2) =
            // 6.
            end = duration * (1 + std::floor(played / duration));
        } else {
            end = std::max(duration, played);
        }
        // A positive delay counts from the previous entry's start, in that entry's own track time.
        // Otherwise the delay shifts the end point earlier, so -0.5 with an end of 6 gives 5.5,
        // but not before the time already played.
        entry->_startAt = delay > 0 ? delay : std::max(played, end + delay);
        t.queue.push_back(entry);
    }
    return Engine::Ref<TrackEntry>(entry);
}

void AnimationState::ClearTracks() {
    for (int i = 0; i < trackCount(); ++i) {
        Track& t = _tracks[static_cast<std::size_t>(i)];
        EndEntry(std::move(t.current));
        for (auto& queued : t.queue)
            EndEntry(std::move(queued));
        t.queue.clear();
    }
    Drain();
}

void AnimationState::ClearTrack(int track) {
    if (track < 0 || track >= trackCount()) return;
    Track& t = _tracks[static_cast<std::size_t>(track)];
    EndEntry(std::move(t.current));
    for (auto& queued : t.queue)
        EndEntry(std::move(queued));
    t.queue.clear();
    Drain();
}

Engine::Ref<TrackEntry> AnimationState::GetCurrent(int track) const {
    if (track < 0 || track >= trackCount()) return {};
    const auto& current = _tracks[static_cast<std::size_t>(track)].current;
    return current ? Engine::Ref<TrackEntry>(current) : Engine::Ref<TrackEntry>();
}

// Moves one track forward and only queues events, in the order Start, Complete, then End of the
// old entry before Start of the next.
void AnimationState::Advance(Track& track, float delta) {
    std::shared_ptr<TrackEntry> e = track.current;
    if (!e) return;
    float before = e->trackTime;
    e->trackTime += delta * e->timeScale;
    if (e->trackTime < 0) return;
    if (!e->_started) {
        e->_started = true;
        _events.push_back({EventKind::Start, e});
    }
    float duration = e->animationDuration();
    int completions = 0;
    if (duration <= 0) {
        // A zero-length animation completes once, or once per advance when looping.
        completions = e->loop || e->_completions == 0 ? 1 : 0;
    } else if (e->loop) {
        // Counts the loop boundaries crossed: with duration 2, going from 1.5 to 6.5 gives 3 - 0 =
        // 3 completions.
        completions = static_cast<int>(std::floor(e->trackTime / duration)) -
                      static_cast<int>(std::floor(std::max(0.0f, before) / duration));
    } else if (e->_completions == 0 && e->trackTime >= duration) {
        completions = 1;
    }
    completions = std::min(completions, kMaxCompletionsPerUpdate);
    for (int i = 0; i < completions; ++i)
        _events.push_back({EventKind::Complete, e});
    e->_completions += completions;

    // A queued entry takes over once the current one reaches its start point; the time past
    // that point carries over.
    if (!track.queue.empty() && track.current->trackTime >= track.queue.front()->_startAt) {
        auto next = track.queue.front();
        track.queue.pop_front();
        float leftover = track.current->trackTime - next->_startAt;
        EndEntry(std::move(track.current));
        track.current = next;
        next->trackTime = 0;
        // Dividing by the time scale cancels the multiplication in the nested call, so the new
        // entry lands exactly on the leftover. The recursion lets one large step pass through
        // several queued entries.
        Advance(track, next->timeScale != 0 ? leftover / next->timeScale : 0.0f);
    }
}

void AnimationState::Update(float delta) {
    float d = delta * timeScale;
    for (std::size_t i = 0; i < _tracks.size(); ++i)
        Advance(_tracks[i], d);
    Drain();
}

void AnimationState::Drain() {
    // A call made from inside a callback returns here; the outer loop picks up its events.
    if (_draining) return;
    _draining = true;
    // Callbacks may add events (by setting animations); they are delivered in the same pass.
    for (std::size_t i = 0; i < _events.size(); ++i) {
        // Copied because a callback can append events and reallocate the list.
        Event ev = _events[i];
        Engine::Ref<TrackEntry> ref(ev.entry);
        const TrackEntryCallback* cb = nullptr;
        const char* what = "";
        switch (ev.kind) {
            case EventKind::Start:
                cb = &ev.entry->start;
                what = "start";
                break;
            case EventKind::Complete:
                cb = &ev.entry->complete;
                what = "complete";
                break;
            case EventKind::End:
                cb = &ev.entry->end;
                what = "end";
                break;
        }
        if (*cb && !ev.entry->IsDestroyed()) {
            TrackEntryCallback call = *cb;  // the callback may replace itself
            try {
                call(ref);
            } catch (const std::exception& e) {
                Engine::Log::Error("[Skeleton] {0} callback of '{1}' failed: {2}", what,
                                   ev.entry->animationName(), e.what());
            }
        }
        // The entry stays usable during its End callback and is destroyed right after it.
        if (ev.kind == EventKind::End) Engine::Object::DestroyImmediate(ev.entry);
    }
    _events.clear();
    _draining = false;
}

// Starts from the setup pose, then applies tracks in ascending order. Values are computed from the
// setup data, not from the pose so far, so a higher track replaces the same property of a lower
// one rather than blending with it.
void AnimationState::Apply(Pose& pose) const {
    pose.SetBonesToSetupPose();
    pose.SetSlotsToSetupPose();
    auto& bones = pose.bones();
    const auto& setup = _data->bones;
    for (const Track& track : _tracks) {
        const TrackEntry* e = track.current.get();
        if (!e || e->trackTime < 0) continue;
        const Animation& a = e->animation();
        float time = e->trackTime;
        // A looping entry wraps, so a time exactly at the duration shows the first frame again;
        // others hold the last frame.
        if (a.duration > 0)
            time = e->loop ? std::fmod(time, a.duration) : std::min(time, a.duration);
        for (const BoneTimeline& t : a.bones) {
            Engine::Vector2 v = ValueAt(t, time);
            Bone& b = bones[static_cast<std::size_t>(t.bone)];
            const BoneData& s = setup[static_cast<std::size_t>(t.bone)];
            switch (t.property) {
                case BoneTimeline::Property::Rotate:
                    b.rotation = s.rotation + v.x;
                    break;
                case BoneTimeline::Property::Translate:
                    b.x = s.x + v.x;
                    b.y = s.y + v.y;
                    break;
                case BoneTimeline::Property::Scale:
                    b.scaleX = s.scaleX * v.x;
                    b.scaleY = s.scaleY * v.y;
                    break;
            }
        }
        for (const AttachmentTimeline& t : a.attachments) {
            int i = KeyBefore(t.times, time);
            // Attachments switch at their keys without interpolation. Before the first key the
            // slot keeps what the setup pose or a lower track gave it.
            if (i >= 0) pose.SetAttachment(t.slot, t.names[static_cast<std::size_t>(i)]);
        }
    }
}

}  // namespace Skeleton
