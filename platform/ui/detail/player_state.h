#pragma once
// Per-player state of the toolkit: the running tweens and transitions and the player's root.
// It is created on first use for the running player and torn down when that player ends (its
// frame hook owns it), so every test's fresh player starts clean.

#include <memory>
#include <vector>

namespace UI {
class Root;
class Transition;
class Tweener;
}  // namespace UI

namespace UI::detail {

struct PlayerState {
    std::vector<std::shared_ptr<Tweener>> tweeners;
    std::vector<std::shared_ptr<Transition>> transitions;
    std::shared_ptr<Root> root;
};

/// The state of the running player (created on first use when `create`), or null without a
/// running player.
PlayerState* CurrentPlayerState(bool create = true);

}  // namespace UI::detail
