#pragma once
// The camera rig: gestures move the game's main camera over a ground plane. A one-finger slide
// pans, a pinch zooms and a two-finger twirl turns the view. Input never moves the camera
// itself: it moves a `pivot` on the ground (panned inside `box`, turned about its up axis) and a
// `target` below it (the proxy of the camera's pose, zoomed along its forward axis). After each
// change the controller captures the target's pose and the camera glides there with exponential
// smoothing for `positionLerpTime` seconds. `CameraState` records save and restore whole set-ups.

#include "corvane/support/gestures.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/transform.h"
#include "platform/physics/physics.h"

namespace Corvane::Support {

/// A camera pose with its pan box and zoom limits, kept by the scripts and given to the rig.
class CameraState : public Engine::Object {
public:
    /// The camera's world rotation as Euler angles in degrees (x pitch, y yaw, z roll).
    Engine::Vector3 eulerAngles{0, 0, 0};
    /// The camera's world position.
    Engine::Vector3 position{0, 0, 0};
    /// The pan region of the pivot (centre and size).
    Engine::Bounds bounds;
    /// Zoom distance limits.
    float minZoom = 0, maxZoom = 0;

    /// The unit forward direction of `eulerAngles`; zero when it has no length.
    Engine::Vector3 GetForward() const;
    /// Copies the angles and the position of `other` (not the bounds or the zoom limits).
    void SetFrom(const CameraState& other);
    /// Takes `t`'s world Euler angles and world position.
    void SetFromTransform(const Engine::Transform& t);
    /// Gives `t` the state's world Euler angles and world position.
    void UpdateTransform(Engine::Transform& t) const;
    /// Moves the angles (the short way round) and the position the fraction `t` (clamped to
    /// [0, 1]) of the way towards `target`.
    void LerpTowards(const CameraState& target, float t);
};

class CameraController : public Gestures {
public:
    CameraController();

    /// The pose the camera is heading for (captured from `target`).
    Engine::Ref<CameraState> m_TargetCameraState;
    /// The pose applied to the camera each smoothing frame.
    Engine::Ref<CameraState> m_InterpolatingCameraState;
    /// The pose at the last enable or `SetState`; reference of the pan speed.
    Engine::Ref<CameraState> m_InitialCameraState;
    /// Pan factors for the slide's x and y.
    Engine::Vector2 movement{1, -1};
    /// Zoom factor; 0 switches zooming off.
    float boost = 0.5f;
    /// Degrees of turn per degree of twirl; 0 switches turning off.
    float torsion = 1;
    /// Smoothing time: the camera covers 99% of the way in this time, in seconds.
    float positionLerpTime = 0.2f;
    /// The camera being moved; the scene's main camera at creation.
    Engine::Ref<Engine::Transform> targetCamera;
    /// The rig's pivot on the ground.
    Engine::Ref<Engine::Transform> pivot;
    /// The proxy of the camera's pose (a child of `pivot`), moved by input.
    Engine::Ref<Engine::Transform> target;
    /// The region that bounds the pivot's local position; the box on the controller's own
    /// object at creation.
    Engine::Ref<Engine::BoxCollider> box;

    /// When true the controller does nothing at all, smoothing included.
    bool IsLock() const { return _isLock; }
    void SetIsLock(bool lock) { _isLock = lock; }

    /// The controller's own transform.
    Engine::Transform* GetRoot() const;
    /// `target`.
    Engine::Ref<Engine::Transform> GetTarget() const { return target; }
    /// Starts a smoothing period towards the current pose of `target`.
    void Lerp();
    /// Places the rig for a saved state; the camera follows at the next smoothing period.
    void SetState(const CameraState& state);
    /// Where the line through `point` along `direct` meets the ground plane (y = 0); the origin
    /// for `point` at the origin or a direction parallel to the ground.
    static Engine::Vector3 GetPivot(Engine::Vector3 point, Engine::Vector3 direct);

    /// Smoothing clock: 0 idle, −1 the rig moved this frame, else smoothing until this time.
    float smoothingUntil() const { return _time; }
    /// Current zoom distance between the pivot's ground point and `target`.
    float zoom() const { return _mixZoom; }
    float minZoom() const { return _minZoom; }
    float maxZoom() const { return _maxZoom; }

protected:
    /// Takes the main camera, the box and creates the slide, scale and twirl gestures.
    void Awake() override;
    /// Places the rig under the camera's current pose.
    void OnEnable() override;
    /// Recognition, then pan, zoom, turn and smoothing.
    void Update() override;

private:
    bool Ready() const { return targetCamera && pivot && target; }
    float _time = 0;
    float _mixZoom = 0;
    float _minZoom = 0, _maxZoom = 0;
    bool _isLock = false;
};

}  // namespace Corvane::Support
