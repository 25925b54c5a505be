#include "corvane/loader/loader_cache.h"

#include <algorithm>
#include <utility>

#include "platform/engine/time.h"

namespace Corvane {

namespace {

// Game time is a sum of float frame durations; the tolerance lets "8 seconds later" hold after
// 480 frames of 1/60 s, as the engine's own timed waits do.
constexpr double kTimeEpsilon = 1e-6;

const Engine::Ref<Engine::Object>* ObjectOf(const LoaderCacheData& data) {
    return std::get_if<Engine::Ref<Engine::Object>>(&data);
}

// Whether two values count as the same for a refresh: the same live object, equal plain values,
// or nothing on both sides (a destroyed object counts as nothing).
bool SameValue(const LoaderCache& entry, const LoaderCacheData& data) {
    const bool emptyEntry = entry.IsEmpty();
    const auto* object = ObjectOf(data);
    const bool emptyData = std::holds_alternative<std::monostate>(data) || (object && !*object);
    if (emptyEntry || emptyData) return emptyEntry && emptyData;
    if (const auto* held = ObjectOf(entry.data)) return object && *held == *object;
    return entry.data == data;
}

}  // namespace

bool LoaderCache::IsEmpty() const {
    if (std::holds_alternative<std::monostate>(data)) return true;
    const auto* object = ObjectOf(data);
    return object && !*object;
}

void LoaderCacheManager::Write(const std::string& name, LoaderCacheData data,
                               LoaderCacheType type) {
    const double now = Engine::Time::time();
    if (LoaderCache* entry = _caches.Find(name); entry && SameValue(*entry, data)) {
        entry->type = type;
        entry->time = now;
        return;
    }
    if (const auto* object = ObjectOf(data); object && *object) _cacheObjects.push_back(*object);
    _caches.Set(name, LoaderCache{name, std::move(data), type, 0, now});
}

LoaderCache* LoaderCacheManager::Touch(const std::string& name) {
    LoaderCache* entry = _caches.Find(name);
    if (!entry) return nullptr;
    entry->hitCount += 1;
    entry->time = Engine::Time::time();
    return entry;
}

std::int32_t LoaderCacheManager::Clear() {
    const std::int32_t count = _caches.Count();
    _caches.Clear();
    _cacheObjects.clear();
    _temps.clear();
    return count;
}

std::int32_t LoaderCacheManager::AutoRelease(float cacheTime) {
    // The entries due for release, in enumeration order. Nothing changes the cache between this
    // walk and the removals below, so deciding here is the same as deciding entry by entry.
    const double now = Engine::Time::time();
    _temps.clear();
    for (auto& [name, entry] : _caches) {
        const bool candidate = entry.type == LoaderCacheType::autoRelease ||
                               (entry.type == LoaderCacheType::once && entry.hitCount >= 1);
        if (candidate && now - entry.time + kTimeEpsilon >= cacheTime) _temps.push_back(&entry);
    }

    // Objects to take out of the list, one occurrence per released entry. The list is compacted
    // once at the end: dropping the first k occurrences of an object in one pass gives the same
    // list as k removals of the first occurrence, without the quadratic cost.
    std::vector<const Engine::Object*> drop;
    // A removal leaves the other entries where they are, so the snapshot's pointers stay valid.
    for (LoaderCache* entry : _temps) {
        // Every object reference goes, destroyed or not, so that the list does not keep the
        // memory of destroyed objects until the next Clear.
        if (const auto* object = ObjectOf(entry->data); object && !object->IsNull())
            drop.push_back(object->get());
        const std::string name = std::move(entry->name);
        _caches.Remove(name);
    }
    const auto released = static_cast<std::int32_t>(_temps.size());
    _temps.clear();

    if (!drop.empty()) {
        // Each object with the number of its occurrences still to take out, sorted for lookup.
        std::sort(drop.begin(), drop.end());
        std::vector<std::pair<const Engine::Object*, int>> pending;
        for (const Engine::Object* object : drop) {
            if (pending.empty() || pending.back().first != object) pending.emplace_back(object, 0);
            ++pending.back().second;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < _cacheObjects.size(); ++i) {
            const Engine::Object* object = _cacheObjects[i].get();
            auto it = std::lower_bound(
                pending.begin(), pending.end(), object,
                [](const auto& p, const Engine::Object* o) { return p.first < o; });
            if (it != pending.end() && it->first == object && it->second > 0) {
                --it->second;
                continue;
            }
            if (kept != i) _cacheObjects[kept] = std::move(_cacheObjects[i]);
            ++kept;
        }
        _cacheObjects.resize(kept);
    }
    return released;
}

}  // namespace Corvane
