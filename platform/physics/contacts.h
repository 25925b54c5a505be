#pragma once
// What the physics tells the behaviours of the objects in contact. A behaviour that wants contact
// notifications also derives from `ContactHandler` and overrides the calls it needs.

#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/object.h"

namespace Engine {

class Collider;
class Collider2D;
class GameObject;
class Rigidbody;
class Rigidbody2D;

/// One point of a solid contact, in world coordinates.
struct ContactPoint {
    Vector3 point{0, 0, 0};
    /// Points from the partner towards the receiving object.
    Vector3 normal{0, 0, 0};
    /// Negative while the shapes overlap.
    float separation = 0;
};

/// A solid 3D contact as one side sees it: everything names the partner.
struct Collision {
    /// The partner's collider (may read as absent once it has been destroyed).
    Ref<Collider> collider;
    /// The partner's rigidbody, if any.
    Ref<Rigidbody> rigidbody;
    /// The partner's scene object.
    Ref<GameObject> gameObject;
    /// Velocity of the partner relative to the receiver.
    Vector3 relativeVelocity{0, 0, 0};
    /// Contact points (empty in an exit).
    std::vector<ContactPoint> contacts;
};

/// A solid 2D contact as one side sees it.
struct Collision2D {
    /// The partner's collider.
    Ref<Collider2D> collider;
    /// The receiver's own collider.
    Ref<Collider2D> otherCollider;
    /// The partner's rigidbody, if any.
    Ref<Rigidbody2D> rigidbody;
    /// The partner's scene object.
    Ref<GameObject> gameObject;
    /// Velocity of the partner relative to the receiver.
    Vector2 relativeVelocity{0, 0};
    /// Number of contact points (0 in an exit).
    int contactCount = 0;
};

/// Contact notifications. The physics calls them, after its fixed step, on every live component
/// of both objects that derives from this class, naming the partner. Triggers (either side a
/// trigger) give the trigger calls, other pairs the collision calls. When a collider goes away
/// (disabled, deactivated, destroyed) its contacts end with exit calls at the next fixed step;
/// destroyed components are never called.
class ContactHandler {
public:
    virtual ~ContactHandler() = default;

    virtual void OnTriggerEnter(Collider& other) { (void)other; }
    virtual void OnTriggerStay(Collider& other) { (void)other; }
    virtual void OnTriggerExit(Collider& other) { (void)other; }
    virtual void OnCollisionEnter(const Collision& collision) { (void)collision; }
    virtual void OnCollisionStay(const Collision& collision) { (void)collision; }
    virtual void OnCollisionExit(const Collision& collision) { (void)collision; }

    virtual void OnTriggerEnter2D(Collider2D& other) { (void)other; }
    virtual void OnTriggerStay2D(Collider2D& other) { (void)other; }
    virtual void OnTriggerExit2D(Collider2D& other) { (void)other; }
    virtual void OnCollisionEnter2D(const Collision2D& collision) { (void)collision; }
    virtual void OnCollisionStay2D(const Collision2D& collision) { (void)collision; }
    virtual void OnCollisionExit2D(const Collision2D& collision) { (void)collision; }
};

}  // namespace Engine
