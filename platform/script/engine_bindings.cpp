// Script bindings of the engine core, the value types and the asset types.

#include "platform/script/engine_bindings.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/animator.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/math.h"
#include "platform/engine/preferences.h"
#include "platform/engine/scene.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/script/bind.h"

namespace Script {

namespace {

using Engine::Component;
using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using Engine::Vector3;

/// Binding tag of `Engine.Math` (the functions of the engine's `Engine::Math` namespace).
struct MathStatics {};

// The value types' classes and instance metatables, written in Lua so that arithmetic on them
// never crosses into the host. Rotations that depend on the engine's conventions (Euler angles,
// axis angles, look rotations) call `Engine.Math`. Arguments: the `Engine` namespace table and
// `Engine.Math`. Returns the metatables of Vector2, Vector3, Vector4, Quaternion and Color.
constexpr const char kValueTypesSource[] = R"lua(
local Engine, EngineMath = ...
local setmetatable, getmetatable, rawget, type, error, tostring, select =
  setmetatable, getmetatable, rawget, type, error, tostring, select
local sqrt, acos, sin, mmin, mmax, pi = math.sqrt, math.acos, math.sin, math.min, math.max, math.pi
local format = string.format
local MathEuler, MathEulerAngles = EngineMath.Euler, EngineMath.EulerAngles
local MathAngleAxis, MathLookRotation, MathAngle =
  EngineMath.AngleAxis, EngineMath.LookRotation, EngineMath.Angle

-- A class table: read-only; each constant is made afresh on every read (values are mutable).
local function Class(name, statics, constants, make)
  return setmetatable({}, {
    __index = function(_, key)
      local c = constants[key]
      if c ~= nil then return make(c[1], c[2], c[3], c[4]) end
      return statics[key]
    end,
    __newindex = function(_, key)
      error("cannot assign '" .. tostring(key) .. "' in class " .. name, 2)
    end,
    __tostring = function() return name end,
    __metatable = name,
  })
end

-- An instance metatable whose properties are computed when read.
local function Instance(name, properties)
  return {
    __name = name,
    __metatable = name,
    __index = function(v, key)
      local p = properties[key]
      if p ~= nil then return p(v) end
      return nil
    end,
  }
end

-- Equal within float precision: 1e-5 relative to the larger magnitude (at least 1).
local function near(a, b)
  local d, m = a - b, 1
  if d < 0 then d = -d end
  if a > m then m = a elseif -a > m then m = -a end
  if b > m then m = b elseif -b > m then m = -b end
  return d <= 1e-5 * m
end

local function clamp01(t)
  if t < 0 then return 0 elseif t > 1 then return 1 end
  return t
end

local function numbers(what, ...)
  for i = 1, select("#", ...) do
    if type((select(i, ...))) ~= "number" then
      error("bad argument #" .. i .. " to '" .. what .. "' (number expected, got " ..
            type((select(i, ...))) .. ")", 3)
    end
  end
end

local function angle(dot, lengths)
  if lengths < 1e-15 then return 0 end
  local c = dot / lengths
  if c > 1 then c = 1 elseif c < -1 then c = -1 end
  return acos(c) * 180 / pi
end

---------------------------------------------------------------------------- Vector2
local V2props = {}
local V2 = Instance("Engine.Vector2", V2props)
local function v2(x, y) return setmetatable({x = x, y = y}, V2) end
local function mag2(v) local x, y = v.x, v.y return sqrt(x * x + y * y) end
V2props.magnitude = mag2
V2props.sqrMagnitude = function(v) return v.x * v.x + v.y * v.y end
V2props.normalized = function(v)
  local m = mag2(v)
  if m > 1e-5 then return v2(v.x / m, v.y / m) end
  return v2(0, 0)
end
V2.__add = function(a, b) return v2(a.x + b.x, a.y + b.y) end
V2.__sub = function(a, b) return v2(a.x - b.x, a.y - b.y) end
V2.__unm = function(a) return v2(-a.x, -a.y) end
V2.__mul = function(a, b)
  if type(a) == "number" then return v2(a * b.x, a * b.y) end
  if type(b) == "number" then return v2(a.x * b, a.y * b) end
  error("Engine.Vector2 can only be multiplied by a number (Engine.Vector2.Scale multiplies " ..
        "component-wise)", 2)
end
V2.__div = function(a, n) return v2(a.x / n, a.y / n) end
V2.__eq = function(a, b)
  return getmetatable(a) == getmetatable(b) and near(a.x, b.x) and near(a.y, b.y)
end
V2.__tostring = function(v) return format("(%g, %g)", v.x, v.y) end

local Vector2 = {}
function Vector2.new(x, y)
  x, y = x or 0, y or 0
  numbers("Engine.Vector2.new", x, y)
  return v2(x, y)
end
function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
function Vector2.LerpUnclamped(a, b, t) return v2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function Vector2.Lerp(a, b, t) return Vector2.LerpUnclamped(a, b, clamp01(t)) end
function Vector2.Distance(a, b) local x, y = a.x - b.x, a.y - b.y return sqrt(x * x + y * y) end
function Vector2.Angle(a, b) return angle(a.x * b.x + a.y * b.y, mag2(a) * mag2(b)) end
function Vector2.Scale(a, b) return v2(a.x * b.x, a.y * b.y) end
function Vector2.Min(a, b) return v2(mmin(a.x, b.x), mmin(a.y, b.y)) end
function Vector2.Max(a, b) return v2(mmax(a.x, b.x), mmax(a.y, b.y)) end
function Vector2.MoveTowards(current, target, maxDistance)
  local x, y = target.x - current.x, target.y - current.y
  local d = sqrt(x * x + y * y)
  if d <= maxDistance or d == 0 then return v2(target.x, target.y) end
  return v2(current.x + x / d * maxDistance, current.y + y / d * maxDistance)
end
function Vector2.ClampMagnitude(v, maxLength)
  local m = mag2(v)
  if m > maxLength and m > 0 then return v2(v.x / m * maxLength, v.y / m * maxLength) end
  return v2(v.x, v.y)
end
Engine.Vector2 = Class("Engine.Vector2", Vector2, {
  zero = {0, 0}, one = {1, 1}, up = {0, 1}, down = {0, -1}, left = {-1, 0}, right = {1, 0},
}, v2)

---------------------------------------------------------------------------- Vector3
local V3props = {}
local V3 = Instance("Engine.Vector3", V3props)
local function v3(x, y, z) return setmetatable({x = x, y = y, z = z}, V3) end
local function mag3(v) local x, y, z = v.x, v.y, v.z return sqrt(x * x + y * y + z * z) end
V3props.magnitude = mag3
V3props.sqrMagnitude = function(v) return v.x * v.x + v.y * v.y + v.z * v.z end
V3props.normalized = function(v)
  local m = mag3(v)
  if m > 1e-5 then return v3(v.x / m, v.y / m, v.z / m) end
  return v3(0, 0, 0)
end
V3.__add = function(a, b) return v3(a.x + b.x, a.y + b.y, a.z + b.z) end
V3.__sub = function(a, b) return v3(a.x - b.x, a.y - b.y, a.z - b.z) end
V3.__unm = function(a) return v3(-a.x, -a.y, -a.z) end
V3.__mul = function(a, b)
  if type(a) == "number" then return v3(a * b.x, a * b.y, a * b.z) end
  if type(b) == "number" then return v3(a.x * b, a.y * b, a.z * b) end
  error("Engine.Vector3 can only be multiplied by a number (Engine.Vector3.Scale multiplies " ..
        "component-wise)", 2)
end
V3.__div = function(a, n) return v3(a.x / n, a.y / n, a.z / n) end
V3.__eq = function(a, b)
  return getmetatable(a) == getmetatable(b) and near(a.x, b.x) and near(a.y, b.y) and
         near(a.z, b.z)
end
V3.__tostring = function(v) return format("(%g, %g, %g)", v.x, v.y, v.z) end

local Vector3 = {}
function Vector3.new(x, y, z)
  x, y, z = x or 0, y or 0, z or 0
  numbers("Engine.Vector3.new", x, y, z)
  return v3(x, y, z)
end
function Vector3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vector3.Cross(a, b)
  return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
function Vector3.LerpUnclamped(a, b, t)
  return v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function Vector3.Lerp(a, b, t) return Vector3.LerpUnclamped(a, b, clamp01(t)) end
function Vector3.Distance(a, b)
  local x, y, z = a.x - b.x, a.y - b.y, a.z - b.z
  return sqrt(x * x + y * y + z * z)
end
function Vector3.Angle(a, b) return angle(Vector3.Dot(a, b), mag3(a) * mag3(b)) end
function Vector3.Scale(a, b) return v3(a.x * b.x, a.y * b.y, a.z * b.z) end
function Vector3.Min(a, b) return v3(mmin(a.x, b.x), mmin(a.y, b.y), mmin(a.z, b.z)) end
function Vector3.Max(a, b) return v3(mmax(a.x, b.x), mmax(a.y, b.y), mmax(a.z, b.z)) end
function Vector3.MoveTowards(current, target, maxDistance)
  local x, y, z = target.x - current.x, target.y - current.y, target.z - current.z
  local d = sqrt(x * x + y * y + z * z)
  if d <= maxDistance or d == 0 then return v3(target.x, target.y, target.z) end
  local f = maxDistance / d
  return v3(current.x + x * f, current.y + y * f, current.z + z * f)
end
function Vector3.ClampMagnitude(v, maxLength)
  local m = mag3(v)
  if m > maxLength and m > 0 then
    local f = maxLength / m
    return v3(v.x * f, v.y * f, v.z * f)
  end
  return v3(v.x, v.y, v.z)
end
Engine.Vector3 = Class("Engine.Vector3", Vector3, {
  zero = {0, 0, 0}, one = {1, 1, 1}, up = {0, 1, 0}, down = {0, -1, 0}, left = {-1, 0, 0},
  right = {1, 0, 0}, forward = {0, 0, 1}, back = {0, 0, -1},
}, v3)

---------------------------------------------------------------------------- Vector4
local V4props = {}
local V4 = Instance("Engine.Vector4", V4props)
local function v4(x, y, z, w) return setmetatable({x = x, y = y, z = z, w = w}, V4) end
local function dot4(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
V4props.magnitude = function(v) return sqrt(dot4(v, v)) end
V4props.sqrMagnitude = function(v) return dot4(v, v) end
V4props.normalized = function(v)
  local m = sqrt(dot4(v, v))
  if m > 1e-5 then return v4(v.x / m, v.y / m, v.z / m, v.w / m) end
  return v4(0, 0, 0, 0)
end
V4.__add = function(a, b) return v4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
V4.__sub = function(a, b) return v4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
V4.__unm = function(a) return v4(-a.x, -a.y, -a.z, -a.w) end
V4.__mul = function(a, b)
  if type(a) == "number" then return v4(a * b.x, a * b.y, a * b.z, a * b.w) end
  if type(b) == "number" then return v4(a.x * b, a.y * b, a.z * b, a.w * b) end
  error("Engine.Vector4 can only be multiplied by a number (Engine.Vector4.Scale multiplies " ..
        "component-wise)", 2)
end
V4.__div = function(a, n) return v4(a.x / n, a.y / n, a.z / n, a.w / n) end
V4.__eq = function(a, b)
  return getmetatable(a) == getmetatable(b) and near(a.x, b.x) and near(a.y, b.y) and
         near(a.z, b.z) and near(a.w, b.w)
end
V4.__tostring = function(v) return format("(%g, %g, %g, %g)", v.x, v.y, v.z, v.w) end

local Vector4 = {}
function Vector4.new(x, y, z, w)
  x, y, z, w = x or 0, y or 0, z or 0, w or 0
  numbers("Engine.Vector4.new", x, y, z, w)
  return v4(x, y, z, w)
end
Vector4.Dot = dot4
function Vector4.LerpUnclamped(a, b, t)
  return v4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.w + (b.w - a.w) * t)
end
function Vector4.Lerp(a, b, t) return Vector4.LerpUnclamped(a, b, clamp01(t)) end
function Vector4.Distance(a, b) local d = a - b return sqrt(dot4(d, d)) end
function Vector4.Scale(a, b) return v4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w) end
Engine.Vector4 = Class("Engine.Vector4", Vector4, {zero = {0, 0, 0, 0}, one = {1, 1, 1, 1}}, v4)

---------------------------------------------------------------------------- Quaternion
local Qprops = {}
local Q = Instance("Engine.Quaternion", Qprops)
local function quat(x, y, z, w) return setmetatable({x = x, y = y, z = z, w = w}, Q) end
Qprops.eulerAngles = function(q) return MathEulerAngles(q) end
Qprops.normalized = function(q)
  local m = sqrt(dot4(q, q))
  if m > 1e-15 then return quat(q.x / m, q.y / m, q.z / m, q.w / m) end
  return quat(0, 0, 0, 1)
end
-- q * r turns by r, then by q; q * v turns the vector v.
Q.__mul = function(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then
    error("Engine.Quaternion can only be multiplied by a quaternion or an Engine.Vector3", 2)
  end
  if rawget(b, "w") == nil then
    local x, y, z, w = a.x, a.y, a.z, a.w
    local vx, vy, vz = b.x, b.y, b.z
    local tx, ty, tz = 2 * (y * vz - z * vy), 2 * (z * vx - x * vz), 2 * (x * vy - y * vx)
    return v3(vx + w * tx + y * tz - z * ty, vy + w * ty + z * tx - x * tz,
              vz + w * tz + x * ty - y * tx)
  end
  return quat(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
              a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
              a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
              a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end
-- The same rotation: q and -q are equal.
Q.__eq = function(a, b)
  if getmetatable(a) ~= getmetatable(b) then return false end
  local d = dot4(a, b)
  if d < 0 then d = -d end
  return d >= 1 - 1e-6
end
Q.__tostring = function(q) return format("(%g, %g, %g, %g)", q.x, q.y, q.z, q.w) end

local Quaternion = {}
function Quaternion.new(x, y, z, w)
  x, y, z, w = x or 0, y or 0, z or 0, w or 1
  numbers("Engine.Quaternion.new", x, y, z, w)
  return quat(x, y, z, w)
end
function Quaternion.Euler(...) return MathEuler(...) end
function Quaternion.AngleAxis(degrees, axis) return MathAngleAxis(degrees, axis) end
function Quaternion.LookRotation(...) return MathLookRotation(...) end
function Quaternion.Angle(a, b) return MathAngle(a, b) end
Quaternion.Dot = dot4
function Quaternion.Inverse(q)
  local n = dot4(q, q)
  if n < 1e-30 then return quat(0, 0, 0, 1) end
  return quat(-q.x / n, -q.y / n, -q.z / n, q.w / n)
end
function Quaternion.SlerpUnclamped(a, b, t)
  local d = dot4(a, b)
  local bx, by, bz, bw = b.x, b.y, b.z, b.w
  if d < 0 then d, bx, by, bz, bw = -d, -bx, -by, -bz, -bw end
  local s0, s1
  if d > 0.9995 then
    s0, s1 = 1 - t, t
  else
    local theta = acos(d)
    local s = sin(theta)
    s0, s1 = sin((1 - t) * theta) / s, sin(t * theta) / s
  end
  return Qprops.normalized(quat(a.x * s0 + bx * s1, a.y * s0 + by * s1, a.z * s0 + bz * s1,
                                a.w * s0 + bw * s1))
end
function Quaternion.Slerp(a, b, t) return Quaternion.SlerpUnclamped(a, b, clamp01(t)) end
Engine.Quaternion = Class("Engine.Quaternion", Quaternion, {identity = {0, 0, 0, 1}}, quat)

---------------------------------------------------------------------------- Color
local C = Instance("Engine.Color", {})
local function color(r, g, b, a) return setmetatable({r = r, g = g, b = b, a = a}, C) end
C.__add = function(p, q) return color(p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a) end
C.__sub = function(p, q) return color(p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a) end
C.__mul = function(p, q)
  if type(p) == "number" then return color(p * q.r, p * q.g, p * q.b, p * q.a) end
  if type(q) == "number" then return color(p.r * q, p.g * q, p.b * q, p.a * q) end
  return color(p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a)
end
C.__div = function(p, n) return color(p.r / n, p.g / n, p.b / n, p.a / n) end
C.__eq = function(p, q)
  return getmetatable(p) == getmetatable(q) and near(p.r, q.r) and near(p.g, q.g) and
         near(p.b, q.b) and near(p.a, q.a)
end
C.__tostring = function(c) return format("RGBA(%g, %g, %g, %g)", c.r, c.g, c.b, c.a) end

local Color = {}
function Color.new(r, g, b, a)
  r, g, b, a = r or 0, g or 0, b or 0, a or 1
  numbers("Engine.Color.new", r, g, b, a)
  return color(r, g, b, a)
end
function Color.LerpUnclamped(p, q, t)
  return color(p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
               p.a + (q.a - p.a) * t)
end
function Color.Lerp(p, q, t) return Color.LerpUnclamped(p, q, clamp01(t)) end
Engine.Color = Class("Engine.Color", Color, {
  white = {1, 1, 1, 1}, black = {0, 0, 0, 1}, clear = {0, 0, 0, 0}, red = {1, 0, 0, 1},
  green = {0, 1, 0, 1}, blue = {0, 0, 1, 1}, yellow = {1, 0.92156863, 0.015686275, 1},
  cyan = {0, 1, 1, 1}, magenta = {1, 0, 1, 1}, gray = {0.5, 0.5, 0.5, 1},
}, color)

return V2, V3, V4, Q, C
)lua";

// Runs the value types' source and keeps their metatables in the registry for the converters.
void BindValueTypes(detail::DomainState& st) {
    detail::CallSite site = detail::OpenCall(&st, 8);
    struct Close {
        const detail::CallSite& site;
        ~Close() { detail::CloseCall(site); }
    } close{site};
    lua_State* L = site.L;
    if (luaL_loadbufferx(L, kValueTypesSource, sizeof(kValueTypesSource) - 1, "=Engine value types",
                         "t") != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        throw ScriptError(message ? message : "the value types do not compile", "");
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "Engine");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    lua_pushliteral(L, "Math");
    lua_rawget(L, -2);
    detail::Call(site, 2, 5);
    static const void* const keys[] = {&detail::kVector2Meta, &detail::kVector3Meta,
                                       &detail::kVector4Meta, &detail::kQuaternionMeta,
                                       &detail::kColorMeta};
    int first = lua_gettop(L) - 4;
    for (int i = 0; i < 5; ++i) {
        lua_pushvalue(L, first + i);
        lua_rawsetp(L, LUA_REGISTRYINDEX, keys[i]);
    }
}

// The bound class named by a type argument; fails for a class that is not an engine object.
const detail::ClassInfo& ObjectClassOf(detail::DomainState* st, const TypeArg& type) {
    const detail::ClassInfo* info = detail::FindClass(st, type.type());
    if (!info || !info->isInstance)
        throw Engine::ArgumentError(type.name() + " is not a component type");
    return *info;
}

Ref<Component> FindComponent(detail::DomainState* st, const GameObject* go, const TypeArg& type) {
    const detail::ClassInfo& info = ObjectClassOf(st, type);
    if (!go) return {};
    for (const auto& c : go->components())
        if (!c->IsDestroyed() && info.isInstance(c.get())) return Ref<Component>(c);
    return {};
}

std::vector<Ref<Component>> FindComponents(detail::DomainState* st, const GameObject* go,
                                           const TypeArg& type) {
    const detail::ClassInfo& info = ObjectClassOf(st, type);
    std::vector<Ref<Component>> out;
    if (!go) return out;
    for (const auto& c : go->components())
        if (!c->IsDestroyed() && info.isInstance(c.get())) out.emplace_back(c);
    return out;
}

// The space named by an optional argument (the local axes when absent).
Engine::Space SpaceOf(const std::optional<Value>& value, int position, const char* member) {
    if (!value) return Engine::Space::Self;
    if (value->kind() == Value::Kind::Text) {
        if (value->AsText() == "World") return Engine::Space::World;
        if (value->AsText() == "Self") return Engine::Space::Self;
    }
    throw Engine::ArgumentError("bad argument #" + std::to_string(position) + " to '" + member +
                                "' (Engine.Space expected, got " + value->ToString() + ")");
}

// Text of a log message: texts as they are, other values in their short text form.
std::string MessageText(const Value& message) {
    return message.kind() == Value::Kind::Text ? message.AsText() : message.ToString();
}

// A scene as scripts see it: a plain table, or nil for none.
Value SceneValue(const Engine::Scene* scene) {
    if (!scene) return {};
    return Value::MakeTable({{"name", scene->name()},
                             {"handle", scene->handle()},
                             {"isLoaded", scene->isLoaded()},
                             {"rootCount", scene->rootCount()}});
}

std::unordered_map<std::type_index, ComponentFactories::Factory>& Factories() {
    static std::unordered_map<std::type_index, ComponentFactories::Factory> factories;
    return factories;
}

void BindObjects(Domain& domain, detail::DomainState* st) {
    using Engine::Object;
    Bind<Object>(domain, "Engine.Object")
        .Static("Destroy", [](Ref<Object> object) { Object::Destroy(object.shared()); })
        .Static("DestroyImmediate",
                [](Ref<Object> object) { Object::DestroyImmediate(object.shared()); })
        .Static("IsAlive", [](const Object* object) { return object != nullptr; })
        .Method("GetInstanceID", &Object::GetInstanceID)
        .Method("ToString", &Object::ToString)
        .Property("name", &Object::name, &Object::SetName);

    auto create = [](std::optional<std::string> name) {
        return GameObject::Create(name ? std::move(*name) : "GameObject");
    };
    Bind<GameObject>(domain, "Engine.GameObject")
        .Static("new", create)
        .Static("Create", create)
        .Static("Find", &GameObject::Find)
        .Static("DontDestroyOnLoad", &GameObject::DontDestroyOnLoad)
        .Property("activeSelf", &GameObject::activeSelf)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Method("SetActive", &GameObject::SetActive)
        .Field("layer", &GameObject::layer)
        .Field("tag", &GameObject::tag)
        .Property("transform", &GameObject::transform)
        .Method("GetComponent",
                [st](GameObject& go, TypeArg type) { return FindComponent(st, &go, type); })
        .Method("GetComponents",
                [st](GameObject& go, TypeArg type) { return FindComponents(st, &go, type); })
        .Method("AddComponent", [](GameObject& go, TypeArg type) {
            if (!ComponentFactories::IsAllowed(type.type()))
                throw Engine::InvalidOperationError(type.name() + " cannot be added by scripts");
            return ComponentFactories::Create(type.type(), go);
        });

    Bind<Component>(domain, "Engine.Component")
        .Property("gameObject", &Component::gameObject)
        .Property("transform", &Component::transform)
        .Method(
            "GetComponent",
            [st](Component& c, TypeArg type) { return FindComponent(st, c.gameObject(), type); })
        .Method("GetComponents", [st](Component& c, TypeArg type) {
            return FindComponents(st, c.gameObject(), type);
        });

    Bind<Engine::Behaviour>(domain, "Engine.Behaviour")
        .Extends<Component>()
        .Property("enabled", &Engine::Behaviour::enabled, &Engine::Behaviour::SetEnabled)
        .Property("isActiveAndEnabled", &Engine::Behaviour::isActiveAndEnabled);
}

void BindTransform(Domain& domain) {
    using Engine::Space;
    Bind<Space>(domain, "Engine.Space")
        .StaticProperty("World", [] { return Space::World; })
        .StaticProperty("Self", [] { return Space::Self; });

    Bind<Transform>(domain, "Engine.Transform")
        .Extends<Component>()
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("forward", &Transform::forward)
        .Property("up", &Transform::up)
        .Property("right", &Transform::right)
        .Property("parent", &Transform::parent,
                  [](Transform& t, Transform* parent) { t.SetParent(parent); })
        .Property("root", &Transform::root)
        .Property("childCount", &Transform::childCount)
        .Method("SetParent",
                [](Transform& t, Transform* parent, std::optional<bool> worldPositionStays) {
                    t.SetParent(parent, worldPositionStays.value_or(true));
                })
        .Method("Find", &Transform::Find)
        .Method("GetChild", &Transform::GetChild)
        .Method("IsChildOf", &Transform::IsChildOf)
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("Translate",
                [](Transform& t, Vector3 translation, std::optional<Space> relativeTo) {
                    t.Translate(translation, relativeTo.value_or(Space::Self));
                })
        .Method("Translate",
                [](Transform& t, float x, float y, float z, std::optional<Space> relativeTo) {
                    t.Translate(Vector3{x, y, z}, relativeTo.value_or(Space::Self));
                })
        // Rotate(eulerAngles [, space]) or Rotate(axis, degrees [, space]).
        .Method("Rotate",
                [](Transform& t, Vector3 v, std::optional<Script::Value> second,
                   std::optional<Script::Value> third) {
                    const char* name = "Engine.Transform.Rotate";
                    if (second && (second->kind() == Script::Value::Kind::Integer ||
                                   second->kind() == Script::Value::Kind::Number)) {
                        t.Rotate(v, static_cast<float>(second->AsNumber()),
                                 SpaceOf(third, 3, name));
                        return;
                    }
                    if (third)
                        throw Engine::ArgumentError(std::string("bad argument #2 to '") + name +
                                                    "' (degrees expected before the space)");
                    t.Rotate(v, SpaceOf(second, 2, name));
                })
        .Method("LookAt",
                [](Transform& t, Vector3 target, std::optional<Vector3> worldUp) {
                    t.LookAt(target, worldUp.value_or(Engine::Math::Up));
                })
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method("InverseTransformDirection", &Transform::InverseTransformDirection);
}

void BindAnimator(Domain& domain) {
    using Engine::Animator;
    Bind<Animator>(domain, "Engine.Animator")
        .Extends<Engine::Behaviour>()
        .Static("StringToHash", &Animator::StringToHash)
        // Play(stateNameOrHash [, layer [, normalizedTime]]).
        .Method("Play",
                [](Animator& a, const Script::Value& state, std::optional<int> layer,
                   std::optional<float> normalizedTime) {
                    int l = layer.value_or(0);
                    float t = normalizedTime.value_or(0);
                    if (state.kind() == Script::Value::Kind::Text) {
                        a.Play(std::string_view(state.AsText()), l, t);
                    } else if (state.kind() == Script::Value::Kind::Integer &&
                               state.AsInteger() >= std::numeric_limits<int>::min() &&
                               state.AsInteger() <= std::numeric_limits<int>::max()) {
                        a.Play(static_cast<int>(state.AsInteger()), l, t);
                    } else {
                        throw Engine::ArgumentError(
                            "bad argument #1 to 'Engine.Animator.Play' (state name or hash "
                            "expected, got " +
                            state.ToString() + ")");
                    }
                })
        .Method("HasState", &Animator::HasState)
        .Method("GetCurrentStateHash", &Animator::GetCurrentStateHash)
        .Method("GetCurrentStateName", &Animator::GetCurrentStateName)
        .Method("GetNormalizedTime", &Animator::GetNormalizedTime)
        .Property("layerCount", &Animator::layerCount)
        .Field("speed", &Animator::speed);
    ComponentFactories::Allow<Animator>();
}

void BindStatics(Domain& domain) {
    using Engine::Application;
    using Engine::Time;
    Bind<Time>(domain, "Engine.Time")
        .StaticProperty("time", &Time::time)
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
        .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .StaticProperty("frameCount", &Time::frameCount);

    auto write = [](Engine::LogLevel level) {
        return [level](const Script::Value& message) {
            Engine::Log::Write(level, MessageText(message));
        };
    };
    Bind<Engine::Log>(domain, "Engine.Log")
        .Static("Info", write(Engine::LogLevel::Info))
        .Static("Warning", write(Engine::LogLevel::Warning))
        .Static("Error", write(Engine::LogLevel::Error));

    Bind<Application>(domain, "Engine.Application")
        .StaticProperty("platform",
                        [] { return std::string(Engine::PlatformName(Application::platform())); })
        .StaticProperty(
            "systemLanguage",
            [] { return std::string(Engine::LanguageName(Application::systemLanguage())); })
        .StaticProperty("persistentDataPath", &Application::persistentDataPath)
        .StaticProperty("streamingAssetsPath", &Application::streamingAssetsPath)
        .StaticProperty("identifier", &Application::identifier)
        .StaticProperty("isPlaying", &Application::isPlaying)
        .Static("Quit", &Application::Quit);

    using Engine::SystemInfo;
    Bind<SystemInfo>(domain, "Engine.SystemInfo")
        .StaticProperty("deviceName", &SystemInfo::deviceName)
        .StaticProperty("deviceModel", &SystemInfo::deviceModel)
        .StaticProperty("graphicsDeviceName", &SystemInfo::graphicsDeviceName)
        .StaticProperty("operatingSystem", &SystemInfo::operatingSystem)
        .Static("SupportsAstc6x6", &SystemInfo::SupportsAstc6x6);

    using Engine::Screen;
    Bind<Screen>(domain, "Engine.Screen")
        .StaticProperty("width", &Screen::width)
        .StaticProperty("height", &Screen::height)
        .StaticProperty("dpi", &Screen::dpi)
        .StaticProperty("fullScreen", &Screen::fullScreen, &Screen::SetFullScreen)
        .StaticProperty("currentResolution", &Screen::currentResolution)
        .StaticProperty("sleepTimeout", &Screen::sleepTimeout, &Screen::SetSleepTimeout)
        .Static("SetResolution", [](int width, int height, std::optional<bool> fullScreen) {
            Screen::SetResolution(width, height, fullScreen.value_or(Screen::fullScreen()));
        });
    Bind<Engine::SleepTimeout>(domain, "Engine.SleepTimeout")
        .StaticProperty("NeverSleep", [] { return Engine::SleepTimeout::NeverSleep; })
        .StaticProperty("SystemSetting", [] { return Engine::SleepTimeout::SystemSetting; });
    using Engine::QualitySettings;
    Bind<QualitySettings>(domain, "Engine.QualitySettings")
        .StaticProperty("names", &QualitySettings::names)
        .Static("GetQualityLevel", &QualitySettings::GetQualityLevel)
        .Static("SetQualityLevel", [](int level, std::optional<bool> expensive) {
            QualitySettings::SetQualityLevel(level, expensive.value_or(true));
        });

    using Engine::LoadSceneMode;
    using Engine::SceneManager;
    Bind<LoadSceneMode>(domain, "Engine.LoadSceneMode")
        .StaticProperty("Single", [] { return LoadSceneMode::Single; })
        .StaticProperty("Additive", [] { return LoadSceneMode::Additive; });
    Bind<SceneManager>(domain, "Engine.SceneManager")
        .Static("LoadScene",
                [](const std::string& name, std::optional<LoadSceneMode> mode) {
                    return SceneValue(
                        SceneManager::LoadScene(name, mode.value_or(LoadSceneMode::Single)));
                })
        .Static("GetActiveScene", [] { return SceneValue(SceneManager::GetActiveScene()); })
        .Static(
            "GetSceneByName",
            [](std::string_view name) { return SceneValue(SceneManager::GetSceneByName(name)); })
        .Static("CanLoad", &SceneManager::CanLoad);

    using Engine::Preferences;
    Bind<Preferences>(domain, "Engine.Preferences")
        .Static("HasKey", &Preferences::HasKey)
        .Static("GetString",
                [](const std::string& key, std::optional<std::string> defaultValue) {
                    return Preferences::GetString(key, defaultValue.value_or(std::string()));
                })
        .Static("SetString", &Preferences::SetString)
        .Static("GetInt",
                [](const std::string& key, std::optional<int> defaultValue) {
                    return Preferences::GetInt(key, defaultValue.value_or(0));
                })
        .Static("SetInt", &Preferences::SetInt)
        .Static("GetFloat",
                [](const std::string& key, std::optional<float> defaultValue) {
                    return Preferences::GetFloat(key, defaultValue.value_or(0.0f));
                })
        .Static("SetFloat", &Preferences::SetFloat)
        .Static("DeleteKey", &Preferences::DeleteKey)
        .Static("DeleteAll", &Preferences::DeleteAll)
        .Static("Save", &Preferences::Save);

    namespace Math = Engine::Math;
    Bind<MathStatics>(domain, "Engine.Math")
        .Static("Euler", [](Vector3 degrees) { return Math::Euler(degrees); })
        .Static("Euler", [](float x, float y, float z) { return Math::Euler(x, y, z); })
        .Static("EulerAngles", &Math::EulerAngles)
        .Static("AngleAxis", &Math::AngleAxis)
        .Static("LookRotation",
                [](Vector3 forward, std::optional<Vector3> up) {
                    return Math::LookRotation(forward, up.value_or(Math::Up));
                })
        .Static("Angle", &Math::Angle)
        .Static("Approximately", [](Vector3 a, Vector3 b, std::optional<float> epsilon) {
            return Math::Approximately(a, b, epsilon.value_or(1e-4f));
        });
}

}  // namespace

void ComponentFactories::Register(std::type_index type, Factory factory) {
    Factories()[type] = std::move(factory);
}

bool ComponentFactories::IsAllowed(std::type_index type) {
    return Factories().count(type) != 0;
}

Engine::Ref<Engine::Component> ComponentFactories::Create(std::type_index type,
                                                          Engine::GameObject& go) {
    auto it = Factories().find(type);
    if (it == Factories().end()) return {};
    return it->second(go);
}

void UseMethodAsMetamethod(const Domain& domain, std::type_index type, std::string_view event,
                           std::string_view method) {
    detail::DomainState& st = detail::Access::State(domain);
    st.CheckOpen();
    const detail::ClassInfo* info = detail::FindClass(&st, type);
    if (!info || info->metatableRef == LUA_NOREF)
        throw Engine::ArgumentError("no bound engine object class for the metamethod '" +
                                    std::string(event) + "'");
    lua_State* L = st.current;
    if (!lua_checkstack(L, 4)) throw ScriptError("script stack overflow", "");
    int top = lua_gettop(L);
    bool found = false;
    for (const detail::ClassInfo* c = info; c && !found; c = c->base) {
        lua_settop(L, top);
        lua_rawgeti(L, LUA_REGISTRYINDEX, c->membersRef);
        lua_pushlstring(L, method.data(), method.size());
        found = lua_rawget(L, -2) == LUA_TFUNCTION;
    }
    if (!found) {
        lua_settop(L, top);
        throw Engine::ArgumentError("'" + info->name + "' has no bound method '" +
                                    std::string(method) + "'");
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, info->metatableRef);
    lua_pushlstring(L, event.data(), event.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_settop(L, top);
}

void BindEngine(Domain& domain) {
    detail::DomainState& st = detail::Access::State(domain);
    st.CheckOpen();
    if (detail::FindClass(&st, typeid(GameObject))) return;
    BindObjects(domain, &st);
    BindTransform(domain);
    BindAnimator(domain);
    BindStatics(domain);
    BindValueTypes(st);
}

namespace {

// The asset kind a script names with a class table (`Engine.Texture2D`), for bundle loads.
Engine::AssetBundle::Kind BundleKindOf(const TypeArg& type) {
    using namespace Engine;
    if (type.Is<TextAsset>()) return AssetTypeOf<TextAsset>::kind;
    if (type.Is<Texture2D>()) return AssetTypeOf<Texture2D>::kind;
    if (type.Is<Sprite>()) return AssetTypeOf<Sprite>::kind;
    if (type.Is<SpriteAtlas>()) return AssetTypeOf<SpriteAtlas>::kind;
    if (type.Is<AudioClip>()) return AssetTypeOf<AudioClip>::kind;
    if (type.Is<ObjectTemplate>()) return AssetTypeOf<ObjectTemplate>::kind;
    if (type.Is<Material>()) return AssetTypeOf<Material>::kind;
    if (type.Is<Mesh>()) return AssetTypeOf<Mesh>::kind;
    if (type.Is<AssetBundleManifest>()) return AssetTypeOf<AssetBundleManifest>::kind;
    if (type.Is<Object>()) return AssetTypeOf<Object>::kind;
    throw Engine::ArgumentError(type.name() + " is not an asset type a bundle holds");
}

}  // namespace

void BindAssets(Domain& domain) {
    using namespace Engine;
    Bind<AssetBundle>(domain, "Engine.AssetBundle")
        .Static("LoadFromMemory",
                [](std::vector<std::uint8_t> bytes) {
                    return AssetBundle::LoadFromMemory(std::move(bytes));
                })
        .Static("GetAllLoadedAssetBundles", &AssetBundle::GetAllLoadedAssetBundles)
        .Method("Contains",
                [](const AssetBundle& b, const std::string& path) { return b.Contains(path); })
        .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
        .Method("GetAllScenePaths", &AssetBundle::GetAllScenePaths)
        .Method("LoadAsset",
                [](AssetBundle& b, TypeArg type, const std::string& path) {
                    return b.LoadAssetOfType(path, BundleKindOf(type));
                })
        .Method("Unload", &AssetBundle::Unload);
    Bind<TextAsset>(domain, "Engine.TextAsset")
        .Property("text", &TextAsset::text)
        .Property("bytes", &TextAsset::bytes);
    Bind<Texture2D>(domain, "Engine.Texture2D")
        .Static("New",
                [](int width, int height, std::optional<bool> withAlpha) {
                    return Ref<Texture2D>(std::make_shared<Texture2D>(
                        width, height,
                        withAlpha.value_or(true) ? TextureFormat::RGBA32 : TextureFormat::RGB24,
                        false));
                })
        .Property("width", &Texture2D::width)
        .Property("height", &Texture2D::height)
        .Method("GetPixels", &Texture2D::GetPixels)
        .Method("SetPixels",
                [](Texture2D& t, const std::vector<Engine::Color>& colors) { t.SetPixels(colors); })
        .Method("GetPixel",
                [](Texture2D& t, int x, int y) {
                    // Rows from the bottom, as `GetPixels` orders them.
                    Engine::Color32 c = t.GetPixel(x, t.height() - 1 - y);
                    return Engine::Color{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
                })
        .Method("ReadPixels", &Texture2D::ReadPixels)
        .Method("Apply", &Texture2D::Apply)
        .Method("EncodeToPNG", &Texture2D::EncodeToPNG);
    Bind<Sprite>(domain, "Engine.Sprite")
        .Static("Create",
                [](Ref<Engine::Object> source, Engine::Rect rect,
                   std::optional<Engine::Vector2> pivot) -> Ref<Sprite> {
                    const Engine::Vector2 p = pivot.value_or(Engine::Vector2{0.5f, 0.5f});
                    if (auto rt = Engine::RefCast<Engine::RenderTexture>(source))
                        return Ref<Sprite>(rt->CreateSprite(rect, p));
                    return Ref<Sprite>(Sprite::Create(Engine::RefCast<Texture2D>(source), rect, p));
                })
        .Property("texture", &Sprite::texture)
        .Property("rect", &Sprite::rect)
        .Property("pivot", &Sprite::pivot);
    Bind<SpriteAtlas>(domain, "Engine.SpriteAtlas")
        .Property("tag", &SpriteAtlas::tag)
        .Property("spriteCount", &SpriteAtlas::spriteCount)
        .Property("texture", &SpriteAtlas::texture)
        .Method("GetSprite", &SpriteAtlas::GetSprite)
        .Method("GetSpriteNames", &SpriteAtlas::GetSpriteNames);
    Bind<AudioClip>(domain, "Engine.AudioClip")
        .Property("channels", &AudioClip::channels)
        .Property("frequency", &AudioClip::frequency)
        .Property("samples", &AudioClip::samples)
        .Property("length", &AudioClip::length);
    Bind<AudioSource>(domain, "Engine.AudioSource")
        .Extends<Behaviour>()
        .Property("clip", &AudioSource::clip, &AudioSource::SetClip)
        .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
        .Field("pitch", &AudioSource::pitch)
        .Field("loop", &AudioSource::loop)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Property("isPlaying", &AudioSource::isPlaying)
        .Property("time", &AudioSource::time, &AudioSource::SetTime)
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause);
    ComponentFactories::Allow<AudioSource>();
    Bind<SpriteRenderer>(domain, "Engine.SpriteRenderer")
        .Extends<Behaviour>()
        .Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color)
        .Field("sortingOrder", &SpriteRenderer::sortingOrder)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
    ComponentFactories::Allow<SpriteRenderer>();
    Bind<Material>(domain, "Engine.Material")
        .Static("New",
                [](std::optional<std::string> shader) {
                    auto m = std::make_shared<Material>("Material");
                    m->shader = shader.value_or("Standard");
                    return Ref<Material>(m);
                })
        .Field("shader", &Material::shader)
        .Property("mainTexture", &Material::GetMainTexture, &Material::SetMainTexture)
        .Field("color", &Material::color);
    Bind<Mesh>(domain, "Engine.Mesh")
        .Static("New", [] { return Ref<Mesh>(std::make_shared<Mesh>("Mesh")); })
        .Method("RecalculateBounds", &Mesh::RecalculateBounds)
        .Method("RecalculateNormals", &Mesh::RecalculateNormals)
        .Field("vertices", &Mesh::vertices)
        .Field("normals", &Mesh::normals)
        .Field("uv", &Mesh::uv)
        .Field("triangles", &Mesh::triangles);
    Bind<AssetBundleManifest>(domain, "Engine.AssetBundleManifest")
        .Method("GetAllAssetBundles", &AssetBundleManifest::GetAllAssetBundles)
        .Method("GetAllDependencies", &AssetBundleManifest::GetAllDependencies);
    Bind<ObjectTemplate>(domain, "Engine.ObjectTemplate")
        .Method("Instantiate", [](ObjectTemplate& t, std::optional<Ref<Transform>> parent) {
            return t.Instantiate(parent && *parent ? parent->get() : nullptr);
        });
}

}  // namespace Script
