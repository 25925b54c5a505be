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
#include "platform/ui/events.h"
#include "platform/ui/object.h"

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

// Names a host callback type for the delegate registry (also used by widget_callbacks.h).
#define CORVANE_NAMED_CALLBACK(type, text)          \
    template <>                                     \
    struct NamedCallback<type> {                    \
        static constexpr const char* name = (text); \
    };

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

/// A UI event context reaches scripts as a table {type, sender, initiator, data, related, x, y};
/// scripts do not make contexts of their own.
template <>
struct Converter<UI::EventContext> {
    static UI::EventContext Get(lua_State* L, int index) {
        throw detail::Expected(L, index, "UI event context (made by the host only)");
    }
    static void Push(lua_State* L, const UI::EventContext& e) {
        lua_createtable(L, 0, 7);
        auto text = [&](const char* key, const std::string& value) {
            lua_pushstring(L, key);
            lua_pushlstring(L, value.data(), value.size());
            lua_rawset(L, -3);
        };
        auto object = [&](const char* key, const Engine::Ref<UI::Object>& value) {
            lua_pushstring(L, key);
            Converter<Engine::Ref<UI::Object>>::Push(L, value);
            lua_rawset(L, -3);
        };
        auto number = [&](const char* key, double value) {
            lua_pushstring(L, key);
            lua_pushnumber(L, value);
            lua_rawset(L, -3);
        };
        text("type", e.type);
        text("data", e.data);
        object("sender", e.sender);
        object("initiator", e.initiator);
        object("related", e.related);
        number("x", e.position.x);
        number("y", e.position.y);
    }
};
template <>
struct TypeName<UI::EventContext> {
    static std::string Get() { return "UI.EventContext"; }
};

}  // namespace Script
