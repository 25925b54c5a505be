#pragma once
// What the 3D and the 2D world share about their bodies: one body per collider in a list with
// swap removal, and the per-step carrying of a collider's transform into its body.

#include <memory>
#include <vector>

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

/// One step's sync of a body (`scale`, `lastPosition`, `lastRotation`, a `body` handle): a
/// collider whose settings or scale changed is rebuilt (`build`), one that moved is placed
/// (`place(position, rotation)`); returns whether it was placed.
template <class Body, class Build, class Place>
bool SyncPose(Body& b, const Transform& t, bool dirty, Build&& build, Place&& place) {
    if (dirty || glm::abs(t.lossyScale()) != b.scale) {
        build();
        return false;
    }
    if (!b.body) return false;
    const Vector3 position = t.position();
    const Quaternion rotation = t.rotation();
    if (position == b.lastPosition && rotation == b.lastRotation) return false;
    place(position, rotation);
    return true;
}

}  // namespace Engine::detail
