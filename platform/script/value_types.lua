-- The value types of the script layer: Vector2, Vector3, Vector4, Quaternion and Color, written
-- in Lua so that arithmetic on them never crosses into the host. Rotations that depend on the
-- engine's conventions (Euler angles, axis angles, look rotations) call `Engine.Math`.
-- Arguments: the `Engine` namespace table and `Engine.Math`. Returns the metatables of Vector2,
-- Vector3, Vector4, Quaternion and Color. Embedded into the host at build time.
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
