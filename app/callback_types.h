#pragma once
// Host callback types that script functions can become through converters: the engine's event
// callbacks and the comparison used for sorting. Each is a small named wrapper around a
// `std::function`, so a host API can ask for exactly this kind of callback.

#include <functional>
#include <string>

#include "platform/engine/director.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/script/convert.h"
#include "platform/script/value_types.h"

namespace App {

/// The engine's event callback with the given arguments.
template <class... A>
struct EventCallback {
    std::function<void(A...)> call;
    void operator()(A... args) const {
        if (call) call(args...);
    }
    explicit operator bool() const { return static_cast<bool>(call); }
};

/// A three-way comparison for sorting: negative, zero or positive.
template <class T>
struct Comparison {
    std::function<int(T, T)> compare;
    int operator()(const T& a, const T& b) const { return compare(a, b); }
};

}  // namespace App

namespace Script {

CORVANE_NAMED_CALLBACK(App::EventCallback<>, "Engine.Events.EventCallback")
CORVANE_NAMED_CALLBACK(App::EventCallback<float>, "Engine.Events.EventCallback<float>")
CORVANE_NAMED_CALLBACK(App::EventCallback<int>, "Engine.Events.EventCallback<int>")
CORVANE_NAMED_CALLBACK(App::EventCallback<std::string>, "Engine.Events.EventCallback<string>")
CORVANE_NAMED_CALLBACK(App::EventCallback<Engine::Vector2>, "Engine.Events.EventCallback<Vector2>")
CORVANE_NAMED_CALLBACK(App::EventCallback<Engine::Vector3>, "Engine.Events.EventCallback<Vector3>")
CORVANE_NAMED_CALLBACK(App::EventCallback<Engine::Ref<Engine::TimelineDirector>>,
                       "Engine.Events.EventCallback<TimelineDirector>")
CORVANE_NAMED_CALLBACK(App::Comparison<Script::ScriptRef>, "Comparison<object>")
CORVANE_NAMED_CALLBACK(App::Comparison<int>, "Comparison<int>")

}  // namespace Script
