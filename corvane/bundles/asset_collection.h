#pragma once
// Packed collections: data files that hold many content bundles one after another, each with a
// scrambled describe file (the data file's path + ".des") that lists its bundles and where they
// start. `AssetCollection` reads the describe files of all data files at start-up, keeps one
// table from bundle name to the data file that holds it (a data file later in the list wins) and
// opens a packed bundle straight out of its data file.
//
// Describe file layout (L = file length, N = per-file key length):
//   byte 0          N, 1 to 255
//   bytes 1..N      the per-file key, byte i XOR FirstKey[i mod 4]
//   bytes N+1..L-1  UTF-8 JSON {"items":[{"key":..,"off":..,"len":..},...]}, byte j XOR key[j mod
//   N]
// A bundle starts at byte off + N of its data file.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bundles/detail/flat_index.h"
#include "corvane/foundation/map.h"
#include "platform/engine/assets/asset_bundle.h"

namespace Corvane::Core {

/// One packed bundle of a data file.
struct AssetDescribeItem {
    /// The bundle name (matched exactly, case-sensitive). Inside an `AssetDescribe` it points
    /// into the record's own storage (mostly its unscrambled item table) and stays valid as
    /// long as the record.
    std::string_view key;
    /// The bundle starts at byte `off` + N of the data file (N = per-file key length).
    std::int32_t off = 0;
    /// Length of the bundle in bytes; recorded, not used for loading.
    std::int32_t len = 0;
};

/// The describe record of one data file.
class AssetDescribe {
public:
    /// Path of the data file, exactly as passed to `Startup` (without ".des").
    std::string filename;
    /// The unscrambled per-file key (N bytes).
    std::vector<std::uint8_t> key;
    /// Position of the data file in the list given to `Startup` (0 first).
    std::int32_t priority = 0;

    /// The item stored under exactly `name`, or null.
    const AssetDescribeItem* Find(std::string_view name) const;
    /// Stores an item (its key copied into the record); a later item with the same key replaces
    /// the earlier one.
    void Add(AssetDescribeItem item);
    /// Makes room for about `items` items with `keyBytes` bytes of keys.
    void Reserve(std::size_t items, std::size_t keyBytes);
    /// The items, one per key, in the order their keys first appeared.
    const std::vector<AssetDescribeItem>& items() const { return _items; }
    std::size_t itemCount() const { return _items.size(); }

private:
    friend class AssetCollection;
    std::string_view StoreKey(std::string_view key);
    // Stores an item (a later one with the same key replaces the earlier), its key copied into
    // the record's storage.
    void Insert(AssetDescribeItem item, std::uint64_t hash);
    const AssetDescribeItem* Find(std::string_view name, std::uint64_t hash) const;
    // Indexes the items appended in table order (`hashes[i]` the hash of item i's key): a later
    // item with the key of an earlier one gives the earlier its numbers and is dropped.
    void IndexItems(const std::vector<std::uint64_t>& hashes);

    std::vector<AssetDescribeItem> _items;
    detail::FlatIndex _index;
    // The unscrambled item table, which most keys view into.
    std::vector<std::uint8_t> _table;
    // Other keys (escaped in the table, or added) live in blocks that are never reallocated,
    // so the items' views stay valid.
    std::vector<std::unique_ptr<char[]>> _keyBlocks;
    std::size_t _blockUsed = 0;
    std::size_t _blockSize = 0;
};

/// The packed collections of one start of the bundle loader.
class AssetCollection {
public:
    /// ".des": the suffix that turns a data-file path into its describe-file path.
    static constexpr const char* DesExt = ".des";

    /// The first key: the UTF-8 bytes of a 4-character ASCII text, by default
    /// `ContentSettings::kDefaultFirstKey`.
    static const std::vector<std::uint8_t>& FirstKey();
    /// Sets the first key (the project's "firstKey"). Fails with `Engine::ArgumentError` unless
    /// `key` is exactly 4 printable ASCII characters.
    static void SetFirstKey(const std::string& key);

    /// Data-file path (as passed to `Startup`) → its describe record.
    Collections::StringMap<std::shared_ptr<AssetDescribe>> files;

    /// Reads the describe files of `files` in list order, then runs `success` through
    /// `Chief::Invoke`. Everything happens inside the call; no data file is opened.
    void Startup(const std::vector<std::string>& files, const std::function<void()>& success);
    /// Whether `assetName` is a packed bundle (exact comparison).
    bool Contains(std::string_view assetName) const;
    /// The describe record of the data file that holds `assetName`, or null.
    const AssetDescribe* GetDescribe(std::string_view assetName) const;
    /// Number of packed bundle names.
    std::size_t Count() const;
    /// Opens a packed bundle from its data file at offset `off` + N. None when the name is not
    /// packed or the bundle cannot be read (logged).
    Engine::Ref<Engine::AssetBundle> Load(std::string_view assetName) const;

    /// Reads one describe file (`filename` + ".des", through `FileUtil::ReadAllBytes`) and
    /// registers its items under priority `priority`. A file that cannot be read or decoded is
    /// logged ("`filename` -> reason") and left out.
    void RequestDescribeFile(const std::string& filename, int priority);

    /// Decodes one describe file. None (with an error naming the file) when the file is empty,
    /// starts with 0 or is shorter than 1 + N. An item table that does not begin with "{" gives a
    /// record without items; malformed JSON is logged and keeps the items read before it.
    static std::shared_ptr<AssetDescribe> Parser(const std::string& filename,
                                                 std::vector<std::uint8_t> bytes);
    /// Copies `count` bytes from `index` and XORs the copy with `key` (repeating).
    static std::vector<std::uint8_t> ReadByteArray(const std::vector<std::uint8_t>& bytes,
                                                   const std::vector<std::uint8_t>& key, int index,
                                                   int count);
    /// XORs `count` bytes from `index` in place with `key` (key position counted from `index`)
    /// and returns them as UTF-8 text.
    static std::string ReadString(std::vector<std::uint8_t>& bytes,
                                  const std::vector<std::uint8_t>& key, int index, int count);

private:
    // The records read, by ascending priority. A name is answered by the last record that holds
    // it, so the records' own indexes serve every lookup and start-up builds no second one.
    std::vector<std::shared_ptr<AssetDescribe>> _ordered;
    mutable std::optional<std::size_t> _count;  // distinct names, counted on first need
};

}  // namespace Corvane::Core
