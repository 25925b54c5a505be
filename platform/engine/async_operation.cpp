/*
 * Completes an operation once, running its callbacks and then handing the awaiting routines to the
 * current player.
 */
#include "platform/engine/async_operation.h"

#include "platform/engine/log.h"
#include "platform/engine/player.h"

namespace Engine {

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
    if (!callback) return;
    if (_done) {
        callback(*this);
    } else {
        _callbacks.push_back(std::move(callback));
    }
}

void AsyncOperation::Complete() {
    if (_done) return;
    // Set before the callbacks run, so a nested Complete returns and a callback added meanwhile
    // runs at once.
    _done = true;
    _progress = 1;
    // A callback may drop the last outside reference; this one keeps the members valid until the
    // end.
    auto keepAlive = weak_from_this().lock();
    auto callbacks = std::move(_callbacks);
    _callbacks.clear();
    for (auto& cb : callbacks) {
        try {
            cb(*this);
        } catch (const std::exception& e) {
            Log::Error("[Engine] completion callback failed: {0}", e.what());
        }
    }
    auto waiters = std::move(_waiters);
    _waiters.clear();
    if (Player* p = Player::Current()) {
        for (auto& w : waiters)
            p->ResumeAfterCompletion(std::move(w));
    }
}

}  // namespace Engine
