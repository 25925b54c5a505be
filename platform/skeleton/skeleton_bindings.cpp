/*
 * Exposes the skeletal animation component and its track entries to a script domain by registering
 * their members under the names scripts use. Most members are bound straight from a member
 * pointer, while small lambdas adapt the cases whose C++ form does not suit a script: callbacks,
 * an optional argument and a state object that may be null.
 */
#include "platform/skeleton/skeleton_bindings.h"

#include <optional>

#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"
#include "platform/skeleton/skeleton.h"

namespace Skeleton {

void BindSkeleton(Script::Domain& domain) {
    using Engine::Ref;
    using Skeleton::SkeletonAnimation;
    using Skeleton::TrackEntry;
    using Skeleton::TrackEntryCallback;
    // Builds the getter and setter for one callback member, so start, complete and end follow the
    // same rules. Reading gives only whether a callback is set, not the function itself.
    auto callback = [](TrackEntryCallback TrackEntry::*member) {
        return std::make_pair(
            [member](const TrackEntry& e) { return static_cast<bool>(e.*member); },
            [member](TrackEntry& e, std::optional<TrackEntryCallback> f) {
                // An absent value clears the callback by storing an empty one, which the getter
                // then reports as false.
                e.*member = f ? std::move(*f) : TrackEntryCallback{};
            });
    };
    auto [startGet, startSet] = callback(&TrackEntry::start);
    auto [completeGet, completeSet] = callback(&TrackEntry::complete);
    auto [endGet, endSet] = callback(&TrackEntry::end);
    Script::Bind<TrackEntry>(domain, "Skeleton.TrackEntry")
        .Property("trackIndex", &TrackEntry::trackIndex)
        .Property("animationName", &TrackEntry::animationName)
        .Property("animationDuration", &TrackEntry::animationDuration)
        .Field("loop", &TrackEntry::loop)
        .Field("timeScale", &TrackEntry::timeScale)
        .Field("trackTime", &TrackEntry::trackTime)
        .Field("delay", &TrackEntry::delay)
        .Property("isComplete", &TrackEntry::IsComplete)
        .Property("start", startGet, startSet)
        .Property("complete", completeGet, completeSet)
        .Property("end", endGet, endSet);

    Script::Bind<SkeletonAnimation>(domain, "Skeleton.SkeletonAnimation")
        .Field("skeletonData", &SkeletonAnimation::skeletonData)
        .Field("animationName", &SkeletonAnimation::animationName)
        .Field("loop", &SkeletonAnimation::loop)
        .Field("timeScale", &SkeletonAnimation::timeScale)
        .Method("SetAnimation", &SkeletonAnimation::SetAnimation)
        .Method("AddAnimation",
                [](SkeletonAnimation& a, int track, const std::string& name, bool loop,
                   std::optional<float> delay) {
                    // Leaving out the delay means the same as passing 0.
                    return a.AddAnimation(track, name, loop, delay.value_or(0));
                })
        .Method("ClearTracks", &SkeletonAnimation::ClearTracks)
        .Method("ClearTrack", &SkeletonAnimation::ClearTrack)
        .Method("GetCurrent", [](SkeletonAnimation& a, int track) {
            // The component may have no state yet; the result is then an empty reference, and the
            // null state is not dereferenced.
            return a.state() ? a.state()->GetCurrent(track) : Ref<TrackEntry>();
        });
    Script::ComponentFactories::Allow<SkeletonAnimation>();
}

}  // namespace Skeleton
