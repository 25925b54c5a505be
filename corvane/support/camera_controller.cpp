/*
 * Pans, zooms and turns a rig from gesture deltas and lets the camera glide after it. Input
 * changes the pivot and its child target; the target's resulting pose is captured as the goal, and
 * an interpolated pose moves towards it and is written to the camera. `_time` decides whether a
 * frame restarts smoothing, continues it or stays idle. Enabling or restoring a state places the
 * pivot before the target and makes the three stored poses equal.
 */
#include "corvane/support/camera_controller.h"

#include <cmath>

#include "platform/engine/assets/graphics.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/time.h"

namespace Corvane::Support {

namespace {

// ln 100: the smoothing covers 99% of the way in `positionLerpTime`.
constexpr float kLn100 = 4.605171f;
// Slack added to the smoothing period so its last frame still runs.
constexpr float kLerpSlack = 0.01f;

template <class T>
Engine::Ref<T> Make() {
    return Engine::Ref<T>(std::make_shared<T>());
}

}  // namespace

// --- CameraState --------------------------------------------------------------------------------

Engine::Vector3 CameraState::GetForward() const {
    const Engine::Vector3 f = Engine::Math::Euler(eulerAngles) * Engine::Math::Forward;
    const float length = glm::length(f);
    return length > 0.00001f ? f / length : Engine::Vector3{0, 0, 0};
}

void CameraState::SetFrom(const CameraState& other) {
    eulerAngles = other.eulerAngles;
    position = other.position;
}

void CameraState::SetFromTransform(const Engine::Transform& t) {
    eulerAngles = t.eulerAngles();
    position = t.position();
}

void CameraState::UpdateTransform(Engine::Transform& t) const {
    t.SetEulerAngles(eulerAngles);
    t.SetPosition(position);
}

void CameraState::LerpTowards(const CameraState& target, float t) {
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    for (int i = 0; i < 3; ++i) {
        float d = target.eulerAngles[i] - eulerAngles[i];
        // Brings the difference into one turn, then into the short way round: from 350 to 10 gives
        // -340, then 20; from 10 to 350 gives 340, then -20. The stored angle itself is not
        // wrapped, so it may pass 360.
        d -= 360 * std::floor(d / 360);
        d = d < 0 ? 0 : (d > 360 ? 360 : d);
        if (d > 180) d -= 360;
        eulerAngles[i] += d * t;
    }
    position += (target.position - position) * t;
}

// --- CameraController ---------------------------------------------------------------------------

CameraController::CameraController()
    : m_TargetCameraState(Make<CameraState>()),
      m_InterpolatingCameraState(Make<CameraState>()),
      m_InitialCameraState(Make<CameraState>()) {
    slide = Make<SlideGesture>();
    scale = Make<ScaleGesture>();
    scale->trigger = 10;
    twirl = Make<TwirlGesture>();
    twirl->trigger = 5;
}

void CameraController::Awake() {
    if (auto camera = Engine::Camera::main()) targetCamera = Engine::RefTo(camera->transform());
    box = GetComponent<Engine::BoxCollider>();
}

Engine::Transform* CameraController::GetRoot() const {
    return transform();
}

Engine::Vector3 CameraController::GetPivot(Engine::Vector3 point, Engine::Vector3 direct) {
    if (point == Engine::Vector3{0, 0, 0}) return {0, 0, 0};
    // Solves point.y + s * direct.y = 0. For point (3, 10, -5) and direction (0, -1, 1), s is 10
    // and the result is (3, 0, 5).
    const float s = glm::dot(Engine::Math::Up, -point) / glm::dot(direct, Engine::Math::Up);
    const Engine::Vector3 r = point + direct * s;
    // A parallel direction divides by zero, so s is infinite or NaN. Testing x alone is enough,
    // since direct.x times such an s is infinite or NaN too, even when direct.x is 0.
    if (std::isinf(r.x) || std::isnan(r.x)) return {0, 0, 0};
    return r;
}

void CameraController::OnEnable() {
    if (!Ready()) return;
    pivot->SetLocalEulerAngles({0, targetCamera->eulerAngles().y, 0});
    pivot->SetLocalPosition(GetPivot(targetCamera->position(), targetCamera->forward()));
    m_TargetCameraState->SetFromTransform(*targetCamera);
    m_InterpolatingCameraState->SetFrom(*m_TargetCameraState);
    m_InitialCameraState->SetFrom(*m_TargetCameraState);
    // The target is a child of the pivot, so its world pose is written after the pivot is placed;
    // moving the pivot later would carry it away from the camera's pose.
    m_TargetCameraState->UpdateTransform(*target);
}

void CameraController::Lerp() {
    _time = static_cast<float>(Engine::Time::time()) + positionLerpTime + kLerpSlack;
    if (target) m_TargetCameraState->SetFromTransform(*target);
}

void CameraController::SetState(const CameraState& state) {
    const Engine::Vector3 p = GetPivot(state.position, state.GetForward());
    if (pivot) {
        pivot->SetLocalEulerAngles({0, state.eulerAngles.y, 0});
        pivot->SetLocalPosition(p);
    }
    if (target) state.UpdateTransform(*target);
    if (box) {
        box->center = state.bounds.center;
        box->size = state.bounds.size;
    }
    _minZoom = state.minZoom;
    _maxZoom = state.maxZoom;
    // Zoom is measured along the view line from the ground point, so it must use the same `p` that
    // placed the pivot. The value is not clamped until a pinch changes it.
    _mixZoom = glm::distance(p, state.position);
    _time = 0;
    if (target) m_TargetCameraState->SetFromTransform(*target);
    m_InterpolatingCameraState->SetFrom(*m_TargetCameraState);
    m_InitialCameraState->SetFrom(*m_TargetCameraState);
}

void CameraController::Update() {
    if (_isLock) return;
    // Only an idle rig ignores a pointer over the UI; a glide already under way continues.
    if (_time == 0 && Engine::Input::IsPointerOverUI()) return;
    Execute();
    ExecutePair();
    if (!Ready()) return;

    if (slide && slide->delta != Engine::Vector2{0, 0}) {
        // Panning scales with the target pose's distance from the world origin relative to the
        // initial pose: twice as far away pans twice as fast.
        const float initial = glm::length(m_InitialCameraState->position);
        // A rig whose initial pose lies at the origin pans at the plain speed.
        const float ratio =
            initial > 0 ? glm::length(m_TargetCameraState->position) / initial : 1.0f;
        const Engine::Vector3 u = target->up(), v = target->right();
        const Engine::Vector2 d = slide->delta;
        // The y part is dropped so that the pivot stays at its height. With the default factors,
        // ratio 1 and right along x, a slide of 10 in x moves the pivot by -10, against the
        // finger.
        const Engine::Vector3 move{ratio * (d.y * movement.y * u.x - d.x * movement.x * v.x), 0,
                                   ratio * (d.y * movement.y * u.z - d.x * movement.x * v.z)};
        pivot->Translate(move, Engine::Space::World);
        if (box) pivot->SetLocalPosition(box->ClosestPoint(pivot->localPosition()));
        _time = -1;
    }

    if (scale && scale->delta != 0 && boost != 0) {
        // A larger delta brings the camera closer: distance 10, delta 4 and boost 0.5 give 8, so
        // the target moves 2 forward. Until SetState supplies limits, both are 0 and zooming has
        // no effect.
        float z = _mixZoom - scale->delta * boost;
        if (z < _minZoom)
            z = _minZoom;
        else if (z > _maxZoom)
            z = _maxZoom;
        // At a limit nothing moves, and smoothing is not restarted.
        if (z != _mixZoom) {
            target->Translate(target->forward() * (_mixZoom - z), Engine::Space::World);
            _mixZoom = z;
            _time = -1;
        }
    }

    if (twirl && twirl->delta != 0 && torsion != 0) {
        pivot->Rotate(Engine::Math::Up, torsion * twirl->delta, Engine::Space::Self);
        _time = -1;
        Lerp();
    } else if (_time < 0) {
        // Capturing after all input steps lets one goal include the pan and zoom of the same
        // frame; the twirl branch does the same after its turn. An idle `_time` of 0 normally
        // falls to the next branch, which leaves the camera untouched.
        Lerp();
    } else if (_time < static_cast<float>(Engine::Time::time())) {
        _time = 0;
        return;
    }

    // The exponential makes the glide independent of frame rate. At 0.02 s per frame and a 0.2 s
    // period, f is about 0.37, and ten frames leave 1% of the way.
    const float f = 1 - std::exp(-kLn100 * Engine::Time::deltaTime() / positionLerpTime);
    m_InterpolatingCameraState->LerpTowards(*m_TargetCameraState, f);
    m_InterpolatingCameraState->UpdateTransform(*targetCamera);
}

}  // namespace Corvane::Support
