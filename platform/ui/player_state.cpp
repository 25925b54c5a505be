// The per-player state of the toolkit and the frame hook that advances tweens and transitions.

#include "platform/ui/detail/player_state.h"

#include <algorithm>

#include "platform/engine/player.h"
#include "platform/engine/time.h"
#include "platform/ui/root.h"
#include "platform/ui/transition.h"
#include "platform/ui/tweener.h"

namespace UI {

struct TweenAccess {
    static void Advance(Tweener& t, float dt) { t.Advance(dt); }
    static void Drop(Tweener& t) { t.Finish(false); }
};

struct TransitionAccess {
    static void Advance(Transition& t, float dt) { t.Advance(dt); }
    static void Drop(Transition& t) { t._playing = false; }
};

namespace detail {
namespace {

/// Owned by the player's Tween hook: when the player ends, its hooks go and this with them.
struct Binding {
    PlayerState state;
    ~Binding();
};

PlayerState* g_current = nullptr;
Engine::Player* g_player = nullptr;

void Tick(PlayerState& state) {
    float dt = Engine::Time::deltaTime();
    auto tweeners = state.tweeners;
    for (auto& t : tweeners) {
        if (!t->IsDestroyed()) TweenAccess::Advance(*t, dt);
    }
    std::erase_if(state.tweeners, [](const auto& t) { return t->IsDestroyed(); });
    auto transitions = state.transitions;
    for (auto& t : transitions) {
        if (t->playing()) TransitionAccess::Advance(*t, dt);
    }
    std::erase_if(state.transitions, [](const auto& t) { return !t->playing(); });
}

Binding::~Binding() {
    if (g_current == &state) {
        g_current = nullptr;
        g_player = nullptr;
    }
    // The player is gone: end everything silently.
    for (auto& t : state.tweeners)
        TweenAccess::Drop(*t);
    for (auto& t : state.transitions)
        TransitionAccess::Drop(*t);
    state.tweeners.clear();
    state.transitions.clear();
    if (auto root = std::move(state.root)) root->Dispose();
}

}  // namespace

PlayerState* CurrentPlayerState(bool create) {
    Engine::Player* player = Engine::Player::Current();
    if (!player) return nullptr;
    if (g_current && g_player == player) return g_current;
    if (!create) return nullptr;
    auto binding = std::make_shared<Binding>();
    PlayerState* state = &binding->state;
    player->AddHook(Engine::FramePhase::Tween, [binding] { Tick(binding->state); });
    g_current = state;
    g_player = player;
    return state;
}

}  // namespace detail
}  // namespace UI
