#pragma once
// The loader cache: loaded assets remembered by the request path they were loaded under, so that
// a second request is answered without loading, and released by age and policy when the loader
// facade asks. Ages run on the game clock (`Engine::Time::time()`).
//
// The cache holds references only: an asset whose entry is released stays alive for as long as
// something else refers to it. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "corvane/foundation/map.h"
#include "platform/engine/object.h"

namespace Corvane {

/// Release policy of a cache entry.
enum class LoaderCacheType : std::int32_t {
    /// Released once it has not been read or written for the release age.
    autoRelease = 0,
    /// Never released by age; only `Clear` removes it.
    forever = 1,
    /// Released like `autoRelease`, but only after it has been read at least once.
    once = 2,
};

/// What an entry holds: nothing (a failed load is cached too), an engine object, a text or a
/// byte array.
using LoaderCacheData = std::variant<std::monostate, Engine::Ref<Engine::Object>, std::string,
                                     std::vector<std::uint8_t>>;

/// One cache entry.
struct LoaderCache {
    /// The key: the request path the asset was loaded under.
    std::string name;
    /// The cached value; may be empty.
    LoaderCacheData data;
    /// Release policy.
    LoaderCacheType type = LoaderCacheType::autoRelease;
    /// Number of reads since the entry was created.
    std::int32_t hitCount = 0;
    /// Game-clock time of the entry's last write or read, in seconds.
    double time = 0;

    /// Whether the entry holds nothing: no value, or an engine object that is gone or destroyed.
    bool IsEmpty() const;
};

/// The cache of the loader facade: entries by name, and the engine objects written to it.
class LoaderCacheManager {
public:
    /// What `Read<T>` returns: a reference for engine object types, otherwise an optional value.
    template <class T>
    using ReadResult =
        std::conditional_t<std::is_base_of_v<Engine::Object, T>, Engine::Ref<T>, std::optional<T>>;

    /// Adds or refreshes the entry `name`. When the entry holds the same value already (the same
    /// object, an equal text or byte array, or nothing on both sides, where a destroyed object
    /// counts as nothing), only its `type` and `time` change and its `hitCount` stays. Otherwise
    /// a new entry (`hitCount` 0) replaces any entry of that name, and a live engine object is
    /// appended to `GetAll()`; the replaced entry's object stays in that list.
    void Write(const std::string& name, LoaderCacheData data, LoaderCacheType type);
    /// Writes an empty entry (`data` none).
    void Write(const std::string& name, std::nullptr_t, LoaderCacheType type) {
        Write(name, LoaderCacheData{}, type);
    }

    /// Looks up `name`, counting the read and refreshing the entry's time. Returns the value when
    /// the entry holds a live `T` (an engine object of that type, or that plain type), otherwise
    /// nothing; a miss creates no entry, an entry of another type still counts the read.
    template <class T>
    ReadResult<T> Read(const std::string& name) {
        LoaderCache* entry = Touch(name);
        if (!entry) return {};
        if constexpr (std::is_base_of_v<Engine::Object, T>) {
            if (auto* object = std::get_if<Engine::Ref<Engine::Object>>(&entry->data);
                object && *object) {
                return Engine::RefCast<T>(*object);
            }
            return {};
        } else {
            if (auto* value = std::get_if<T>(&entry->data)) return *value;
            return std::nullopt;
        }
    }

    /// The live engine objects as they were written, in write order (the list itself).
    const std::vector<Engine::Ref<Engine::Object>>& GetAll() const { return _cacheObjects; }
    /// Removes every entry and empties `GetAll()`; returns how many entries there were.
    std::int32_t Clear();
    /// Releases the entries of policy `autoRelease`, and of policy `once` that were read at least
    /// once, whose last write or read lies `cacheTime` seconds or more in the past; removes the
    /// first occurrence of each released entry's object from `GetAll()`. Returns how many entries
    /// were released.
    std::int32_t AutoRelease(float cacheTime);

    /// The entry `name` without counting a read, or null.
    const LoaderCache* Find(const std::string& name) const { return _caches.Find(name); }
    /// The entries by name, in the dictionary's enumeration order.
    const Collections::Dictionary<std::string, LoaderCache>& caches() const { return _caches; }
    /// Number of entries.
    std::int32_t Count() const { return _caches.Count(); }

private:
    /// The entry `name` with its read counted and its time refreshed, or null.
    LoaderCache* Touch(const std::string& name);

    Collections::Dictionary<std::string, LoaderCache> _caches;
    std::vector<Engine::Ref<Engine::Object>> _cacheObjects;
    std::vector<LoaderCache*> _temps;  // the entries AutoRelease releases; reused between calls
};

}  // namespace Corvane
