#include "platform/engine/math.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace Engine::Math {

namespace {

float Normalize360(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360.0f;
    if (d >= 360.0f) d -= 360.0f;
    return d;
}

}  // namespace

Quaternion Euler(Vector3 degrees) {
    Vector3 r = glm::radians(degrees);
    Quaternion qx = glm::angleAxis(r.x, Right);
    Quaternion qy = glm::angleAxis(r.y, Up);
    Quaternion qz = glm::angleAxis(r.z, Forward);
    return qy * qx * qz;
}

Vector3 EulerAngles(Quaternion q) {
    // R = Ry * Rx * Rz; glm matrices are column-major, so element (row, col) is m[col][row].
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    float sx = -m[2][1];
    sx = std::clamp(sx, -1.0f, 1.0f);
    float x = std::asin(sx);
    float y, z;
    if (std::abs(sx) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Looking straight up or down: Z and Y turn about the same axis; put it all in Y.
        z = 0;
        y = std::atan2(-m[0][2], m[0][0]);
    }
    return {Normalize360(glm::degrees(x)), Normalize360(glm::degrees(y)),
            Normalize360(glm::degrees(z))};
}

Quaternion AngleAxis(float degrees, Vector3 axis) {
    float len = glm::length(axis);
    if (len < 1e-12f) return Identity;
    return glm::angleAxis(glm::radians(degrees), axis / len);
}

Quaternion LookRotation(Vector3 forward, Vector3 up) {
    float len = glm::length(forward);
    if (len < 1e-12f) return Identity;
    Vector3 f = forward / len;
    Vector3 r = glm::cross(up, f);
    if (glm::length(r) < 1e-6f) {
        // `up` is parallel to `forward`: pick any perpendicular right vector.
        r = glm::cross(std::abs(f.y) < 0.9f ? Up : Right, f);
    }
    r = glm::normalize(r);
    Vector3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);  // columns: the images of +X, +Y, +Z
    return glm::normalize(glm::quat_cast(m));
}

Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale) {
    Matrix4x4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = Vector4(position, 1.0f);
    return m;
}

float Angle(Quaternion a, Quaternion b) {
    float d = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
    return glm::degrees(2.0f * std::acos(d));
}

bool Approximately(Vector3 a, Vector3 b, float epsilon) {
    return std::abs(a.x - b.x) <= epsilon && std::abs(a.y - b.y) <= epsilon &&
           std::abs(a.z - b.z) <= epsilon;
}

}  // namespace Engine::Math
