#pragma once
// Begin/stay/end bookkeeping of touching pairs, shared by the 3D and the 2D world, and the
// delivery of one notification to the handlers of an object.

#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/physics/contacts.h"

namespace Engine::detail {

enum class ContactPhase { Enter, Stay, Exit };

/// One notification for both sides of a pair. `a` has the lower instance id. `Extra` carries
/// what the world copies out of its contact (points for solid contacts).
template <class C, class Extra>
struct PairEvent {
    ContactPhase phase;
    std::shared_ptr<C> a, b;
    bool trigger = false;
    Extra extra{};
};

/// Tracks which pairs touch. Each step the world marks the pairs that touch now (`Mark`), then
/// `Finish` turns the difference to the previous step into events: pairs of removed colliders
/// and pairs no longer marked end, new pairs begin, the others stay. Events are collected
/// before any is delivered, so handlers may add and remove colliders freely.
template <class C, class Extra>
class PairTracker {
public:
    using Event = PairEvent<C, Extra>;

    /// Whether the pair touched at the previous step.
    bool Live(const C& a, const C& b) const { return _live.count(Key(a, b)) != 0; }

    /// Records that `a` and `b` touch in this step.
    void Mark(C& a, C& b, bool trigger, Extra extra) {
        if (b.GetInstanceID() < a.GetInstanceID()) {
            Mark(b, a, trigger, std::move(extra));
            return;
        }
        auto [it, added] = _live.try_emplace(Key(a, b));
        Entry& e = it->second;
        if (added) {
            e.a = std::static_pointer_cast<C>(a.shared_from_this());
            e.b = std::static_pointer_cast<C>(b.shared_from_this());
        }
        e.trigger = trigger;
        e.stamp = _stamp;
        _events.push_back({added ? ContactPhase::Enter : ContactPhase::Stay, e.a, e.b, trigger,
                           std::move(extra)});
    }

    /// Ends every pair of `c` (it left the world): exits go out with the next `Finish`.
    void Remove(const C& c) {
        for (auto it = _live.begin(); it != _live.end();) {
            if (it->second.a.get() == &c || it->second.b.get() == &c) {
                _removed.push_back(
                    {ContactPhase::Exit, it->second.a, it->second.b, it->second.trigger, {}});
                it = _live.erase(it);
            } else {
                ++it;
            }
        }
    }

    /// Closes the step and returns its events: exits of removed colliders, then the marked pairs
    /// in marking order (enter or stay), then the pairs that stopped touching. The returned list
    /// stays valid until the next `Finish`.
    std::vector<Event>& Finish() {
        _out.clear();
        _out.swap(_removed);
        for (auto& e : _events)
            _out.push_back(std::move(e));
        _events.clear();
        for (auto it = _live.begin(); it != _live.end();) {
            if (it->second.stamp != _stamp) {
                _out.push_back(
                    {ContactPhase::Exit, it->second.a, it->second.b, it->second.trigger, {}});
                it = _live.erase(it);
            } else {
                ++it;
            }
        }
        ++_stamp;
        return _out;
    }

    /// Number of pairs touching after the last step.
    std::size_t liveCount() const { return _live.size(); }

private:
    struct Entry {
        std::shared_ptr<C> a, b;
        bool trigger = false;
        std::uint32_t stamp = 0;
    };
    static std::uint64_t Key(const C& a, const C& b) {
        auto x = static_cast<std::uint32_t>(a.GetInstanceID());
        auto y = static_cast<std::uint32_t>(b.GetInstanceID());
        if (y < x) std::swap(x, y);
        return (std::uint64_t{x} << 32) | y;
    }

    std::unordered_map<std::uint64_t, Entry> _live;
    std::vector<Event> _events, _removed, _out;
    std::uint32_t _stamp = 1;
};

/// Calls `call(handler)` on every live `ContactHandler` of `self`'s object. A handler that
/// throws is logged and the others still run; components destroyed meanwhile are skipped.
template <class F>
void ForEachHandler(const Component& self, F&& call) {
    GameObject* object = self.gameObject();
    if (!Object::IsAlive(object)) return;
    const auto& components = object->components();
    for (std::size_t i = 0; i < components.size(); ++i) {
        std::shared_ptr<Component> c = components[i];
        if (c->IsDestroyed()) continue;
        auto* handler = dynamic_cast<ContactHandler*>(c.get());
        if (!handler) continue;
        try {
            call(*handler);
        } catch (const std::exception& e) {
            Log::Error("{0}: contact handler failed: {1}", c->ToString(), e.what());
        }
        if (!Object::IsAlive(object)) return;
    }
}

}  // namespace Engine::detail
