#pragma once
// Ties scene objects to the camera and to the UI: `Billboard` turns its object towards a camera
// every frame, `Point2D` keeps a UI object over its object's screen point.

#include "platform/engine/component.h"
#include "platform/engine/transform.h"
#include "platform/ui/object.h"

namespace Corvane::Support {

class Billboard : public Engine::Behaviour {
public:
    /// The camera to face; when empty at start, the main camera's, else the object named
    /// "Main Camera".
    Engine::Ref<Engine::Transform> targetCamera;
    /// Copy the camera's rotation (scaled by `ratio`) instead of pointing away from it.
    bool is2d = true;
    /// Flat mode: factor on the x, y and z of the camera's rotation (w unchanged).
    float ratio = 1;

    /// Turns the object once.
    void LookAt();

protected:
    void Start() override;
    void Update() override { LookAt(); }
};

class Point2D : public Engine::Behaviour {
public:
    /// The UI object placed over this object's screen point.
    UI::Ref<UI::Object> target;
    /// Tie the target's visibility and life to this component (`auto` to the scripts).
    bool auto_ = false;

    void SetTarget(const UI::Ref<UI::Object>& target, bool autoTie);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationQuit() override { auto_ = false; }
    void LateUpdate() override;
};

}  // namespace Corvane::Support
