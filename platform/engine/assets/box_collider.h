#pragma once
// A box volume on a scene object: its centre and size in the object's local space. Registered as
// "BoxCollider" with the fields "center", "size" and "isTrigger".

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace Engine {

class BoxCollider : public Behaviour {
public:
    Vector3 center{0, 0, 0};
    Vector3 size{1, 1, 1};
    bool isTrigger = false;
};

}  // namespace Engine
