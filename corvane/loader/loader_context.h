#pragma once
// The handle of one asynchronous load of the loader facade. The facade returns it at once; the
// caller attaches `completed` right after the call and also tests `status`, because a load that
// was refused or could be finished inside the call is already complete by then. The facade fills
// in `result` and `status` and runs `completed` at most once; a context released by its owner
// (status -1) is never completed.

#include <functional>
#include <memory>
#include <string>

#include "platform/engine/object.h"

namespace Corvane {

class LoaderContext : public Engine::Object {
    struct Key {};

public:
    /// The completion callback; it receives the context it was attached to.
    using Callback = std::function<void(std::shared_ptr<LoaderContext>)>;

    /// Waiting for the load.
    static constexpr int kPending = 0;
    /// Done; `result` is usable.
    static constexpr int kDone = 1;
    /// Done, nothing found; `result` is empty.
    static constexpr int kNotFound = 404;
    /// Refused: no loader component exists.
    static constexpr int kRefused = 500;
    /// Released by its owner; it is never completed.
    static constexpr int kReleased = -1;

    /// A pending context for `uri`. Contexts live in a `std::shared_ptr`, which the completion
    /// callback receives.
    static std::shared_ptr<LoaderContext> Create(std::string uri = {});
    /// Used by `Create` only (the key type is private).
    explicit LoaderContext(Key, std::string uri)
        : Engine::Object("LoaderContext"), uri(std::move(uri)) {}

    /// What was requested: the asset path, or the scene bundle name for scene loads.
    std::string uri;
    /// 0 pending, 1 done, 404 done and nothing found, 500 refused, -1 released.
    int status = kPending;
    /// The loaded asset (for a scene load the scene's bundle, for a UI package request the
    /// engine's white texture); may be empty.
    Engine::Ref<Engine::Object> result;
    /// The completion callback attached by the caller; may be empty.
    Callback completed;

    /// Runs `completed`, if present, with this context through `Chief::Invoke` (an error it
    /// raises is logged) and leaves `completed` empty. The callback is taken out before it
    /// runs, so it runs at most once even when it reaches this context again.
    void DoCompleted();
    /// Finishes a pending context: when `status` is still 0, sets it to `finalStatus` and runs
    /// `DoCompleted`; returns whether it did. A released or already finished context is left as
    /// it is.
    bool Finish(int finalStatus);
    /// Releases the context for its owner: clears `completed` and sets `status` to -1, so that a
    /// pending completion is dropped.
    void Release();

    /// Text form for logs: the uri and the status.
    std::string ToString() const override;
};

/// A shared loader context, as the facade returns it.
using LoaderContextPtr = std::shared_ptr<LoaderContext>;

}  // namespace Corvane
