#pragma once
// How the engine's value types travel between the host and scripts.
//
// Vectors, quaternions and colours are Lua tables with named number fields and a shared
// metatable that gives them operators, properties and a type name (see `Script::BindEngine`
// and docs/scripting.md):
//
//   Engine::Vector2     {x =, y =}                  Engine.Vector2
//   Engine::Vector3     {x =, y =, z =}             Engine.Vector3
//   Engine::Vector4     {x =, y =, z =, w =}        Engine.Vector4
//   Engine::Quaternion  {x =, y =, z =, w =}        Engine.Quaternion
//   Engine::Color       {r =, g =, b =, a =}        Engine.Color
//   Engine::Rect        {x =, y =, width =, height =}  (a plain table)
//   Engine::Bounds      {center =, size =, extents =}  (a plain table of vectors)
//
// Reading accepts any table with those fields as numbers (fields are read raw, so a plain
// `{x = 1, y = 2, z = 3}` works as well as a made vector); a colour's `a` may be left out
// (1). Pushing makes a new table each time, with the type's metatable when `BindEngine` ran in
// the domain (a plain table otherwise). Values are copies: changing a field of
// `transform.position` changes the table, not the transform.
//
// Engine enumerations travel as their names (enumerations.h).

#include <cstring>
#include <string>

#include "platform/engine/assets/assets.h"
#include "platform/engine/math.h"
#include "platform/engine/scene.h"
#include "platform/engine/transform.h"
#include "platform/script/convert.h"
#include "platform/script/enumerations.h"

namespace Script {

namespace detail {

/// Registry keys (their addresses) of the value types' metatables.
inline const char kVector2Meta = 2;
/// See `kVector2Meta`.
inline const char kVector3Meta = 3;
/// See `kVector2Meta`.
inline const char kVector4Meta = 4;
/// See `kVector2Meta`.
inline const char kQuaternionMeta = 'q';
/// See `kVector2Meta`.
inline const char kColorMeta = 'c';

/// Reads the number field `name` of the table at `table` (raw); `fallback` when it is nil and
/// `optional`. Throws `ConversionError` naming `type` otherwise.
inline float NumberField(lua_State* L, int table, const char* name, const char* type,
                         bool optional = false, float fallback = 0) {
    lua_pushstring(L, name);
    int kind = lua_rawget(L, table);
    if (kind == LUA_TNUMBER) {
        float v = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return v;
    }
    lua_pop(L, 1);
    if (kind == LUA_TNIL && optional) return fallback;
    throw ConversionError(std::string(type) + " expected, got table (field '" + name + "' is " +
                          (kind == LUA_TNIL ? "nil" : lua_typename(L, kind)) + ")");
}

/// Checks that the value at `index` is a table and makes room to read its fields; returns
/// its absolute index.
inline int ValueTable(lua_State* L, int index, const char* type) {
    if (lua_type(L, index) != LUA_TTABLE) throw Expected(L, index, type);
    if (!lua_checkstack(L, 3)) throw ConversionError("script stack overflow");
    return lua_absindex(L, index);
}

/// Pushes a new table holding `count` named number values and gives it the metatable stored under
/// `key` (when there is one).
inline void PushValueTable(lua_State* L, const void* key, const char* const* names,
                           const float* values, int count) {
    if (!lua_checkstack(L, 3)) throw ConversionError("script stack overflow");
    lua_createtable(L, 0, count);
    for (int i = 0; i < count; ++i) {
        lua_pushstring(L, names[i]);
        lua_pushnumber(L, static_cast<lua_Number>(values[i]));
        lua_rawset(L, -3);
    }
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE)
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

}  // namespace detail

/// `Engine::Vector2` as `{x, y}`.
template <>
struct Converter<Engine::Vector2> {
    /// Reads the value at stack index `i`; throws `ConversionError` for anything else.
    static Engine::Vector2 Get(lua_State* L, int i) {
        int t = detail::ValueTable(L, i, "Engine.Vector2");
        return {detail::NumberField(L, t, "x", "Engine.Vector2"),
                detail::NumberField(L, t, "y", "Engine.Vector2")};
    }
    /// Pushes a new script value.
    static void Push(lua_State* L, const Engine::Vector2& v) {
        static const char* const names[] = {"x", "y"};
        const float values[] = {v.x, v.y};
        detail::PushValueTable(L, &detail::kVector2Meta, names, values, 2);
    }
};

/// `Engine::Vector3` as `{x, y, z}`.
template <>
struct Converter<Engine::Vector3> {
    /// Reads the value at stack index `i`; throws `ConversionError` for anything else.
    static Engine::Vector3 Get(lua_State* L, int i) {
        int t = detail::ValueTable(L, i, "Engine.Vector3");
        return {detail::NumberField(L, t, "x", "Engine.Vector3"),
                detail::NumberField(L, t, "y", "Engine.Vector3"),
                detail::NumberField(L, t, "z", "Engine.Vector3")};
    }
    /// Pushes a new script value.
    static void Push(lua_State* L, const Engine::Vector3& v) {
        static const char* const names[] = {"x", "y", "z"};
        const float values[] = {v.x, v.y, v.z};
        detail::PushValueTable(L, &detail::kVector3Meta, names, values, 3);
    }
};

/// `Engine::Vector4` as `{x, y, z, w}`.
template <>
struct Converter<Engine::Vector4> {
    /// Reads the value at stack index `i`; throws `ConversionError` for anything else.
    static Engine::Vector4 Get(lua_State* L, int i) {
        int t = detail::ValueTable(L, i, "Engine.Vector4");
        return {detail::NumberField(L, t, "x", "Engine.Vector4"),
                detail::NumberField(L, t, "y", "Engine.Vector4"),
                detail::NumberField(L, t, "z", "Engine.Vector4"),
                detail::NumberField(L, t, "w", "Engine.Vector4")};
    }
    /// Pushes a new script value.
    static void Push(lua_State* L, const Engine::Vector4& v) {
        static const char* const names[] = {"x", "y", "z", "w"};
        const float values[] = {v.x, v.y, v.z, v.w};
        detail::PushValueTable(L, &detail::kVector4Meta, names, values, 4);
    }
};

/// `Engine::Quaternion` as `{x, y, z, w}` (w is the real part).
template <>
struct Converter<Engine::Quaternion> {
    /// Reads the value at stack index `i`; throws `ConversionError` for anything else.
    static Engine::Quaternion Get(lua_State* L, int i) {
        int t = detail::ValueTable(L, i, "Engine.Quaternion");
        Engine::Quaternion q;
        q.x = detail::NumberField(L, t, "x", "Engine.Quaternion");
        q.y = detail::NumberField(L, t, "y", "Engine.Quaternion");
        q.z = detail::NumberField(L, t, "z", "Engine.Quaternion");
        q.w = detail::NumberField(L, t, "w", "Engine.Quaternion");
        return q;
    }
    /// Pushes a new script value.
    static void Push(lua_State* L, const Engine::Quaternion& q) {
        static const char* const names[] = {"x", "y", "z", "w"};
        const float values[] = {q.x, q.y, q.z, q.w};
        detail::PushValueTable(L, &detail::kQuaternionMeta, names, values, 4);
    }
};

/// `Engine::Color` as `{r, g, b, a}`; `a` may be left out when read (1).
template <>
struct Converter<Engine::Color> {
    /// Reads the value at stack index `i`; throws `ConversionError` for anything else.
    static Engine::Color Get(lua_State* L, int i) {
        int t = detail::ValueTable(L, i, "Engine.Color");
        return {detail::NumberField(L, t, "r", "Engine.Color"),
                detail::NumberField(L, t, "g", "Engine.Color"),
                detail::NumberField(L, t, "b", "Engine.Color"),
                detail::NumberField(L, t, "a", "Engine.Color", true, 1)};
    }
    /// Pushes a new script value.
    static void Push(lua_State* L, const Engine::Color& c) {
        static const char* const names[] = {"r", "g", "b", "a"};
        const float values[] = {c.r, c.g, c.b, c.a};
        detail::PushValueTable(L, &detail::kColorMeta, names, values, 4);
    }
};

/// `Engine::Rect` as a plain table `{x, y, width, height}`.
template <>
struct Converter<Engine::Rect> {
    /// Reads the value at stack index `i`; throws `ConversionError` for anything else.
    static Engine::Rect Get(lua_State* L, int i) {
        int t = detail::ValueTable(L, i, "Engine.Rect");
        return {detail::NumberField(L, t, "x", "Engine.Rect"),
                detail::NumberField(L, t, "y", "Engine.Rect"),
                detail::NumberField(L, t, "width", "Engine.Rect"),
                detail::NumberField(L, t, "height", "Engine.Rect")};
    }
    /// Pushes a new script value.
    static void Push(lua_State* L, const Engine::Rect& r) {
        static const char* const names[] = {"x", "y", "width", "height"};
        const float values[] = {r.x, r.y, r.width, r.height};
        static const char kNoMetatable = 0;
        detail::PushValueTable(L, &kNoMetatable, names, values, 4);
    }
};

/// `Engine::Bounds` as a plain table `{center = Vector3, size = Vector3, extents = Vector3}`
/// (extents are half the size). Reading takes `size`, or `extents` when `size` is absent, so
/// both the navigation bounds (`{center, size}`) and the camera bounds (`{center, extents}`)
/// read the way scripts write them; pushing gives both.
template <>
struct Converter<Engine::Bounds> {
    /// Reads the value at stack index `i`; throws `ConversionError` for anything else.
    static Engine::Bounds Get(lua_State* L, int i) {
        const int t = lua_absindex(L, i);
        if (lua_type(L, t) != LUA_TTABLE)
            throw detail::Expected(L, t, "Engine.Bounds {center, size or extents}");
        Engine::Bounds b;
        lua_getfield(L, t, "center");
        b.center = Converter<Engine::Vector3>::Get(L, -1);
        lua_getfield(L, t, "size");
        if (lua_isnil(L, -1)) {
            lua_getfield(L, t, "extents");
            b.size = Converter<Engine::Vector3>::Get(L, -1) * 2.0f;
            lua_pop(L, 1);
        } else {
            b.size = Converter<Engine::Vector3>::Get(L, -1);
        }
        lua_pop(L, 2);
        return b;
    }
    /// Pushes a new script value.
    static void Push(lua_State* L, const Engine::Bounds& b) {
        lua_createtable(L, 0, 3);
        Converter<Engine::Vector3>::Push(L, b.center);
        lua_setfield(L, -2, "center");
        Converter<Engine::Vector3>::Push(L, b.size);
        lua_setfield(L, -2, "size");
        Converter<Engine::Vector3>::Push(L, b.size * 0.5f);
        lua_setfield(L, -2, "extents");
    }
};

#define CORVANE_SCRIPT_VALUE_TYPE_NAME(type, text) \
    template <>                                    \
    struct TypeName<type> {                        \
        static std::string Get() { return text; }  \
    };
/// Script names of the value types in messages and delegate shapes.
CORVANE_SCRIPT_VALUE_TYPE_NAME(Engine::Vector2, "Engine.Vector2")
CORVANE_SCRIPT_VALUE_TYPE_NAME(Engine::Vector3, "Engine.Vector3")
CORVANE_SCRIPT_VALUE_TYPE_NAME(Engine::Vector4, "Engine.Vector4")
CORVANE_SCRIPT_VALUE_TYPE_NAME(Engine::Quaternion, "Engine.Quaternion")
CORVANE_SCRIPT_VALUE_TYPE_NAME(Engine::Color, "Engine.Color")
CORVANE_SCRIPT_VALUE_TYPE_NAME(Engine::Rect, "Engine.Rect")
CORVANE_SCRIPT_VALUE_TYPE_NAME(Engine::Bounds, "Engine.Bounds")
#undef CORVANE_SCRIPT_VALUE_TYPE_NAME

}  // namespace Script
