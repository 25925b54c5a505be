#pragma once
// Checked numbers: values that scripts hand to the simulation, the mixer or the renderer must be
// finite and within what those libraries handle, or a downloaded script could crash the host
// (a NaN velocity inside the physics step, an infinite pitch inside the mixer) or spread NaN
// into objects it never touched. Bindings take such values as `Script::Checked<T, Range>`
// instead of `T`:
//
//   .Property("radius", &CircleCollider2D::radius,
//             [](CircleCollider2D& c, Checked<float, Range::Extent> r) { c.SetRadius(r); })
//
// `Checked<T, Range>` reads like `T` (float, double, Engine::Vector2, Engine::Vector3,
// Engine::Quaternion), converts to it implicitly and has T's name in the API reference. Reading
// fails with `ConversionError` "<range's description> expected, got <value>" when the number
// (or a component: "got y = nan") is NaN, infinite or outside the range; the binding layer adds
// the member, so the script sees "bad value for property 'Engine.CircleCollider2D.radius' (a
// size from -1e+06 to 1e+06 expected, got 1e+38)". A quaternion must also have a length: a zero
// rotation cannot be normalised.
//
// A range is a type with `static constexpr double min, max` (inclusive) and `static constexpr
// const char* what`; the shared ones are in `Script::Range`. `Script::CheckNumber<Range>(v,
// what)` checks one number a binding computes or reads itself.

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/engine/math.h"
#include "platform/script/convert.h"
#include "platform/script/value_types.h"

namespace Script {

namespace Range {

/// Any finite number a float holds.
struct Finite {
    static constexpr double min = -static_cast<double>(std::numeric_limits<float>::max());
    static constexpr double max = static_cast<double>(std::numeric_limits<float>::max());
    static constexpr const char* what = "a finite number";
};
/// World positions and offsets that reach the physics worlds (beyond this floats have lost
/// every unit of precision and the libraries' bounding boxes overflow soon after).
struct Coordinate {
    static constexpr double min = -1e9, max = 1e9;
    static constexpr const char* what = "a coordinate from -1e+09 to 1e+09";
};
/// Sizes, radii and heights of shapes (negative values count by their magnitude).
struct Extent {
    static constexpr double min = -1e6, max = 1e6;
    static constexpr const char* what = "a size from -1e+06 to 1e+06";
};
/// Linear velocities of bodies.
struct Velocity {
    static constexpr double min = -1e6, max = 1e6;
    static constexpr const char* what = "a velocity from -1e+06 to 1e+06";
};
/// Gravity of the worlds (about a thousand times the earth's at most).
struct Gravity {
    static constexpr double min = -1e4, max = 1e4;
    static constexpr const char* what = "a gravity from -1e+04 to 1e+04";
};
/// Factor on the world's gravity for one body.
struct GravityScale {
    static constexpr double min = -1e3, max = 1e3;
    static constexpr const char* what = "a gravity scale from -1000 to 1000";
};
/// Mass of a body.
struct Mass {
    static constexpr double min = 1e-6, max = 1e9;
    static constexpr const char* what = "a mass from 1e-06 to 1e+09";
};
/// Length of the physics step in seconds.
struct TimeStep {
    static constexpr double min = 1e-4, max = 1;
    static constexpr const char* what = "a time step from 0.0001 to 1";
};
/// Playback speed factor of an audio source.
struct Pitch {
    static constexpr double min = -100, max = 100;
    static constexpr const char* what = "a pitch from -100 to 100";
};
/// Components of a rotation quaternion (normalised where it is used).
struct Rotation {
    static constexpr double min = -1e6, max = 1e6;
    static constexpr const char* what = "a quaternion component from -1e+06 to 1e+06";
};
/// Distances along rays and camera planes; infinity is allowed where the member says so.
struct Distance {
    static constexpr double min = 0, max = 1e9;
    static constexpr const char* what = "a distance from 0 to 1e+09";
};

}  // namespace Range

/// Formats a checked number as scripts write it ("1e+38", "nan", "-inf", "0.5").
inline std::string NumberText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char text[32];
    // Seven digits: what a float holds, so a vector's 1e38 reads back as written.
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

/// Whether `v` is finite and within `R`.
template <class R>
constexpr bool InRange(double v) {
    return v >= R::min && v <= R::max;  // false for NaN
}

/// Returns `v` when it is finite and within `R`; fails with `ConversionError` "<R::what>
/// expected, got <prefix><v>" otherwise.
template <class R>
double CheckNumber(double v, const char* prefix = "") {
    if (!InRange<R>(v))
        throw ConversionError(std::string(R::what) + " expected, got " + prefix + NumberText(v));
    return v;
}

/// A value of type `T` whose numbers are finite and within `R` (see the top of the file).
template <class T, class R = Range::Finite>
struct Checked {
    T value;
    operator const T&() const { return value; }
};

template <class R>
struct Converter<Checked<float, R>> {
    static Checked<float, R> Get(lua_State* L, int i) {
        // Read as a double: a float cast of an out-of-range double is undefined.
        return {static_cast<float>(CheckNumber<R>(Converter<double>::Get(L, i)))};
    }
};
template <class R>
struct Converter<Checked<double, R>> {
    static Checked<double, R> Get(lua_State* L, int i) {
        return {CheckNumber<R>(Converter<double>::Get(L, i))};
    }
};
template <class R>
struct Converter<Checked<Engine::Vector2, R>> {
    static Checked<Engine::Vector2, R> Get(lua_State* L, int i) {
        Engine::Vector2 v = Converter<Engine::Vector2>::Get(L, i);
        CheckNumber<R>(v.x, "x = ");
        CheckNumber<R>(v.y, "y = ");
        return {v};
    }
};
template <class R>
struct Converter<Checked<Engine::Vector3, R>> {
    static Checked<Engine::Vector3, R> Get(lua_State* L, int i) {
        Engine::Vector3 v = Converter<Engine::Vector3>::Get(L, i);
        CheckNumber<R>(v.x, "x = ");
        CheckNumber<R>(v.y, "y = ");
        CheckNumber<R>(v.z, "z = ");
        return {v};
    }
};
template <class R>
struct Converter<Checked<Engine::Quaternion, R>> {
    static Checked<Engine::Quaternion, R> Get(lua_State* L, int i) {
        Engine::Quaternion q = Converter<Engine::Quaternion>::Get(L, i);
        CheckNumber<R>(q.x, "x = ");
        CheckNumber<R>(q.y, "y = ");
        CheckNumber<R>(q.z, "z = ");
        CheckNumber<R>(q.w, "w = ");
        const double length =
            std::sqrt(static_cast<double>(q.x) * q.x + static_cast<double>(q.y) * q.y +
                      static_cast<double>(q.z) * q.z + static_cast<double>(q.w) * q.w);
        if (!(length > 1e-6))
            throw ConversionError("a rotation expected, got a quaternion of length " +
                                  NumberText(length));
        return {q};
    }
};

template <class T, class R>
struct TypeName<Checked<T, R>> {
    static std::string Get() { return TypeName<T>::Get(); }
};

}  // namespace Script
