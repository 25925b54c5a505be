/*
 * Gathers raw touch, key, pointer and scroll reports and turns them once per frame into the values
 * the query methods return. The Simulate calls write into one shared state: touches, key edges and
 * scroll wait there for BeginFrame, while held keys and the pointer change at once. BeginFrame
 * polls the driver, publishes the key edges and scroll, applies the queued touch events to the
 * known fingers and rebuilds the touch list from them. InputTimeline is one such driver: it parses
 * JSON lines into events sorted by frame, and its Poll replays the due ones through the same
 * Simulate calls.
 */
#include "platform/engine/input.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "platform/engine/errors.h"
#include "platform/engine/time.h"

namespace Engine {

namespace {

// Indexed by the numeric value of KeyCode, so the order must follow the enumerators exactly. The
// assertion below compares only the counts; two swapped names would still compile.
constexpr const char* kKeyNames[] = {
    "None",    "Backspace", "Tab",        "Return",    "Escape",     "Space",       "Delete",
    "UpArrow", "DownArrow", "RightArrow", "LeftArrow", "Alpha0",     "Alpha1",      "Alpha2",
    "Alpha3",  "Alpha4",    "Alpha5",     "Alpha6",    "Alpha7",     "Alpha8",      "Alpha9",
    "A",       "B",         "C",          "D",         "E",          "F",           "G",
    "H",       "I",         "J",          "K",         "L",          "M",           "N",
    "O",       "P",         "Q",          "R",         "S",          "T",           "U",
    "V",       "W",         "X",          "Y",         "Z",          "F1",          "F2",
    "F3",      "F4",        "F5",         "F6",        "F7",         "F8",          "F9",
    "F10",     "F11",       "F12",        "LeftShift", "RightShift", "LeftControl", "RightControl",
    "LeftAlt", "RightAlt",  "Mouse0",     "Mouse1",    "Mouse2",     "Menu",
};
static_assert(std::size(kKeyNames) == static_cast<std::size_t>(KeyCode::Count));

constexpr int kKeys = static_cast<int>(KeyCode::Count);

struct RawEvent {
    enum Kind { Down, Move, Up, Cancel } kind;
    int id;
    Vector2 position;
};

// A finger known to the input: its state of the current frame.
struct Finger {
    int id = 0;
    Vector2 position{0, 0};
    Vector2 previous{0, 0};
    // Recomputed each frame: Stationary at the start, then changed by the events applied.
    TouchPhase phase = TouchPhase::Began;
    // Turns false on Up or Cancel. The finger stays listed for the rest of that frame so its last
    // phase can be read, and BeginFrame drops it at the next one.
    bool active = true;
};

struct State {
    std::unique_ptr<InputDriver> driver;
    bool (*overUI)(Vector2) = nullptr;
    // Events since the last frame (kept allocated between frames).
    std::vector<RawEvent> events;
    // Events held back for the next frame (a finger that went down and up within one frame
    // shows Began first, then Ended).
    std::vector<RawEvent> carry;
    // keyHeld is live. The two Event arrays collect edges between frames, and BeginFrame copies
    // them into keyDown and keyUp, which then stay fixed until the next frame.
    std::array<bool, kKeys> keyHeld{}, keyDownEvent{}, keyUpEvent{}, keyDown{}, keyUp{};
    std::vector<Finger> fingers;
    std::vector<Touch> touches;
    Vector2 pointer{0, 0};
    Vector2 scrollPending{0, 0}, scroll{0, 0};
};

State& S() {
    static State state;
    return state;
}

Finger* FindFinger(int id) {
    for (auto& f : S().fingers)
        if (f.id == id) return &f;
    return nullptr;
}

// Excludes both ends of the enumeration, so a key that passes is a usable index into the key
// arrays and None never reads as pressed.
bool ValidKey(KeyCode key) {
    return key > KeyCode::None && key < KeyCode::Count;
}

}  // namespace

const char* KeyName(KeyCode key) {
    int i = static_cast<int>(key);
    return i >= 0 && i < kKeys ? kKeyNames[i] : "None";
}

// The match is exact, including case. The search starts at 1 because "None" gives the same result
// as an unknown name.
KeyCode KeyFromName(std::string_view name) {
    if (name == "Back") return KeyCode::Escape;
    for (int i = 1; i < kKeys; ++i)
        if (name == kKeyNames[i]) return static_cast<KeyCode>(i);
    return KeyCode::None;
}

int Input::touchCount() {
    return static_cast<int>(S().touches.size());
}

Touch Input::GetTouch(int index) {
    if (index < 0 || index >= touchCount())
        throw IndexError("touch index " + std::to_string(index) + " out of range");
    return S().touches[static_cast<std::size_t>(index)];
}

bool Input::GetKey(KeyCode key) {
    return ValidKey(key) && S().keyHeld[static_cast<int>(key)];
}
bool Input::GetKeyDown(KeyCode key) {
    return ValidKey(key) && S().keyDown[static_cast<int>(key)];
}
bool Input::GetKeyUp(KeyCode key) {
    return ValidKey(key) && S().keyUp[static_cast<int>(key)];
}

// Relies on Mouse0, Mouse1 and Mouse2 being consecutive enumerators: button 2 becomes Mouse0 + 2,
// which is Mouse2. Other numbers give None, for which the key queries answer false.
static KeyCode MouseKey(int button) {
    return button >= 0 && button <= 2
               ? static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button)
               : KeyCode::None;
}

bool Input::GetMouseButton(int button) {
    return GetKey(MouseKey(button));
}
bool Input::GetMouseButtonDown(int button) {
    return GetKeyDown(MouseKey(button));
}
bool Input::GetMouseButtonUp(int button) {
    return GetKeyUp(MouseKey(button));
}

Vector2 Input::mousePosition() {
    return S().pointer;
}

Vector2 Input::mouseScrollDelta() {
    return S().scroll;
}

bool Input::IsPointerOverUI() {
    auto& s = S();
    if (!s.overUI) return false;
    // A touch that ended this frame is still in the list, so the test also works while its release
    // is being handled.
    return s.overUI(s.touches.empty() ? s.pointer : s.touches.front().position);
}

void Input::SetPointerOverUITest(bool (*test)(Vector2)) {
    S().overUI = test;
}

void Input::SetDriver(std::unique_ptr<InputDriver> driver) {
    S().driver = std::move(driver);
}

InputDriver* Input::driver() {
    return S().driver.get();
}

// Only queues the event, as the other touch calls do; touchCount and GetTouch show it after the
// next BeginFrame.
void Input::SimulateTouchDown(int fingerId, Vector2 position) {
    S().events.push_back({RawEvent::Down, fingerId, position});
}
void Input::SimulateTouchMove(int fingerId, Vector2 position) {
    S().events.push_back({RawEvent::Move, fingerId, position});
}
void Input::SimulateTouchUp(int fingerId, Vector2 position) {
    S().events.push_back({RawEvent::Up, fingerId, position});
}
void Input::SimulateTouchCancel(int fingerId) {
    S().events.push_back({RawEvent::Cancel, fingerId, {0, 0}});
}

// A press and release between two frames sets both edges but leaves the key not held, so
// GetKeyDown and GetKeyUp are both true in the next frame while GetKey is false.
void Input::SimulateKey(KeyCode key, bool down) {
    if (!ValidKey(key)) return;
    auto& s = S();
    (down ? s.keyDownEvent : s.keyUpEvent)[static_cast<int>(key)] = true;
    if (down)
        s.keyHeld[static_cast<int>(key)] = true;
    else
        s.keyHeld[static_cast<int>(key)] = false;
}

void Input::SimulateMouseMove(Vector2 position) {
    S().pointer = position;
}

void Input::SimulateScroll(Vector2 delta) {
    // Adds up, so several wheel steps between frames arrive as one delta: 1 and then 2 give 3.
    S().scrollPending += delta;
}

void Input::Reset() {
    // The driver and the UI test belong to the setup of the run, so they survive. The driver must
    // be moved out first, since assigning a fresh State would destroy it.
    auto driver = std::move(S().driver);
    auto overUI = S().overUI;
    S() = State{};
    S().driver = std::move(driver);
    S().overUI = overUI;
}

void Input::BeginFrame() {
    auto& s = S();
    // Polling comes before the copies below, so what the driver reports now already counts for
    // this frame.
    if (s.driver) s.driver->Poll();
    // Keys: what went down or up since the last frame.
    s.keyDown = s.keyDownEvent;
    s.keyUp = s.keyUpEvent;
    s.keyDownEvent.fill(false);
    s.keyUpEvent.fill(false);
    s.scroll = s.scrollPending;
    s.scrollPending = {0, 0};

    // Fingers that ended last frame leave; the others start the frame stationary.
    std::erase_if(s.fingers, [](const Finger& f) { return !f.active; });
    // Fixing the previous position here makes the delta cover the whole frame: moves from 100 to
    // 110 and then 120 give 20, not 10.
    for (auto& f : s.fingers) {
        f.previous = f.position;
        f.phase = TouchPhase::Stationary;
    }
    s.carry.clear();
    for (const auto& e : s.events) {
        // Looked up again for every event, because adding a finger may reallocate the vector and
        // invalidate earlier pointers.
        Finger* f = FindFinger(e.id);
        bool deferred = false;
        // Once one event of a finger is held back, its later events must wait too, or they would
        // overtake it.
        for (const auto& c : s.carry)
            deferred = deferred || c.id == e.id;
        // A finger that began this frame cannot also end in it. With Down and Up both queued, this
        // frame shows Began, the Up is carried, and the next frame shows Ended. Moves still apply
        // at once.
        if (deferred || (f && f->phase == TouchPhase::Began && e.kind != RawEvent::Move &&
                         e.kind != RawEvent::Down)) {
            s.carry.push_back(e);
            continue;
        }
        switch (e.kind) {
            case RawEvent::Down:
                if (!f) {
                    s.fingers.push_back({e.id, e.position, e.position, TouchPhase::Began, true});
                } else {
                    f->position = e.position;
                }
                break;
            case RawEvent::Move:
                if (f && f->active) {
                    f->position = e.position;
                    // A new finger keeps Began even when it moves in the same frame; only its
                    // position and delta show the movement.
                    if (f->phase != TouchPhase::Began) f->phase = TouchPhase::Moved;
                }
                break;
            case RawEvent::Up:
            case RawEvent::Cancel:
                if (f && f->active) {
                    // A Cancel event carries no real position, so the finger keeps its last one.
                    if (e.kind == RawEvent::Up) f->position = e.position;
                    f->phase = e.kind == RawEvent::Up ? TouchPhase::Ended : TouchPhase::Canceled;
                    f->active = false;
                }
                break;
        }
    }
    // The held-back events become the start of the next queue, ahead of whatever is reported
    // later. Swapping and clearing keeps the storage of both vectors.
    s.events.swap(s.carry);
    s.carry.clear();
    s.touches.clear();
    for (const auto& f : s.fingers)
        s.touches.push_back({f.id, f.phase, f.position, f.position - f.previous});
    // The first touch overrides any simulated mouse position. When no touches remain, the pointer
    // stays where it was.
    if (!s.touches.empty()) s.pointer = s.touches.front().position;
}

std::unique_ptr<InputTimeline> InputTimeline::Parse(std::string_view text) {
    auto timeline = std::make_unique<InputTimeline>();
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count as well, so the number in an error matches the line in the
        // text.
        ++number;
        auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        auto fail = [&](const std::string& why) {
            throw FormatError("input timeline line " + std::to_string(number) + ": " + why);
        };
        // With exceptions turned off, malformed JSON yields a discarded value, which is then
        // reported as a FormatError with its line number.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) fail("not a JSON object");
        // The type is tested before the value is read, so a text or fractional frame reaches this
        // message instead of a JSON exception.
        if (!j.contains("frame") || !j["frame"].is_number_integer() ||
            j["frame"].get<long long>() < 1)
            fail("\"frame\" must be a whole number from 1 on");
        Event e;
        e.frame = j["frame"].get<long long>();
        auto number_of = [&](const char* key) {
            if (!j.contains(key) || !j[key].is_number())
                fail(std::string("\"") + key + "\" must be a number");
            return j[key].get<float>();
        };
        // The first of touch, key and scroll that is present decides the event; the others on the
        // same line are ignored.
        if (j.contains("touch")) {
            std::string kind = j["touch"].is_string() ? j["touch"].get<std::string>() : "";
            if (kind == "down")
                e.kind = Event::Down;
            else if (kind == "move")
                e.kind = Event::Move;
            else if (kind == "up")
                e.kind = Event::Up;
            else if (kind == "cancel")
                e.kind = Event::Cancel;
            else
                fail("\"touch\" must be down, move, up or cancel");
            // A missing or non-integer id means finger 0.
            e.id = j.contains("id") && j["id"].is_number_integer() ? j["id"].get<int>() : 0;
            if (e.kind != Event::Cancel) e.position = {number_of("x"), number_of("y")};
        } else if (j.contains("key")) {
            e.kind = Event::Key;
            e.key = j["key"].is_string() ? KeyFromName(j["key"].get<std::string>()) : KeyCode::None;
            if (e.key == KeyCode::None) fail("unknown key " + j["key"].dump());
            // Leaving out "down" means a press; a value that is not a boolean counts as a release.
            e.down = !j.contains("down") || (j["down"].is_boolean() && j["down"].get<bool>());
        } else if (j.contains("scroll")) {
            e.kind = Event::Scroll;
            e.position = {0, number_of("scroll")};
        } else {
            fail("no \"touch\", \"key\" or \"scroll\" event");
        }
        timeline->_events.push_back(e);
    }
    // The sort must be stable: events of the same frame keep their order in the text, so a down
    // written before its up is replayed first.
    std::stable_sort(timeline->_events.begin(), timeline->_events.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
    return timeline;
}

std::unique_ptr<InputTimeline> InputTimeline::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileNotFoundError("cannot read the input timeline " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

void InputTimeline::Poll() {
    const long long frame = Time::frameCount();
    // Using <= also delivers events of frames that were skipped: if the first poll sees frame 4,
    // events of frames 3 and 4 both go out. _next only advances, so none is sent twice.
    while (_next < _events.size() && _events[_next].frame <= frame) {
        const Event& e = _events[_next++];
        switch (e.kind) {
            case Event::Down:
                Input::SimulateTouchDown(e.id, e.position);
                // The pointer follows the finger, but no mouse button is pressed; a script sees a
                // button only through a key event such as Mouse0.
                Input::SimulateMouseMove(e.position);
                break;
            case Event::Move:
                Input::SimulateTouchMove(e.id, e.position);
                Input::SimulateMouseMove(e.position);
                break;
            case Event::Up:
                Input::SimulateTouchUp(e.id, e.position);
                break;
            case Event::Cancel:
                Input::SimulateTouchCancel(e.id);
                break;
            case Event::Key:
                Input::SimulateKey(e.key, e.down);
                break;
            case Event::Scroll:
                Input::SimulateScroll(e.position);
                break;
        }
    }
}

}  // namespace Engine
