#pragma once
// The scripts' view of the UI toolkit: objects made from loaded packages, their children,
// controllers and widgets, and click and other events.
//
//   local hud = UI.Package.CreateObject("Hud", "Main")
//   UI.Root.Instance():AddChild(hud)
//   hud:GetChild("btn_ok"):OnClick(function() ... end)
//   hud:GetController("state").selectedIndex = 1

#include <string>

#include "platform/script/convert.h"
#include "platform/ui/events.h"
#include "platform/ui/object.h"

namespace Script {

class Domain;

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

namespace UI {

/// Binds `UI.Object`, `UI.Component`, `UI.Controller`, `UI.Label`, `UI.Button`,
/// `UI.ProgressBar`, `UI.Slider`, `UI.TextField`, `UI.List`, `UI.Loader`, `UI.Root` and
/// `UI.Package`.
void BindUI(Script::Domain& domain);

}  // namespace UI
