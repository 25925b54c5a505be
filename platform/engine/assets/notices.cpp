/*
 * Keeps two lists of handlers, for atlas requests and for low memory, and calls them in order of
 * subscription. An atlas request goes straight to its handlers. The low-memory notice can be
 * raised directly, by a flag that other threads may set, or by a memory reading that reaches the
 * threshold; the last two are handled at the end of a frame. That frame check hangs on the running
 * player, so it is attached again when subscribing or setting a threshold finds a player without
 * one.
 */
#include "platform/engine/assets/notices.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/player_local.h"

namespace Engine {

namespace {

/// Handlers by id, in subscription order.
template <class H>
struct HandlerList {
    std::vector<std::pair<int, H>> items;
    int nextId = 1;

    int Add(H handler) {
        // Ids only count up, so an old id cannot remove a later handler.
        const int id = nextId++;
        items.emplace_back(id, std::move(handler));
        return id;
    }
    void Remove(int id) {
        std::erase_if(items, [id](const auto& item) { return item.first == id; });
    }
};

// Swallows and logs whatever the call throws, so the loop over the handlers goes on.
template <class F>
void Guarded(const char* what, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        Log::Error("[Engine] {0} handler failed: {1}", what, e.what());
    } catch (...) {
        Log::Error("[Engine] {0} handler failed", what);
    }
}

HandlerList<AtlasRequests::Handler>& AtlasHandlers() {
    static HandlerList<AtlasRequests::Handler> list;
    return list;
}

HandlerList<LowMemory::Handler>& MemoryHandlers() {
    static HandlerList<LowMemory::Handler> list;
    return list;
}

struct MemoryState {
    std::uint64_t threshold = 0;
    LowMemory::Probe probe;
    bool above = false;  // the last check found the use at or above the threshold
};

MemoryState& Memory() {
    static MemoryState state;
    return state;
}

// Set by `Request` from any thread and cleared at the frame end; several requests in between give
// one notice.
std::atomic<bool> g_requested{false};

void CheckAtFrameEnd() {
    // Reading and clearing in one step keeps a request made while the handlers run for the next
    // check.
    if (g_requested.exchange(false)) LowMemory::Raise();
    MemoryState& state = Memory();
    if (state.threshold == 0) {
        state.above = false;
        return;
    }
    const std::uint64_t use = state.probe ? state.probe() : LowMemory::ResidentBytes();
    // With a threshold of 100, readings of 90, 120, 130, 80 and 100 raise the notice at 120 and at
    // the final 100. A failed default reading is 0 and counts as below.
    if (use < state.threshold) {
        state.above = false;
    } else if (!state.above) {
        // Set before the handlers run, so that one calling `SetThreshold`, which clears it, has
        // the last word.
        state.above = true;
        LowMemory::Raise();
    }
}

/// The running player's memory check at each frame end; the next player gets one of its own.
struct FrameCheck {
    void Frame() { CheckAtFrameEnd(); }
};
using CurrentCheck = PlayerLocal<FrameCheck, FramePhase::FrameEnd>;

void EnsureFrameCheck() {
    if (!Player::Current() || CurrentCheck::Get(false)) return;
    // A new player starts afresh: use that is already over the threshold raises the notice again.
    Memory().above = false;
    CurrentCheck::Get(true);
}

}  // namespace

int AtlasRequests::Subscribe(Handler handler) {
    return AtlasHandlers().Add(std::move(handler));
}

void AtlasRequests::Unsubscribe(int id) {
    AtlasHandlers().Remove(id);
}

int AtlasRequests::Raise(const std::string& tag, const Deliver& deliver) {
    const auto handlers = AtlasHandlers().items;  // a snapshot: handlers may unsubscribe
    for (const auto& entry : handlers) {
        const auto& handler = entry.second;
        if (handler) Guarded("atlas request", [&] { handler(tag, deliver); });
    }
    // Counts the handlers in the snapshot, including empty ones and ones that threw; it does not
    // tell whether an atlas was delivered.
    return static_cast<int>(handlers.size());
}

int AtlasRequests::HandlerCount() {
    return static_cast<int>(AtlasHandlers().items.size());
}

int LowMemory::Subscribe(Handler handler) {
    EnsureFrameCheck();
    return MemoryHandlers().Add(std::move(handler));
}

void LowMemory::Unsubscribe(int id) {
    MemoryHandlers().Remove(id);
}

int LowMemory::HandlerCount() {
    return static_cast<int>(MemoryHandlers().items.size());
}

void LowMemory::Raise() {
    const auto handlers = MemoryHandlers().items;
    for (const auto& [id, handler] : handlers) {
        if (handler) Guarded("low-memory", handler);
    }
}

void LowMemory::Request() {
    g_requested = true;
}

void LowMemory::SetThreshold(std::uint64_t bytes) {
    Memory().threshold = bytes;
    // Forgets the last crossing, so use already at or over the new threshold raises the notice at
    // the next check.
    Memory().above = false;
    EnsureFrameCheck();
}

std::uint64_t LowMemory::Threshold() {
    return Memory().threshold;
}

void LowMemory::SetProbe(Probe probe) {
    Memory().probe = std::move(probe);
}

std::uint64_t LowMemory::ResidentBytes() {
    // The second field of statm is the resident set in pages.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int got = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    if (got != 2) return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    // For example, 2560 resident pages of 4096 bytes give 10485760.
    return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

}  // namespace Engine
