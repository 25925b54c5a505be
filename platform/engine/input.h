#pragma once
// Touches, keys and the pointer, as the scripts and components read them each frame.
//
// One driver feeds the input of a run: a window (mouse and keyboard), a recorded timeline
// (`InputTimeline`), or a test through `Input::Simulate...`. Drivers report raw events (a finger
// went down, moved, went up; a key went down or up); at the start of each frame the events that
// arrived since the last frame become the frame's state: touch phases, per-frame deltas, keys
// that went down or up this frame, and the keys held.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"

namespace Engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

/// One finger on the screen during the current frame. Positions are in screen pixels with the
/// origin at the bottom left.
struct Touch {
    int fingerId = 0;
    TouchPhase phase = TouchPhase::Began;
    Vector2 position{0, 0};
    /// Movement since the last frame.
    Vector2 deltaPosition{0, 0};
};

/// The keys (the names are the enumerators' names; the Android back key reports as `Escape`).
enum class KeyCode {
    None,
    Backspace,
    Tab,
    Return,
    Escape,
    Space,
    Delete,
    UpArrow,
    DownArrow,
    RightArrow,
    LeftArrow,
    Alpha0,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    LeftShift,
    RightShift,
    LeftControl,
    RightControl,
    LeftAlt,
    RightAlt,
    Mouse0,
    Mouse1,
    Mouse2,
    Menu,
    Count
};

/// The key's name ("Escape", "A", "Alpha1"); "None" for `None`.
const char* KeyName(KeyCode key);
/// The key of a name (the names of `KeyName`, plus "Back" for `Escape`); `None` for others.
KeyCode KeyFromName(std::string_view name);

/// A source of raw input events, polled once at the start of each frame.
class InputDriver {
public:
    virtual ~InputDriver() = default;
    /// Reports the events since the last call through the `Input::Simulate...` calls.
    virtual void Poll() = 0;
};

class Input {
public:
    // --- the frame's state ---------------------------------------------------------------------
    static int touchCount();
    /// The touch at `index` (0..touchCount); fails with `IndexError` outside.
    static Touch GetTouch(int index);
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    /// Whether mouse button `button` (0 left, 1 right, 2 middle) is held / went down / went up.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    /// The pointer position in screen pixels (origin bottom left).
    static Vector2 mousePosition();
    /// Wheel movement of this frame (y: up is positive).
    static Vector2 mouseScrollDelta();
    /// Whether the pointer (or the first touch) is over a UI object, as the UI toolkit tells.
    static bool IsPointerOverUI();
    /// Installs the test of `IsPointerOverUI` (the UI layer does; empty: never over UI).
    static void SetPointerOverUITest(bool (*test)(Vector2 screenPoint));

    // --- drivers and raw events ----------------------------------------------------------------
    /// The driver of the run (null: none); the input keeps it.
    static void SetDriver(std::unique_ptr<InputDriver> driver);
    static InputDriver* driver();
    /// A finger went down / moved / went up (positions in screen pixels, origin bottom left).
    static void SimulateTouchDown(int fingerId, Vector2 position);
    static void SimulateTouchMove(int fingerId, Vector2 position);
    static void SimulateTouchUp(int fingerId, Vector2 position);
    /// The system took the touch away (it reports `Canceled`).
    static void SimulateTouchCancel(int fingerId);
    static void SimulateKey(KeyCode key, bool down);
    static void SimulateMouseMove(Vector2 position);
    static void SimulateScroll(Vector2 delta);
    /// Forgets every touch, key and queued event (tests).
    static void Reset();

    /// Turns the events since the last frame into the frame's state and polls the driver first.
    /// The player calls it at the start of each frame.
    static void BeginFrame();
};

/// A recorded input timeline: JSON lines, one event per line, replayed frame by frame:
///
///   {"frame": 3, "touch": "down", "id": 0, "x": 100, "y": 200}
///   {"frame": 4, "touch": "move", "id": 0, "x": 120, "y": 200}
///   {"frame": 5, "touch": "up",   "id": 0, "x": 120, "y": 200}
///   {"frame": 6, "key": "Escape", "down": true}
///   {"frame": 7, "scroll": 1}
///
/// Frames count from 1 (the player's frame count); positions are screen pixels with the origin
/// at the bottom left. Blank lines and lines beginning with "#" are skipped.
class InputTimeline : public InputDriver {
public:
    struct Event {
        long long frame = 0;
        enum Kind { Down, Move, Up, Cancel, Key, Scroll } kind = Down;
        int id = 0;
        Vector2 position{0, 0};
        KeyCode key = KeyCode::None;
        bool down = false;
    };
    /// Parses `text`; fails with `FormatError` naming the line of the first bad event.
    static std::unique_ptr<InputTimeline> Parse(std::string_view text);
    /// Reads and parses a file; `FileNotFoundError` when it cannot be read.
    static std::unique_ptr<InputTimeline> Load(const std::string& path);
    const std::vector<Event>& events() const { return _events; }
    void Poll() override;

private:
    std::vector<Event> _events;
    std::size_t _next = 0;
};

}  // namespace Engine
