#pragma once
// A box volume on a scene object: its centre and size in the object's local space. Registered as
// "BoxCollider" with the fields "center", "size" and "isTrigger". The camera rig bounds its pivot
// with one, building areas take their obstacles from them, and the physics layer gives the same
// component contacts.

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace Engine {

class BoxCollider : public Behaviour {
public:
    /// Centre of the box in the object's local space.
    Vector3 center{0, 0, 0};
    /// Size of the box along the local axes (each at least 0).
    Vector3 size{1, 1, 1};
    /// Whether the box only reports overlaps instead of being solid.
    bool isTrigger = false;

    /// The point of the box nearest to `localPoint`, both in the object's local space: the
    /// point itself when it lies inside, else the nearest point of the surface.
    Vector3 ClosestPoint(Vector3 localPoint) const;
};

}  // namespace Engine
