#pragma once
// Gesture recognition: the `Gestures` component turns the engine's touches into four gesture
// objects, a one-finger slide (the drag of each frame), a long press, a pinch and a two-finger
// twirl. Each gesture reports its start and end through two parameterless callbacks and keeps
// its measured value in a field that its owner reads each frame.
//
// Touches feed the slide and the press. The pinch and the twirl are fed from the finger pair:
// while exactly two touches are down (neither ending), `position0` and `position1` follow them,
// `Began` is called on the frame the pair appears, `Moved` on each later frame of the pair and
// `Ended` on the first frame without it. Callers may drive any gesture by hand as well.

#include <functional>
#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"

namespace Corvane::Support {

class Gestures;

/// One gesture fed by a `Gestures` component.
class Gesture : public Engine::Object {
public:
    using Callback = std::function<void()>;

    /// Called when the gesture is recognised.
    Callback onBegan;
    /// Called when the gesture ends (the rules differ per kind).
    Callback onEnded;
    /// A touch sequence is being tracked.
    bool started = false;

    /// The component that feeds the gesture (set by `Began`); null before that or once the
    /// component is gone.
    Gestures* behavior() const;

    /// Starts tracking a touch sequence fed by `behavior`.
    virtual void Began(Gestures& behavior) = 0;
    /// One frame of the tracked sequence.
    virtual void Moved() = 0;
    /// The sequence ended.
    virtual void Ended() = 0;

protected:
    void SetBehavior(Gestures& behavior);

private:
    std::weak_ptr<Engine::Object> _behavior;
    Gestures* _behaviorPointer = nullptr;
};

/// The one-finger drag: `delta` is the touch's movement in the current frame, from the fourth
/// consecutive frame with a single touch on. It never calls its callbacks.
class SlideGesture : public Gesture {
public:
    /// The drag of this frame, in pixels.
    Engine::Vector2 delta{0, 0};
    /// Count of consecutive one-touch frames.
    int trigger = 0;

    void Began(Gestures& behavior) override;
    void Moved() override;
    /// `delta` and `trigger` back to zero.
    void Ended() override;
};

/// The long press: recognised once the finger was held for `trigger` seconds without wandering
/// more than `moveRadius` pixels from where it began.
class PressGesture : public Gesture {
public:
    /// Hold time before the press is recognised, in seconds.
    float trigger = 1.5f;
    /// How far the finger may wander, in pixels; 0 or less switches the check off.
    float moveRadius = 50;
    /// The press has been recognised (kept until the next `Began`).
    bool triggered = false;
    /// Touch position at the start, in pixels.
    Engine::Vector2 startPosition{0, 0};
    /// Game time at the start, in seconds.
    float startTime = 0;

    void Began(Gestures& behavior) override;
    /// Ends the press when the finger wandered too far; recognises it once held long enough.
    void Moved() override;
    /// Calls `onEnded` when the press had been recognised.
    void Ended() override;
};

/// The pinch: the change of the distance between `position0` and `position1` since the start,
/// in reference pixels (a 720-pixel-wide screen).
class ScaleGesture : public Gesture {
public:
    /// Change of finger distance needed to recognise the pinch, in reference pixels.
    float trigger = 10;
    /// The pinch has been recognised.
    bool triggered = false;
    /// Finger distance at the start, in pixels.
    float startDistance = 0;
    /// Change of finger distance since the start once recognised, in reference pixels.
    float delta = 0;
    /// Reference factor: 720 / screen width in pixels, taken at the start.
    float r = 0;

    void Began(Gestures& behavior) override;
    void Moved() override;
    /// Calls `onEnded`, also when the pinch was never recognised.
    void Ended() override;
};

/// The twirl: the rotation of the finger pair, in degrees.
class TwirlGesture : public Gesture {
public:
    /// Rotation needed to recognise the twirl, in degrees.
    float trigger = 5;
    /// Rotation since the previous move once recognised, in degrees.
    float delta = 0;
    /// Angle of the finger pair at the start, in degrees.
    float startAngle = 0;
    /// Rotation since the start as of the previous move, in degrees.
    float value = 0;
    /// The twirl has been recognised.
    bool triggered = false;

    void Began(Gestures& behavior) override;
    /// Recognises the twirl past `trigger` (stops when `onBegan` clears `triggered`), then
    /// reports the increment since the previous move.
    void Moved() override;
    /// Calls `onEnded`, also when the twirl was never recognised.
    void Ended() override;

    /// Angle of the pair (position0 − position1), in degrees, unwrapped.
    static float PairAngle(Engine::Vector2 position0, Engine::Vector2 position1);
};

/// The component that feeds the gestures from the touches once per frame.
class Gestures : public Engine::Behaviour {
public:
    /// One-finger drag (may be empty).
    Engine::Ref<SlideGesture> slide;
    /// Long press (may be empty).
    Engine::Ref<PressGesture> press;
    /// Pinch (may be empty).
    Engine::Ref<ScaleGesture> scale;
    /// Two-finger rotation (may be empty).
    Engine::Ref<TwirlGesture> twirl;
    /// Position of the single touch (written each frame with exactly one touch down while
    /// `press` is set) or of the pair's first touch.
    Engine::Vector2 position0{0, 0};
    /// Position of the pair's second touch.
    Engine::Vector2 position1{0, 0};
    /// The last accepted slide movement on the web-browser platform.
    Engine::Vector2 lastPos{0, 0};

    /// One step of recognition from the current touches: the slide and the press.
    void Execute();
    /// One step of the finger pair: feeds `scale` and `twirl` (see the file comment).
    void ExecutePair();

protected:
    /// `Execute()`, then `ExecutePair()`.
    void Update() override;

private:
    bool _pairDown = false;
};

}  // namespace Corvane::Support
