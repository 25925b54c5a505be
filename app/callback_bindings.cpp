#include "app/callback_bindings.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/callback_types.h"
#include "corvane/foundation/chief.h"
#include "platform/engine/director.h"
#include "platform/script/bind.h"

namespace App {

namespace {

using Engine::Ref;

// An engine event that scripts and host parts can listen to: a list of event callbacks.
template <class... A>
class HostEvent final : public Engine::Object {
public:
    using Callback = EventCallback<A...>;

    HostEvent() : Engine::Object("Event") {}

    void AddListener(Callback listener) {
        // An empty callback is dropped silently. Duplicates are kept: a function added twice runs
        // twice per Invoke, and one RemoveListener leaves the other in place.
        if (listener) _listeners.push_back(std::move(listener));
    }
    // Removes the first listener made from the same script function.
    void RemoveListener(const Callback& listener) {
        auto same = [&](const Callback& other) {
            return ScriptFunctionOf(other) == ScriptFunctionOf(listener);
        };
        auto at = std::find_if(_listeners.begin(), _listeners.end(), same);
        if (at != _listeners.end()) _listeners.erase(at);
    }
    void RemoveAllListeners() { _listeners.clear(); }
    int listenerCount() const { return static_cast<int>(_listeners.size()); }

    void Invoke(A... args) const {
        // Walks a copy, because a listener may add or remove listeners and so reallocate or shift
        // _listeners while the loop is running.
        const std::vector<Callback> listeners = _listeners;
        for (const auto& listener : listeners) {
            if constexpr (sizeof...(A) == 0)
                Corvane::Chief::Invoke(listener.call);
            else
                Corvane::Chief::Invoke(listener.call, args...);
        }
    }

private:
    static Script::ScriptRef ScriptFunctionOf(const Callback& callback) {
        // Two std::function objects cannot be compared, so identity comes from the wrapped
        // LuaCallback. target returns null unless exactly that type is held.
        if (const auto* script =
                callback.call.template target<Script::detail::LuaCallback<void(A...)>>())
            return script->function;
        return {};
    }
    std::vector<Callback> _listeners;
};

template <class... A>
void BindEvent(Script::Domain& domain, const char* path) {
    using Event = HostEvent<A...>;
    using Callback = typename Event::Callback;
    Script::Bind<Event>(domain, path)
        .Static("New", [] { return Ref<Event>(std::make_shared<Event>()); })
        .Method("AddListener",
                [](Event& e, Callback listener) { e.AddListener(std::move(listener)); })
        .Method("RemoveListener", [](Event& e, Callback listener) { e.RemoveListener(listener); })
        .Method("RemoveAllListeners", &Event::RemoveAllListeners)
        .Method("Invoke", [](const Event& e, A... args) { e.Invoke(args...); })
        .Property("listenerCount", &Event::listenerCount);
}

template <class T>
std::vector<T> SortedBy(std::vector<T> list, const Comparison<T>& comparison) {
    // Checked up front so that a missing comparison fails even for a list of zero or one elements,
    // where the sort would never call it.
    if (!comparison.compare) throw Engine::ArgumentNullError("comparison");
    // The three-way result becomes a less-than: comparison(2, 5) = -3 puts 2 first, while 0 is
    // false both ways round and leaves the two in their incoming order.
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return comparison(a, b) < 0; });
    return list;
}

}  // namespace

void BindCallbackApis(Script::Domain& domain) {
    BindEvent<>(domain, "Engine.Events.Event");
    BindEvent<float>(domain, "Engine.Events.FloatEvent");
    BindEvent<int>(domain, "Engine.Events.IntEvent");
    BindEvent<std::string>(domain, "Engine.Events.StringEvent");
    BindEvent<Engine::Vector2>(domain, "Engine.Events.Vector2Event");
    BindEvent<Engine::Vector3>(domain, "Engine.Events.Vector3Event");
    BindEvent<Ref<Engine::TimelineDirector>>(domain, "Engine.Events.DirectorEvent");

    // An empty tag type that gives Bind a class to attach the two statics to.
    struct Sorting {};
    Script::Bind<Sorting>(domain, "Corvane.Collections.Sorting")
        .Static("Sort",
                [](std::vector<Script::ScriptRef> list, Comparison<Script::ScriptRef> comparison) {
                    return SortedBy(std::move(list), comparison);
                })
        .Static("SortIntegers", [](std::vector<int> list, Comparison<int> comparison) {
            return SortedBy(std::move(list), comparison);
        });
}

}  // namespace App
