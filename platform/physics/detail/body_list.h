#pragma once
// What the 3D and the 2D world share about their bodies: one body per collider in a list with
// swap removal, and the per-step carrying of a collider's transform into its body.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/math.h"
#include "platform/engine/transform.h"

namespace Engine::detail {

/// The bodies of a world. A body knows its collider (`collider`) and its place (`index`).
template <class Body>
class BodyList {
public:
    template <class C>
    Body& Add(C& collider) {
        auto body = std::make_unique<Body>();
        body->collider = &collider;
        body->index = _bodies.size();
        _bodies.push_back(std::move(body));
        return *_bodies.back();
    }
    /// Removes `body` (and frees it); the last body takes its place.
    void Remove(Body& body) {
        const std::size_t at = body.index;
        if (at + 1 != _bodies.size()) {
            _bodies[at] = std::move(_bodies.back());
            _bodies[at]->index = at;
        }
        _bodies.pop_back();
    }
    auto begin() { return _bodies.begin(); }
    auto end() { return _bodies.end(); }
    auto rbegin() { return _bodies.rbegin(); }
    auto rend() { return _bodies.rend(); }

private:
    std::vector<std::unique_ptr<Body>> _bodies;
};

/// The largest shape extent (half size, radius) and the largest coordinate that the worlds hand
/// to Bullet and Box2D. Every value a script sets is checked before (platform/script/checked.h);
/// these catch what the checks cannot see alone, such as a large size on a large scale, or an
/// object that code moved far away: such a collider takes no part until it is usable again.
constexpr float kMaxExtent = 1e7f;
constexpr float kMaxCoordinate = 1e9f;

/// Whether every number of `values` is finite and at most `limit` in magnitude.
template <class... V>
bool Within(float limit, V... values) {
    return ((std::isfinite(values) && std::fabs(values) <= limit) && ...);
}
inline bool Within(float limit, Vector3 v) {
    return Within(limit, v.x, v.y, v.z);
}
/// Whether a rotation is usable: finite components.
inline bool Usable(Quaternion q) {
    return Within(2.0f, q.x, q.y, q.z, q.w);
}

/// Fails with `ArgumentError` "<member> must be finite" for a NaN or infinite number.
void RequireFinite(const char* member, float value);
void RequireFinite(const char* member, Vector2 value);
void RequireFinite(const char* member, Vector3 value);

/// Logs once per refusal (until the collider is usable again) that `collider` takes no part
/// because of `what`; marks it for another try at the next step.
template <class Body, class C>
void Refuse(Body& b, C& collider, const char* what) {
    collider.ShapeChanged();
    if (b.refused) return;
    b.refused = true;
    Log::Warning("[Physics] a collider on '{0}' takes no part: its {1} is out of range",
                 collider.gameObject() ? collider.gameObject()->name() : std::string(), what);
}

/// One step's sync of a body (`scale`, `lastPosition`, `lastRotation`, a `body` handle): a
/// collider whose settings or scale changed is rebuilt (`build`), one that moved is placed
/// (`place(position, rotation)`); returns whether it was placed.
template <class Body, class Build, class Place>
bool SyncPose(Body& b, const Transform& t, bool dirty, Build&& build, Place&& place) {
    const Vector3 position = t.position();
    const Quaternion rotation = t.rotation();
    // A pose out of the worlds' range is refused by `build`, which drops the body.
    if (dirty || glm::abs(t.lossyScale()) != b.scale ||
        (b.body && !(Within(kMaxCoordinate, position) && Usable(rotation)))) {
        build();
        return false;
    }
    if (!b.body) return false;
    if (position == b.lastPosition && rotation == b.lastRotation) return false;
    place(position, rotation);
    return true;
}

}  // namespace Engine::detail
