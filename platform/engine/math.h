#pragma once
// Vector and rotation conventions of the engine, written once: Y is up, the coordinate system is
// left-handed (+X right, +Y up, +Z forward), angles are in degrees, and Euler angles apply the
// rotation about Z first, then about X, then about Y (q = qY * qX * qZ). A positive rotation
// about an axis turns clockwise when looking along the axis from its positive end towards the
// origin, so rotating +Z by +90 degrees about Y gives +X.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Engine {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4x4 = glm::mat4;

/// RGBA colour with components in 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

/// Axis-aligned rectangle (x, y of the lower-left corner, width, height).
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    bool Contains(Vector2 p) const {
        return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
    }
};

namespace Math {

inline constexpr Vector3 Forward{0, 0, 1};
inline constexpr Vector3 Back{0, 0, -1};
inline constexpr Vector3 Up{0, 1, 0};
inline constexpr Vector3 Down{0, -1, 0};
inline constexpr Vector3 Right{1, 0, 0};
inline constexpr Vector3 Left{-1, 0, 0};
inline constexpr Quaternion Identity{1, 0, 0, 0};

/// Rotation from Euler angles in degrees: about Z, then X, then Y.
Quaternion Euler(Vector3 degrees);
inline Quaternion Euler(float x, float y, float z) {
    return Euler(Vector3{x, y, z});
}
/// Euler angles in degrees, each in [0, 360), such that Euler(EulerAngles(q)) turns like q.
Vector3 EulerAngles(Quaternion q);
/// Rotation by `degrees` about `axis` (normalised here).
Quaternion AngleAxis(float degrees, Vector3 axis);
/// Rotation that turns +Z to `forward` and keeps +Y as close to `up` as possible.
Quaternion LookRotation(Vector3 forward, Vector3 up = Up);
/// Translation, rotation and scale as one matrix.
Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);
/// Angle in degrees between two rotations.
float Angle(Quaternion a, Quaternion b);
/// Whether two vectors are within `epsilon` of each other in every component.
bool Approximately(Vector3 a, Vector3 b, float epsilon = 1e-4f);

}  // namespace Math
}  // namespace Engine
