#pragma once
// Begin/stay/end bookkeeping of touching pairs, shared by the 3D and the 2D world, and the
// delivery of one notification to the handlers of an object.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/engine/box_collider.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/physics/contacts.h"

namespace Engine::detail {

enum class ContactPhase { Enter, Stay, Exit };

/// One notification for both sides of a pair; `a` has the lower instance id. `Extra` carries
/// what the world copies out of its contact (points for solid contacts). While the events of a
/// step are delivered, the tracker keeps the colliders of enters and stays alive (in its pairs,
/// or in the removed pairs when a handler removes one); an exit holds its own.
template <class C, class Extra>
struct PairEvent {
    ContactPhase phase;
    C* a;
    C* b;
    bool trigger = false;
    Extra extra{};
    std::shared_ptr<C> holdA, holdB;
};

/// Tracks which pairs touch. Each step the world marks the pairs that touch now (`Mark`), then
/// `Finish` turns the difference to the previous step into events: pairs of removed colliders
/// and pairs no longer marked end, new pairs begin, the others stay. Events are collected
/// before any is delivered, so handlers may add and remove colliders freely.
template <class C, class Extra>
class PairTracker {
public:
    using Event = PairEvent<C, Extra>;

    /// Records that the colliders `a` and `b` (instance ids `idA`, `idB`) touch in this step.
    /// With `onlyIfLive` a pair that did not touch at the previous step is left out (the world's
    /// test for new pairs failed). The colliders are touched only when the pair is new. Returns
    /// whether the pair was marked.
    bool Mark(int idA, C* a, int idB, C* b, bool trigger, Extra extra, bool onlyIfLive) {
        if (idB < idA) {
            std::swap(idA, idB);
            std::swap(a, b);
        }
        const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(idA)} << 32) |
                                  static_cast<std::uint32_t>(idB);
        auto it = _live.find(key);
        const bool added = it == _live.end();
        if (added) {
            if (onlyIfLive) return false;
            it = _live
                     .emplace(key, Entry{std::static_pointer_cast<C>(a->shared_from_this()),
                                         std::static_pointer_cast<C>(b->shared_from_this())})
                     .first;
            _pairsOf[a].push_back(key);
            _pairsOf[b].push_back(key);
        }
        it->second.trigger = trigger;
        it->second.stamp = _stamp;
        _events.push_back({added ? ContactPhase::Enter : ContactPhase::Stay, a, b, trigger,
                           std::move(extra), nullptr, nullptr});
        return true;
    }

    /// Ends every pair of `c` (it left the world): exits go out with the next `Finish`.
    void Remove(const C& c) {
        auto found = _pairsOf.find(&c);
        if (found == _pairsOf.end()) return;
        const std::vector<std::uint64_t> keys = std::move(found->second);
        _pairsOf.erase(found);
        for (std::uint64_t key : keys) {
            auto it = _live.find(key);
            if (it == _live.end()) continue;
            _removed.push_back(ExitOf(it->second));
            Forget(it);
        }
    }

    /// Closes the step and returns its events: exits of removed colliders, then the marked pairs
    /// in marking order (enter or stay), then the pairs that stopped touching.
    std::vector<Event> Finish() {
        std::vector<Event> out;
        out.swap(_removed);
        out.reserve(out.size() + _events.size());
        for (auto& e : _events)
            out.push_back(std::move(e));
        _events.clear();
        for (auto it = _live.begin(); it != _live.end();) {
            if (it->second.stamp != _stamp) {
                out.push_back(ExitOf(it->second));
                it = Forget(it);
            } else {
                ++it;
            }
        }
        ++_stamp;
        // Colliders removed while these events are delivered stay alive until the next step.
        _keep.clear();
        return out;
    }

private:
    struct Entry {
        std::shared_ptr<C> a, b;
        bool trigger = false;
        std::uint32_t stamp = 0;
    };
    /// Erases a pair and its key from both colliders' lists.
    typename std::unordered_map<std::uint64_t, Entry>::iterator Forget(
        typename std::unordered_map<std::uint64_t, Entry>::iterator it) {
        for (const C* side : {it->second.a.get(), it->second.b.get()}) {
            auto list = _pairsOf.find(side);
            if (list == _pairsOf.end()) continue;
            auto& keys = list->second;
            auto k = std::find(keys.begin(), keys.end(), it->first);
            if (k != keys.end()) {
                *k = keys.back();
                keys.pop_back();
            }
            if (keys.empty()) _pairsOf.erase(list);
        }
        return _live.erase(it);
    }
    Event ExitOf(Entry& e) {
        // The pair's colliders may be the subjects of events still being delivered.
        _keep.push_back(e.a);
        _keep.push_back(e.b);
        return {ContactPhase::Exit, e.a.get(), e.b.get(), e.trigger, {}, e.a, e.b};
    }

    std::unordered_map<std::uint64_t, Entry> _live;
    std::unordered_map<const C*, std::vector<std::uint64_t>> _pairsOf;  // keys of each collider
    std::vector<Event> _events, _removed;
    std::vector<std::shared_ptr<C>> _keep;
    std::uint32_t _stamp = 1;
};

/// Refills `cache` with the contact handlers among `object`'s components, in their order.
inline void FillHandlers(HandlerCache& cache, GameObject* object) {
    cache.object = object;
    cache.version = object->componentsVersion();
    cache.handlers.clear();
    for (const auto& c : object->components()) {
        if (auto* h = dynamic_cast<ContactHandler*>(c.get()))
            cache.handlers.emplace_back(c.get(), h);
    }
}

/// Marks a world's delivery of contacts for its duration.
class DeliveryScope {
public:
    explicit DeliveryScope(bool& flag) : _flag(flag) { _flag = true; }
    ~DeliveryScope() { _flag = false; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    bool& _flag;
};

/// A world is not stepped from inside its own delivery of contacts: the colliders of the events
/// still to be delivered are kept alive only until the next step.
inline void CheckNotDelivering(bool delivering) {
    if (delivering)
        throw InvalidOperationError("the physics cannot be stepped from a contact handler");
}

/// Calls `call(handler)` on every live `ContactHandler` of `self`'s object. The handlers are
/// found once and remembered until the object's components change. A handler that throws is
/// logged and the others still run; components destroyed meanwhile are skipped, and the walk
/// ends when `self` leaves its object.
template <class C, class F>
void ForEachHandler(const C& self, F&& call) {
    GameObject* object = self.gameObject();
    if (!Object::IsAlive(object)) return;
    HandlerCache& cache = self.contactHandlers();
    if (cache.object != object || cache.version != object->componentsVersion())
        FillHandlers(cache, object);
    // Components are kept in the order they were made, so instance ids grow along the list:
    // when a handler changes the components, the walk goes on after the last one called. While
    // the list is unchanged every cached component is still attached, hence alive.
    int lastCalled = 0;
    for (std::size_t i = 0; i < cache.handlers.size(); ++i) {
        if (cache.version != object->componentsVersion()) {
            FillHandlers(cache, object);
            i = 0;
            while (i < cache.handlers.size() &&
                   cache.handlers[i].first->GetInstanceID() <= lastCalled)
                ++i;
            if (i == cache.handlers.size()) return;
        }
        auto [component, handler] = cache.handlers[i];
        if (component->IsDestroyed() || component->GetInstanceID() <= lastCalled) continue;
        lastCalled = component->GetInstanceID();
        try {
            call(*handler);
        } catch (const std::exception& e) {
            Log::Error("{0}: contact handler failed: {1}", component->ToString(), e.what());
        }
        // Destroying the object detaches `self` first; then nothing of it may be touched.
        if (self.gameObject() != object || !Object::IsAlive(object)) return;
    }
}

}  // namespace Engine::detail
