#pragma once
// State that belongs to the running player: made on first use, advanced by a hook of one frame
// phase, and gone with the player (the hook owns it), so each fresh player starts clean.

#include <memory>

#include "platform/engine/player.h"

namespace Engine {

/// The running player's `T`, whose `Frame()` runs in every `Phase` of that player.
template <class T, FramePhase Phase>
class PlayerLocal {
public:
    /// The running player's state (made when `create`), or null without a running player.
    static T* Get(bool create) {
        Player* player = Player::Current();
        if (!player) return nullptr;
        if (_holder && _player == player) return &_holder->state;
        if (!create) return nullptr;
        auto holder = std::make_shared<Holder>();
        player->AddHook(Phase, [holder] { holder->state.Frame(); });
        _holder = holder.get();
        _player = player;
        return &holder->state;
    }

private:
    struct Holder {
        T state;
        ~Holder() {
            if (_holder == this) {
                _holder = nullptr;
                _player = nullptr;
            }
        }
    };
    static inline Holder* _holder = nullptr;
    static inline Player* _player = nullptr;
};

}  // namespace Engine
