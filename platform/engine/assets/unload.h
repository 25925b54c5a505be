#pragma once
// Freeing what nothing uses any more.
//
// `UnusedAssets::Unload` frees the assets that nothing references: assets loaded from bundles
// that only the bundle's own bookkeeping still holds. Holders of such bookkeeping (the open
// bundles) register a sweeper that drops those assets and tells how many it dropped; a later
// load of the same asset reads it again.
//
// `GarbageCollection::Collect` is a full collection: the registered collectors run first (the
// script domain registers its interpreter's full collection, which may drop the last
// references to engine objects), then the unused assets are unloaded, then freed heap memory is
// handed back to the system.
//
// Main thread only. A sweeper or collector that throws is logged and the others still run.

#include <functional>

namespace Engine {

/// Unloading of assets that nothing references.
class UnusedAssets {
public:
    /// Drops the unreferenced assets of one kind of holder; returns how many it dropped.
    using Sweeper = std::function<int()>;

    /// Adds a sweeper; returns an id for `RemoveSweeper`.
    static int AddSweeper(Sweeper sweeper);
    /// Removes the sweeper `id`; an unknown id is ignored.
    static void RemoveSweeper(int id);
    /// Runs every sweeper, in the order they were added; returns how many assets were dropped.
    static int Unload();
    /// Number of registered sweepers.
    static int SweeperCount();
};

/// The full collection.
class GarbageCollection {
public:
    /// Frees whatever one collector is in charge of.
    using Collector = std::function<void()>;

    /// Adds a collector; returns an id for `RemoveCollector`.
    static int AddCollector(Collector collector);
    /// Removes the collector `id`; an unknown id is ignored.
    static void RemoveCollector(int id);
    /// Runs every collector in the order they were added, then `UnusedAssets::Unload`, then
    /// returns freed heap memory to the system.
    static void Collect();
    /// Number of full collections run so far in this process.
    static int CollectionCount();
};

}  // namespace Engine
