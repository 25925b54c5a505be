/*
 * Turns the current touches into gesture state, one step per frame. Execute serves the one-finger
 * gestures and ExecutePair the two-finger ones; both write the touch positions into the component
 * first, and the gestures then read them back through the component they were begun with. The
 * slide is the exception: Execute writes its fields directly. The press, pinch and twirl keep a
 * `started` flag, so Moved and Ended do nothing outside a tracked sequence and repeated ends are
 * harmless.
 */
#include "corvane/support/gestures.h"

#include <cmath>

#include "platform/engine/application.h"
#include "platform/engine/input.h"
#include "platform/engine/time.h"

namespace Corvane::Support {

namespace {

// A web page's touch input now and then reports a jump of the whole page as a movement; a
// movement this far from the last accepted one is dropped.
constexpr float kWebJump = 200;
// Degrees per radian.
constexpr float kDegrees = 57.29578f;
// The reference screen width of the pinch's distances.
constexpr float kReferenceWidth = 720;

void Call(const Gesture::Callback& callback) {
    // Callbacks are optional, and calling an empty std::function would throw.
    if (callback) callback();
}

bool Ending(Engine::TouchPhase phase) {
    return phase == Engine::TouchPhase::Ended || phase == Engine::TouchPhase::Canceled;
}

}  // namespace

// --- Gesture ------------------------------------------------------------------------------------

Gestures* Gesture::behavior() const {
    // The weak pointer is tested first, so the raw pointer is not looked at once the component's
    // memory may be gone. The second test covers a component that is still referenced but no
    // longer alive to the engine.
    return _behavior.expired() || !Engine::Object::IsAlive(_behaviorPointer) ? nullptr
                                                                             : _behaviorPointer;
}

void Gesture::SetBehavior(Gestures& behavior) {
    _behavior = behavior.weak_from_this();
    _behaviorPointer = &behavior;
}

// --- SlideGesture -------------------------------------------------------------------------------

void SlideGesture::Began(Gestures&) {}

// Nothing to do: Execute sets the slide's delta and count itself.
void SlideGesture::Moved() {}

void SlideGesture::Ended() {
    delta = {0, 0};
    trigger = 0;
}

// --- PressGesture -------------------------------------------------------------------------------

void PressGesture::Began(Gestures& b) {
    SetBehavior(b);
    started = true;
    triggered = false;
    startPosition = b.position0;
    startTime = static_cast<float>(Engine::Time::time());
}

void PressGesture::Moved() {
    if (!started) return;
    const Gestures* b = behavior();
    if (!b) return;
    // Checked before `triggered`, so wandering off also ends a press already recognised. Ended
    // clears `started`, and the press stays off until the next Began.
    if (moveRadius > 0 && glm::distance(startPosition, b->position0) > moveRadius) {
        Ended();
        return;
    }
    if (triggered) return;
    // A press begun at 10.0 s with a trigger of 1.5 is recognised on the first move at 11.5 s or
    // later, and only once.
    if (static_cast<float>(Engine::Time::time()) - startTime >= trigger) {
        triggered = true;
        Call(onBegan);
    }
}

void PressGesture::Ended() {
    if (!started) return;
    started = false;
    // `triggered` is left set, so owners can still see after the end that the press had been
    // recognised.
    if (triggered) Call(onEnded);
}

// --- ScaleGesture -------------------------------------------------------------------------------

void ScaleGesture::Began(Gestures& b) {
    SetBehavior(b);
    startDistance = glm::distance(b.position0, b.position1);
    delta = 0;
    started = true;
    triggered = false;
    r = kReferenceWidth / static_cast<float>(Engine::Screen::width());
}

void ScaleGesture::Moved() {
    if (!started) return;
    const Gestures* b = behavior();
    if (!b) return;
    // On a screen 1440 pixels wide r is 0.5: fingers that start 200 pixels apart and are now 240
    // apart give 20, past the default trigger of 10. Closing in gives a negative value.
    const float d = (glm::distance(b->position0, b->position1) - startDistance) * r;
    if (triggered) {
        delta = d;
    } else if (std::abs(d) > trigger) {
        triggered = true;
        delta = d;
        Call(onBegan);
    }
}

void ScaleGesture::Ended() {
    if (!started) return;
    started = false;
    delta = 0;
    Call(onEnded);
}

// --- TwirlGesture -------------------------------------------------------------------------------

float TwirlGesture::PairAngle(Engine::Vector2 p0, Engine::Vector2 p1) {
    return std::atan2(p0.y - p1.y, p0.x - p1.x) * kDegrees;
}

void TwirlGesture::Began(Gestures& b) {
    SetBehavior(b);
    startAngle = PairAngle(b.position0, b.position1);
    delta = 0;
    triggered = false;
    started = true;
    value = 0;
}

void TwirlGesture::Moved() {
    if (!started) return;
    const Gestures* b = behavior();
    if (!b) return;
    const float a = PairAngle(b->position0, b->position1) - startAngle;
    if (!triggered) {
        if (std::abs(a) <= trigger) return;
        triggered = true;
        Call(onBegan);
        // onBegan may refuse the twirl by clearing `triggered`. `value` is then still 0, and the
        // next move tests the threshold afresh.
        if (!triggered) return;
    }
    // With the default trigger of 5, total rotations of 8 and then 10 degrees give deltas of 8 and
    // 2: the first step includes the part turned before recognition.
    delta = a - value;
    value = a;
}

void TwirlGesture::Ended() {
    if (!started) return;
    started = false;
    delta = 0;
    Call(onEnded);
}

// --- Gestures -----------------------------------------------------------------------------------

void Gestures::Execute() {
    const int n = Engine::Input::touchCount();
    if (slide) {
        if (n == 1) {
            // The first three one-touch frames only count, which keeps a short tap or the first
            // finger of a pair from dragging.
            if (++slide->trigger >= 4) {
                const Engine::Vector2 move = Engine::Input::GetTouch(0).deltaPosition;
                // In a browser each axis is compared with the last accepted movement: after 10, a
                // movement of 205 passes (195 apart) and one of 215 is dropped, leaving delta as
                // it was.
                if (Engine::Application::platform() != Engine::RuntimePlatform::WebBrowser) {
                    slide->delta = move;
                } else if (std::abs(move.x - lastPos.x) < kWebJump &&
                           std::abs(move.y - lastPos.y) < kWebJump) {
                    slide->delta = move;
                    lastPos = move;
                }
            }
        } else {
            slide->Ended();
        }
    }
    if (press) {
        if (n == 1) {
            const Engine::Touch touch = Engine::Input::GetTouch(0);
            // Written before the press is called, since Began stores it as the start position and
            // Moved measures from it.
            position0 = touch.position;
            switch (touch.phase) {
                case Engine::TouchPhase::Began:
                    press->Began(*this);
                    break;
                case Engine::TouchPhase::Moved:
                case Engine::TouchPhase::Stationary:
                    press->Moved();
                    break;
                case Engine::TouchPhase::Ended:
                case Engine::TouchPhase::Canceled:
                    // The lifting frame still counts one touch; the press ends on the next frame
                    // whose touch count is not one.
                    break;
            }
        } else {
            press->Ended();
        }
    }
}

void Gestures::ExecutePair() {
    bool pair = Engine::Input::touchCount() == 2;
    Engine::Touch first, second;
    if (pair) {
        first = Engine::Input::GetTouch(0);
        second = Engine::Input::GetTouch(1);
        pair = !Ending(first.phase) && !Ending(second.phase);
    }
    if (!pair) {
        // Only the first frame without the pair sends the ends.
        if (!_pairDown) return;
        _pairDown = false;
        if (scale) scale->Ended();
        if (twirl) twirl->Ended();
        return;
    }
    position0 = first.position;
    position1 = second.position;
    // A finger that lands while the pair is tracked makes a new pair.
    const bool fresh = !_pairDown || first.phase == Engine::TouchPhase::Began ||
                       second.phase == Engine::TouchPhase::Began;
    if (fresh && _pairDown) {
        // The old pair is ended before the new one begins; Began alone would restart the
        // measurement without calling onEnded.
        if (scale) scale->Ended();
        if (twirl) twirl->Ended();
    }
    _pairDown = true;
    if (fresh) {
        if (scale) scale->Began(*this);
        if (twirl) twirl->Began(*this);
    } else {
        if (scale) scale->Moved();
        if (twirl) twirl->Moved();
    }
}

void Gestures::Update() {
    Execute();
    ExecutePair();
}

}  // namespace Corvane::Support
