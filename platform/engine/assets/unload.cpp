/*
 * Keeps two process-wide lists of callbacks, one for sweepers and one for collectors, and runs
 * them on request. Each pass walks a copy of its list, so callbacks may add or remove entries
 * meanwhile. A full collection ends by running the sweepers too, and that copy is taken only after
 * the collectors finish.
 */
#include "platform/engine/assets/unload.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <utility>
#include <vector>

#include "platform/engine/log.h"
#include "platform/engine/trace.h"

namespace Engine {

namespace {

template <class F>
struct Registry {
    std::vector<std::pair<int, F>> items;
    // Ids count up and are not reused on removal, so a stale id cannot remove a later entry. Each
    // registry counts separately: both hand out 1 first.
    int nextId = 1;
};

// Built on first call, so registering from another file's static initialiser works.
Registry<UnusedAssets::Sweeper>& Sweepers() {
    static Registry<UnusedAssets::Sweeper> r;
    return r;
}

Registry<GarbageCollection::Collector>& Collectors() {
    static Registry<GarbageCollection::Collector> r;
    return r;
}

int g_collections = 0;

template <class F>
void Guarded(const char* what, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        Log::Error("[Engine] {0} failed: {1}", what, e.what());
    } catch (...) {
        Log::Error("[Engine] {0} failed", what);
    }
}

}  // namespace

int UnusedAssets::AddSweeper(Sweeper sweeper) {
    auto& r = Sweepers();
    const int id = r.nextId++;
    r.items.emplace_back(id, std::move(sweeper));
    return id;
}

void UnusedAssets::RemoveSweeper(int id) {
    std::erase_if(Sweepers().items, [id](const auto& item) { return item.first == id; });
}

int UnusedAssets::Unload() {
    const auto sweepers = Sweepers().items;  // a snapshot: a sweeper may remove itself
    int dropped = 0;
    for (const auto& entry : sweepers) {
        const auto& sweep = entry.second;
        // A sweeper that throws adds nothing to the total: results 3, throw, 2 give 5.
        if (sweep) Guarded("unused-asset sweeper", [&] { dropped += sweep(); });
    }
    return dropped;
}

int UnusedAssets::SweeperCount() {
    return static_cast<int>(Sweepers().items.size());
}

int GarbageCollection::AddCollector(Collector collector) {
    auto& r = Collectors();
    const int id = r.nextId++;
    r.items.emplace_back(id, std::move(collector));
    return id;
}

void GarbageCollection::RemoveCollector(int id) {
    std::erase_if(Collectors().items, [id](const auto& item) { return item.first == id; });
}

void GarbageCollection::Collect() {
    Trace::Scope scope("gc", "garbage collection");
    const auto collectors = Collectors().items;
    for (const auto& [id, collect] : collectors) {
        if (collect) Guarded("collector", collect);
    }
    UnusedAssets::Unload();
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    // Counted last, so a collector reading the count still sees the previous value.
    ++g_collections;
}

int GarbageCollection::CollectionCount() {
    return g_collections;
}

}  // namespace Engine
