#pragma once
// Keys, mouse and touches as the frame sees them. Whatever feeds input (a window, a recording, a
// test) queues it with the `Feed` calls; the player's Input phase applies everything queued since
// the last frame, so a key pressed and released between two frames reads as down and up in the
// same frame. Screen positions are pixels with the origin at the bottom left.

#include <string>
#include <vector>

#include "platform/engine/math.h"

namespace Engine {

/// Key codes. Printable keys use their character's code.
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Alpha0 = 48,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    A = 97,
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
    Delete = 127,
    UpArrow = 273,
    DownArrow,
    RightArrow,
    LeftArrow,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    F1 = 282,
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
    RightShift = 303,
    LeftShift,
    RightControl,
    LeftControl,
    RightAlt,
    LeftAlt,
    Menu = 319,
    Mouse0 = 323,
    Mouse1,
    Mouse2,
};

/// The name of a key code ("Escape", "A", "Alpha1"); the number in decimal for a value that
/// names no key.
std::string KeyCodeName(KeyCode key);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

/// One finger on the screen in the current frame.
struct Touch {
    int fingerId = 0;
    Vector2 position{0, 0};
    Vector2 deltaPosition{0, 0};
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    /// Whether the key is held in this frame.
    static bool GetKey(KeyCode key);
    /// Whether the key went down in this frame.
    static bool GetKeyDown(KeyCode key);
    /// Whether the key went up in this frame.
    static bool GetKeyUp(KeyCode key);

    /// Mouse position (z is 0).
    static Vector3 mousePosition();
    /// Buttons 0 (left), 1 (right), 2 (middle): held, pressed in this frame, released in it.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    /// Scrolling in this frame.
    static Vector2 mouseScrollDelta();

    /// The touches of this frame.
    static int touchCount();
    /// Touch `index` of this frame; fails with `IndexError` outside 0..touchCount-1.
    static Touch GetTouch(int index);

    // --- feeding -------------------------------------------------------------------------------
    // Queued for the next Input phase of the running player; without a running player they are
    // dropped.

    static void FeedKey(KeyCode key, bool down);
    static void FeedMousePosition(Vector2 position);
    static void FeedMouseButton(int button, bool down);
    static void FeedScroll(Vector2 delta);
    /// The touches of the next frame (replacing any queued before).
    static void FeedTouches(std::vector<Touch> touches);
};

}  // namespace Engine
