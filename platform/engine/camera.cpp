// Camera projection math and the list of enabled cameras.

#include "platform/engine/camera.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"

namespace Engine {
namespace {

// Holds plain pointers in order of enabling; OnDisable has to remove a camera before it is
// destroyed.
std::vector<Camera*>& Enabled() {
    static std::vector<Camera*> cameras;
    return cameras;
}

constexpr float kRadians = 0.017453292519943295f;

}  // namespace

void Camera::OnEnable() {
    Enabled().push_back(this);
}

void Camera::OnDisable() {
    std::erase(Enabled(), this);
}

Ref<Camera> Camera::main() {
    for (Camera* c : Enabled()) {
        if (c->gameObject() && c->gameObject()->tag == "MainCamera") return RefTo(c);
    }
    return {};
}

std::vector<Ref<Camera>> Camera::allCameras() {
    std::vector<Ref<Camera>> out;
    for (Camera* c : Enabled())
        out.push_back(RefTo(c));
    return out;
}

int Camera::pixelWidth() const {
    return Screen::width();
}
int Camera::pixelHeight() const {
    return Screen::height();
}

float Camera::aspect() const {
    // A screen without height gives 1, which avoids a division by zero.
    return pixelHeight() > 0 ? static_cast<float>(pixelWidth()) / pixelHeight() : 1.0f;
}

// View space: x right, y up, z forward (left-handed, like the world). The half extents of the
// view at distance d are (h × aspect, h) with h = d·tan(fov/2), or the orthographic size.

Vector3 Camera::WorldToScreenPoint(Vector3 position) const {
    const Transform* t = transform();
    Vector3 v = glm::inverse(t->rotation()) * (position - t->position());
    float halfY = orthographicSize;
    if (!orthographic) {
        // A point level with the camera would divide by zero, so a tiny depth stands in for it.
        // Negative depths are kept, which mirrors x and y; the returned z is the unaltered one.
        const float depth = std::fabs(v.z) < 1e-6f ? 1e-6f : v.z;
        halfY = depth * std::tan(fieldOfView * 0.5f * kRadians);
    }
    const float halfX = halfY * aspect();
    return {(v.x / halfX + 1) * 0.5f * pixelWidth(), (v.y / halfY + 1) * 0.5f * pixelHeight(), v.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 position) const {
    const Transform* t = transform();
    // Maps pixels to −1..1: at width 1920, x = 1440 gives 0.75 · 2 − 1 = 0.5, halfway from the
    // centre to the right edge. A screen without size gives the centre.
    const float nx = pixelWidth() > 0 ? position.x / pixelWidth() * 2 - 1 : 0;
    const float ny = pixelHeight() > 0 ? position.y / pixelHeight() * 2 - 1 : 0;
    float halfY =
        orthographic ? orthographicSize : position.z * std::tan(fieldOfView * 0.5f * kRadians);
    Vector3 v{nx * halfY * aspect(), ny * halfY, position.z};
    return t->position() + t->rotation() * v;
}

Ray Camera::ScreenPointToRay(Vector3 position) const {
    // The near distance serves as z, so the ray starts on the near plane. Orthographic rays all
    // run along forward; perspective rays spread from the camera's position, which needs a
    // nearClipPlane other than 0 to give a direction.
    Vector3 onNear = ScreenToWorldPoint({position.x, position.y, nearClipPlane});
    if (orthographic) return Ray(onNear, transform()->forward());
    return Ray(onNear, onNear - transform()->position());
}

}  // namespace Engine
