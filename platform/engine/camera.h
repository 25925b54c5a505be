#pragma once
// Cameras as data: where a camera looks and how it projects, for code that maps between the
// world and the screen (pointer rays, screen-point followers). Screen points are pixels with the
// origin at the bottom left; the camera looks along its transform's forward (+z) axis.

#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace Engine {

class Camera : public Behaviour {
public:
    /// Vertical field of view in degrees (perspective).
    float fieldOfView = 60;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    bool orthographic = false;
    /// Half the vertical extent of the view in world units (orthographic).
    float orthographicSize = 5;

    /// The first enabled camera, in the order they were enabled, whose object is tagged
    /// "MainCamera"; empty when there is none.
    static Ref<Camera> main();
    /// Every enabled camera, in the order they were enabled.
    static std::vector<Ref<Camera>> allCameras();

    /// Size of the view in pixels: the screen's.
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;

    /// The screen point of a world position: x and y in pixels, z the distance in front of the
    /// camera along its forward axis (negative behind it; x and y are then mirrored, as a
    /// projection through the camera's centre gives).
    Vector3 WorldToScreenPoint(Vector3 position) const;
    /// The world point at screen point (x, y) and distance z in front of the camera.
    Vector3 ScreenToWorldPoint(Vector3 position) const;
    /// The ray from the camera through screen point (x, y), starting on the near plane.
    Ray ScreenPointToRay(Vector3 position) const;

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace Engine
