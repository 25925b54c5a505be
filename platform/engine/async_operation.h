#pragma once
// An asynchronous operation of the engine (scene load, bundle load, web request, ...). It
// completes on the main thread, in the completion phase of a frame; routines awaiting it go on
// in the completion phase of the frame it completed in (see player.h).

#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/routine.h"

namespace Engine {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    virtual ~AsyncOperation() = default;

    bool isDone() const { return _done; }
    /// Progress from 0 to 1 (1 once done).
    float progress() const { return _done ? 1.0f : _progress; }
    void SetProgress(float p) { _progress = p; }

    /// Runs `callback` once the operation is done (at once when it already is).
    void OnCompleted(std::function<void(AsyncOperation&)> callback);

    /// Marks the operation done on the main thread: runs the completion callbacks and queues the
    /// awaiting routines for the completion phase. A second call does nothing.
    void Complete();

private:
    friend struct WaitFor;
    bool _done = false;
    float _progress = 0;
    std::vector<std::function<void(AsyncOperation&)>> _callbacks;
    std::vector<std::shared_ptr<detail::RoutineState>> _waiters;
};

}  // namespace Engine
