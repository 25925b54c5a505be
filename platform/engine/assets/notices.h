#pragma once
// Engine notices that the host answers: the request for a late-bound sprite atlas (content that
// names an atlas by its tag only) and the low-memory notice.
//
// Handlers run on the main thread in the order they subscribed. A handler that throws is logged
// and the others still run. Subscribing or unsubscribing while a notice is raised takes effect
// from the next notice.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine/object.h"

namespace Engine {

class SpriteAtlas;

/// Requests for sprite atlases by tag. Content code raises a request when it meets an atlas it
/// knows by tag only; a subscribed handler finds the atlas and hands it to the request's
/// callback (later, or at once).
class AtlasRequests {
public:
    /// Takes the requested atlas (none when it could not be found).
    using Deliver = std::function<void(Ref<SpriteAtlas>)>;
    /// Answers a request: the atlas tag and the callback that takes the atlas.
    using Handler = std::function<void(const std::string& tag, Deliver deliver)>;

    /// Adds a handler; returns an id for `Unsubscribe`.
    static int Subscribe(Handler handler);
    /// Removes the handler `id`; an unknown id is ignored.
    static void Unsubscribe(int id);
    /// Asks every handler for the atlas `tag`. Returns the number of handlers asked; with none
    /// subscribed, `deliver` is not called and the request goes unanswered.
    static int Raise(const std::string& tag, const Deliver& deliver);
    /// Number of subscribed handlers.
    static int HandlerCount();
};

/// The low-memory notice. It is raised on request (`Raise`, `Request`, for example from the
/// command line) and by the memory threshold: once per frame, at the end of the frame of the
/// running player, the memory in use is compared with `Threshold()`, and the notice is raised
/// when the use reaches it. It is raised once per crossing: the use has to fall below the
/// threshold again before it is raised again.
class LowMemory {
public:
    /// Runs when the notice is raised.
    using Handler = std::function<void()>;
    /// Measures the memory in use, in bytes.
    using Probe = std::function<std::uint64_t()>;

    /// Adds a handler; returns an id for `Unsubscribe`. Also starts the per-frame check on the
    /// running player.
    static int Subscribe(Handler handler);
    /// Removes the handler `id`; an unknown id is ignored.
    static void Unsubscribe(int id);
    /// Number of subscribed handlers.
    static int HandlerCount();

    /// Raises the notice now (main thread): every handler runs.
    static void Raise();
    /// Asks for the notice from any thread; it is raised at the end of the next frame of the
    /// running player.
    static void Request();

    /// Sets the memory use in bytes at which the notice is raised; 0 switches the check off
    /// (the default). Starts the per-frame check on the running player.
    static void SetThreshold(std::uint64_t bytes);
    /// The threshold in bytes; 0 when the check is off.
    static std::uint64_t Threshold();
    /// Replaces the measurement of the memory in use; empty puts back the default, the
    /// process's resident memory.
    static void SetProbe(Probe probe);
    /// The process's resident memory in bytes (0 where it cannot be read).
    static std::uint64_t ResidentBytes();
};

}  // namespace Engine
