// The per-player state of the toolkit and the frame hook that advances tweens and transitions.

#include "platform/ui/detail/player_state.h"

#include <algorithm>

#include "platform/engine/player.h"
#include "platform/engine/player_local.h"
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

/// The running player's toolkit state, advanced by its Tween hook and gone with the player.
struct Binding {
    PlayerState state;
    void Frame() { Tick(state); }
    ~Binding();
};
using Current = Engine::PlayerLocal<Binding, Engine::FramePhase::Tween>;

Binding::~Binding() {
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
    Binding* binding = Current::Get(create);
    return binding ? &binding->state : nullptr;
}

}  // namespace detail
}  // namespace UI
