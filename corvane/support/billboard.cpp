/*
 * Turns scene objects relative to a camera and keeps UI objects over scene points. The camera
 * transform is looked up at start and reused for later turns; without one the object keeps its
 * rotation. The UI half projects its object's position after the frame's updates, and shows, hides
 * or disposes its target only while the tie flag is set.
 */
#include "corvane/support/billboard.h"

#include "platform/engine/application.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/game_object.h"
#include "platform/ui/component.h"

namespace Corvane::Support {

void Billboard::Start() {
    if (!targetCamera) {
        if (auto camera = Engine::Camera::main()) targetCamera = Engine::RefTo(camera->transform());
    }
    if (!targetCamera) {
        if (auto named = Engine::GameObject::Find("Main Camera"))
            targetCamera = Engine::RefTo(named->transform());
    }
    LookAt();
}

void Billboard::LookAt() {
    if (!targetCamera) return;
    if (is2d) {
        Engine::Quaternion q = targetCamera->rotation();
        q.x *= ratio;
        q.y *= ratio;
        q.z *= ratio;
        transform()->SetRotation(q);
        return;
    }
    const Engine::Vector3 c = targetCamera->position();
    const Engine::Vector3 p = transform()->position();
    // The aim point lies as far behind the object as the camera is in front of it, so forward
    // points away from the camera: a camera at z = -10 and an object at 0 give z = 10.
    transform()->LookAt(c + (p - c) * 2.0f);
}

void Point2D::SetTarget(const UI::Ref<UI::Object>& newTarget, bool autoTie) {
    target = newTarget;
    auto_ = autoTie;
}

void Point2D::OnEnable() {
    if (auto_ && target) target->SetVisible(true);
}

// Application quit clears `auto_`, so a disable or destroy that follows it leaves the UI target
// alone.
void Point2D::OnDisable() {
    if (auto_ && target) target->SetVisible(false);
}

void Point2D::OnDestroy() {
    if (auto_ && target) target->Dispose();
}

void Point2D::LateUpdate() {
    if (!target || !target->parent()) return;
    auto camera = Engine::Camera::main();
    if (!camera) return;
    const Engine::Vector3 s = camera->WorldToScreenPoint(transform()->position());
    // The screen point in UI coordinates (y down), taken into the parent's own coordinates:
    // the target's origin lands on the point, also under scaled parents.
    const UI::Vec2 global{s.x, static_cast<float>(Engine::Screen::height()) - s.y};
    const UI::Vec2 local = target->parent()->GlobalToLocal(global);
    target->SetPosition(local.x, local.y);
}

}  // namespace Corvane::Support
