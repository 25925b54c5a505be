#pragma once
// Internal: the parsed header and table of an open bundle and the byte source its payloads are
// read from.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/assets/bundle_format.h"

namespace Engine::detail {

/// Where a bundle's bytes come from. `Read` is safe from any thread.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Total size of the source in bytes.
    virtual std::uint64_t size() const = 0;
    /// Reads exactly `n` bytes at `pos` into `out`; false when they are not all there.
    virtual bool Read(std::uint64_t pos, std::size_t n, std::uint8_t* out) const = 0;
    /// The file the bytes come from; null for bytes in memory.
    virtual std::shared_ptr<const std::string> path() const { return nullptr; }
};

/// A file opened once and shared by every bundle read from it (a data file holds many).
std::shared_ptr<ByteSource> OpenFileSource(const std::string& path, std::string& error);
/// Bytes in memory.
std::shared_ptr<ByteSource> MemorySource(std::vector<std::uint8_t> bytes);

struct TableEntry {
    /// Points into the bundle state's table bytes.
    std::string_view path;
    AssetType type;
    std::uint8_t flags;
    std::uint64_t offset;  // from the bundle start
    std::uint64_t size;
};

/// The open bundle: its header and table bytes kept in one block, which the name and the entry
/// paths point into.
struct BundleState {
    std::unique_ptr<char[]> table;
    std::string_view name;
    /// The file the bundle lies in (null for memory), kept apart from `source`, which `Unload`
    /// drops.
    std::shared_ptr<const std::string> file;
    std::shared_ptr<ByteSource> source;
    std::uint64_t base = 0;
    std::uint64_t totalLength = 0;
    std::vector<TableEntry> entries;
    /// (hash of the lower-case path, entry index), sorted: paths are found in any letter case
    /// without a lower-case copy of each.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byPathHash;

    /// Where the bundle lies, for log lines: "path", "path@offset" or "memory".
    std::string Label() const;
    /// Index of the entry at `path` in any ASCII letter case.
    std::optional<std::size_t> Find(std::string_view path) const;
    /// Builds `byPathHash`; false when two paths differ only in letter case (`clash` is then
    /// the later one's index).
    bool IndexPaths(std::size_t& clash);
    /// Reads an entry's payload; none when the read fails.
    std::optional<std::vector<std::uint8_t>> ReadPayload(std::size_t index) const;
};

/// Reads the payload of `entry` of a bundle that starts at `base` of `source`.
std::optional<std::vector<std::uint8_t>> ReadEntry(const ByteSource& source, std::uint64_t base,
                                                   const TableEntry& entry);

/// Reads and checks header and table at `base` of `source`. On failure returns null and sets
/// `error`.
std::shared_ptr<BundleState> OpenBundle(std::shared_ptr<ByteSource> source, std::uint64_t base,
                                        std::string& error);

/// A hash of `s` in lower case (equal for paths that differ only in letter case).
std::uint64_t HashIgnoringCase(std::string_view s);

}  // namespace Engine::detail
