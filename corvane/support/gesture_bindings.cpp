/*
 * Opens the gesture objects, the component that feeds them and the camera rig to scripts. Gestures
 * and camera states are plain objects that scripts make with New and assign to component fields;
 * the two components are instead allowed for adding to game objects. Native methods that take a
 * reference are wrapped in lambdas, which turn a null script argument into an error before the
 * call.
 */
#include "corvane/support/gesture_bindings.h"

#include <memory>

#include "corvane/support/camera_controller.h"
#include "corvane/support/gestures.h"
#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"
#include "platform/script/value_types.h"

namespace Corvane::Support {

namespace {

// Backs the static New of the script classes. The object is made under shared ownership, so a
// script and the component field it is assigned to can hold it together. Gesture has pure virtual
// methods and therefore gets no New of its own.
template <class T>
Engine::Ref<T> New() {
    return Engine::Ref<T>(std::make_shared<T>());
}

// The component a gesture is fed by, for scripts.
Engine::Ref<Gestures> BehaviorOf(const Gesture& g) {
    return Engine::RefTo(g.behavior());
}

// The object behind a script argument that must be set.
template <class T>
T& Live(const Engine::Ref<T>& ref, const char* name) {
    // Throws with the parameter's name, so the script error says which argument was null. The
    // returned reference is valid only while the caller holds the ref, which the callers here do
    // by taking it by value.
    if (!ref) throw Engine::ArgumentNullError(name);
    return *ref;
}

// Began wants a reference, while a script passes a ref that may be null; Live bridges the two.
void Begin(Gesture& g, Engine::Ref<Gestures> behavior) {
    g.Began(Live(behavior, "behavior"));
}

}  // namespace

void BindGestures(Script::Domain& domain) {
    // The empty parameter list matches Gesture::Callback, the type of onBegan and onEnded, which
    // take no arguments and return nothing.
    domain.Delegates().RegisterMethod<>();

    // Moved and Ended are bound through the base class but are virtual, so a call from a script
    // runs the version of the actual kind, such as PressGesture::Ended.
    Script::Bind<Gesture>(domain, "Corvane.Support.Gesture")
        .Field("onBegan", &Gesture::onBegan)
        .Field("onEnded", &Gesture::onEnded)
        .Field("started", &Gesture::started)
        .Property("behavior", &BehaviorOf)
        .Method("Began", &Begin)
        .Method("Moved", &Gesture::Moved)
        .Method("Ended", &Gesture::Ended);

    // Here trigger is a running frame count that the component changes. In the other three kinds
    // it is a threshold to be set: seconds for the press, reference pixels for the pinch, degrees
    // for the twirl.
    Script::Bind<SlideGesture>(domain, "Corvane.Support.SlideGesture")
        .Extends<Gesture>()
        .Static("New", &New<SlideGesture>)
        .Field("delta", &SlideGesture::delta)
        .Field("trigger", &SlideGesture::trigger);

    Script::Bind<PressGesture>(domain, "Corvane.Support.PressGesture")
        .Extends<Gesture>()
        .Static("New", &New<PressGesture>)
        .Field("trigger", &PressGesture::trigger)
        .Field("moveRadius", &PressGesture::moveRadius)
        .Field("triggered", &PressGesture::triggered)
        .Field("startPosition", &PressGesture::startPosition)
        .Field("startTime", &PressGesture::startTime);

    Script::Bind<ScaleGesture>(domain, "Corvane.Support.ScaleGesture")
        .Extends<Gesture>()
        .Static("New", &New<ScaleGesture>)
        .Field("trigger", &ScaleGesture::trigger)
        .Field("triggered", &ScaleGesture::triggered)
        .Field("startDistance", &ScaleGesture::startDistance)
        .Field("delta", &ScaleGesture::delta)
        .Field("r", &ScaleGesture::r);

    // delta is the step since the previous move, so a script adds it up or applies it each frame.
    // The pinch's delta is the whole change since the start and must not be added up.
    Script::Bind<TwirlGesture>(domain, "Corvane.Support.TwirlGesture")
        .Extends<Gesture>()
        .Static("New", &New<TwirlGesture>)
        .Field("trigger", &TwirlGesture::trigger)
        .Field("delta", &TwirlGesture::delta)
        .Field("startAngle", &TwirlGesture::startAngle)
        .Field("value", &TwirlGesture::value)
        .Field("triggered", &TwirlGesture::triggered);

    // Gestures::Update already runs Execute and ExecutePair. A script that calls them as well adds
    // a second step to the frame: the slide's count, for instance, would reach 4 in the second
    // frame instead of the fourth.
    Script::Bind<Gestures>(domain, "Corvane.Support.Gestures")
        .Extends<Engine::Behaviour>()
        .Field("slide", &Gestures::slide)
        .Field("press", &Gestures::press)
        .Field("scale", &Gestures::scale)
        .Field("twirl", &Gestures::twirl)
        .Field("position0", &Gestures::position0)
        .Field("position1", &Gestures::position1)
        .Field("lastPos", &Gestures::lastPos)
        .Method("Execute", &Gestures::Execute)
        .Method("ExecutePair", &Gestures::ExecutePair);
    Script::ComponentFactories::Allow<Gestures>();

    // The methods that take another state or a transform do so by reference, hence the Live check
    // in each of their lambdas. GetForward takes no such argument and is bound directly.
    Script::Bind<CameraState>(domain, "Corvane.Support.CameraState")
        .Static("New", &New<CameraState>)
        .Field("eulerAngles", &CameraState::eulerAngles)
        .Field("position", &CameraState::position)
        .Field("bounds", &CameraState::bounds)
        .Field("minZoom", &CameraState::minZoom)
        .Field("maxZoom", &CameraState::maxZoom)
        .Method("GetForward", &CameraState::GetForward)
        .Method("SetFrom", [](CameraState& s,
                              Engine::Ref<CameraState> other) { s.SetFrom(Live(other, "other")); })
        .Method("SetFromTransform",
                [](CameraState& s, Engine::Ref<Engine::Transform> t) {
                    s.SetFromTransform(Live(t, "t"));
                })
        .Method("UpdateTransform",
                [](CameraState& s, Engine::Ref<Engine::Transform> t) {
                    s.UpdateTransform(Live(t, "t"));
                })
        .Method("LerpTowards", [](CameraState& s, Engine::Ref<CameraState> target, float t) {
            s.LerpTowards(Live(target, "target"), t);
        });

    // Declared as a Gestures, so the rig also offers scripts slide, press, scale, twirl and the
    // touch positions bound above. IsLock is a property because it is read and written through a
    // pair of methods, not a plain field.
    Script::Bind<CameraController>(domain, "Corvane.Support.CameraController")
        .Extends<Gestures>()
        .Field("m_TargetCameraState", &CameraController::m_TargetCameraState, true)
        .Field("m_InterpolatingCameraState", &CameraController::m_InterpolatingCameraState, true)
        .Field("m_InitialCameraState", &CameraController::m_InitialCameraState, true)
        .Field("movement", &CameraController::movement)
        .Field("boost", &CameraController::boost)
        .Field("torsion", &CameraController::torsion)
        .Field("positionLerpTime", &CameraController::positionLerpTime)
        .Field("targetCamera", &CameraController::targetCamera)
        .Field("pivot", &CameraController::pivot)
        .Field("target", &CameraController::target)
        .Field("box", &CameraController::box)
        .Property("IsLock", &CameraController::IsLock, &CameraController::SetIsLock)
        .Method("GetRoot", &CameraController::GetRoot)
        .Method("GetTarget", &CameraController::GetTarget)
        .Method("Lerp", &CameraController::Lerp)
        .Method("SetState",
                [](CameraController& c, Engine::Ref<CameraState> state) {
                    c.SetState(Live(state, "state"));
                })
        .Static("GetPivot", &CameraController::GetPivot);
    Script::ComponentFactories::Allow<CameraController>();
}

}  // namespace Corvane::Support
