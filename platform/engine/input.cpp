// Input state per running player, applied in the Input phase.

#include "platform/engine/input.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/engine/errors.h"
#include "platform/engine/player_local.h"

namespace Engine {
namespace {

struct State {
    // What the frame sees.
    std::set<int> held, down, up;
    Vector2 mouse{0, 0};
    Vector2 scroll{0, 0};
    std::vector<Touch> touches;
    // Queued for the next frame, in order.
    std::vector<std::pair<int, bool>> keyEvents;
    std::optional<Vector2> nextMouse;
    Vector2 nextScroll{0, 0};
    std::optional<std::vector<Touch>> nextTouches;
    bool touchesFed = false;

    /// Applies what was queued since the last frame.
    void Frame() {
        down.clear();
        up.clear();
        for (auto [code, pressed] : keyEvents) {
            if (pressed && held.insert(code).second) down.insert(code);
            if (!pressed && held.erase(code)) up.insert(code);
        }
        keyEvents.clear();
        if (nextMouse) mouse = *nextMouse;
        nextMouse.reset();
        scroll = nextScroll;
        nextScroll = {0, 0};
        if (nextTouches) {
            touches = std::move(*nextTouches);
            nextTouches.reset();
            touchesFed = true;
        } else if (touchesFed) {
            // Fingers that ended are gone; the others stay where they are.
            std::erase_if(touches, [](const Touch& t) {
                return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
            });
            for (auto& t : touches) {
                t.phase = TouchPhase::Stationary;
                t.deltaPosition = {0, 0};
            }
        }
    }
};

State* Current(bool create) {
    return PlayerLocal<State, FramePhase::Input>::Get(create);
}

bool In(const std::set<int> State::*which, int code) {
    State* s = Current(false);
    return s && (s->*which).count(code) != 0;
}

constexpr int kMouseBase = static_cast<int>(KeyCode::Mouse0);

}  // namespace

std::string KeyCodeName(KeyCode key) {
    const int k = static_cast<int>(key);
    auto range = [&](KeyCode first, KeyCode last, const char* prefix, char base) -> std::string {
        if (k < static_cast<int>(first) || k > static_cast<int>(last)) return {};
        const int i = k - static_cast<int>(first);
        return base ? std::string(prefix) + static_cast<char>(base + i)
                    : std::string(prefix) + std::to_string(i + 1);
    };
    if (auto n = range(KeyCode::Alpha0, KeyCode::Alpha9, "Alpha", '0'); !n.empty()) return n;
    if (auto n = range(KeyCode::A, KeyCode::Z, "", 'A'); !n.empty()) return n;
    if (auto n = range(KeyCode::F1, KeyCode::F12, "F", 0); !n.empty()) return n;
    if (auto n = range(KeyCode::Mouse0, KeyCode::Mouse2, "Mouse", '0'); !n.empty()) return n;
    switch (key) {
        case KeyCode::None:
            return "None";
        case KeyCode::Backspace:
            return "Backspace";
        case KeyCode::Tab:
            return "Tab";
        case KeyCode::Return:
            return "Return";
        case KeyCode::Escape:
            return "Escape";
        case KeyCode::Space:
            return "Space";
        case KeyCode::Delete:
            return "Delete";
        case KeyCode::UpArrow:
            return "UpArrow";
        case KeyCode::DownArrow:
            return "DownArrow";
        case KeyCode::RightArrow:
            return "RightArrow";
        case KeyCode::LeftArrow:
            return "LeftArrow";
        case KeyCode::Insert:
            return "Insert";
        case KeyCode::Home:
            return "Home";
        case KeyCode::End:
            return "End";
        case KeyCode::PageUp:
            return "PageUp";
        case KeyCode::PageDown:
            return "PageDown";
        case KeyCode::RightShift:
            return "RightShift";
        case KeyCode::LeftShift:
            return "LeftShift";
        case KeyCode::RightControl:
            return "RightControl";
        case KeyCode::LeftControl:
            return "LeftControl";
        case KeyCode::RightAlt:
            return "RightAlt";
        case KeyCode::LeftAlt:
            return "LeftAlt";
        case KeyCode::Menu:
            return "Menu";
        default:
            return std::to_string(k);
    }
}

bool Input::GetKey(KeyCode key) {
    return In(&State::held, static_cast<int>(key));
}
bool Input::GetKeyDown(KeyCode key) {
    return In(&State::down, static_cast<int>(key));
}
bool Input::GetKeyUp(KeyCode key) {
    return In(&State::up, static_cast<int>(key));
}

Vector3 Input::mousePosition() {
    State* s = Current(false);
    return s ? Vector3(s->mouse, 0) : Vector3(0, 0, 0);
}

bool Input::GetMouseButton(int button) {
    return In(&State::held, kMouseBase + button);
}
bool Input::GetMouseButtonDown(int button) {
    return In(&State::down, kMouseBase + button);
}
bool Input::GetMouseButtonUp(int button) {
    return In(&State::up, kMouseBase + button);
}

Vector2 Input::mouseScrollDelta() {
    State* s = Current(false);
    return s ? s->scroll : Vector2(0, 0);
}

int Input::touchCount() {
    State* s = Current(false);
    return s ? static_cast<int>(s->touches.size()) : 0;
}

Touch Input::GetTouch(int index) {
    State* s = Current(false);
    if (!s || index < 0 || index >= static_cast<int>(s->touches.size()))
        throw IndexError("touch index out of range: " + std::to_string(index));
    return s->touches[index];
}

void Input::FeedKey(KeyCode key, bool down) {
    if (State* s = Current(true)) s->keyEvents.emplace_back(static_cast<int>(key), down);
}

void Input::FeedMousePosition(Vector2 position) {
    if (State* s = Current(true)) s->nextMouse = position;
}

void Input::FeedMouseButton(int button, bool down) {
    if (State* s = Current(true)) s->keyEvents.emplace_back(kMouseBase + button, down);
}

void Input::FeedScroll(Vector2 delta) {
    if (State* s = Current(true)) s->nextScroll += delta;
}

void Input::FeedTouches(std::vector<Touch> touches) {
    if (State* s = Current(true)) s->nextTouches = std::move(touches);
}

}  // namespace Engine
