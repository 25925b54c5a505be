/*
 * Finds the box point nearest a local point by clamping each axis separately.
 */
#include "platform/engine/box_collider.h"

#include <glm/common.hpp>

namespace Engine {

Vector3 BoxCollider::ClosestPoint(Vector3 localPoint) const {
    // A negative size would otherwise swap the clamp's bounds.
    const Vector3 half = glm::abs(size) * 0.5f;
    return glm::clamp(localPoint, center - half, center + half);
}

}  // namespace Engine
