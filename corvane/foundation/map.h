#pragma once
// The host's map collections: `Map<K,V>`, a thin wrapper with a small fixed vocabulary (`Put`,
// `Get`, `KeySet`, `PutAll`, ...) around `Dictionary<K,V>`, and its two closed forms `StringMap<V>`
// (text keys) and `IngeterMap<V>` (32-bit integer keys).
//
// Enumeration order is deterministic: insertion order as long as nothing was removed; after
// removals a newly inserted key takes the place a removed one left, the most recently freed place
// first. The dictionary keeps a dense array of entries with a list of freed places and hash
// buckets that chain into the array, which gives exactly this order.
//
// Walking a dictionary while it changes is detected, not undefined: every change (an insertion,
// a replaced value, a removal, a clear) bumps a version, and the next step of an enumerator, an
// iterator or a live view's iterator taken before the change throws
// `Engine::InvalidOperationError`. Walk `CopyKeys()` or `CopyValues()` to change the map while
// going through it.
//
// Keys that can be null (raw pointers, `std::shared_ptr`, `std::unique_ptr`, `std::optional`)
// are rejected with `Engine::ArgumentNullError`. Everything here is for one thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/errors.h"

namespace Corvane::Collections {

namespace detail {

/// Whether values of `T` can be null and therefore are not allowed as keys.
template <class T>
struct IsNullable : std::false_type {};
template <class T>
struct IsNullable<T*> : std::true_type {};
template <>
struct IsNullable<std::nullptr_t> : std::true_type {};
template <class T>
struct IsNullable<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsNullable<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsNullable<std::optional<T>> : std::true_type {};

/// Whether `key` is a null key.
template <class K>
bool IsNullKey(const K& key) noexcept {
    if constexpr (std::is_pointer_v<K> || std::is_null_pointer_v<K>) {
        return key == nullptr;
    } else if constexpr (IsNullable<K>::value) {
        return !key;
    } else {
        return false;
    }
}

inline constexpr const char* kModifiedMessage =
    "Collection was modified; enumeration operation may not execute.";
inline constexpr const char* kNotPositionedMessage =
    "Enumeration has either not started or has already finished.";

}  // namespace detail

/// A hash dictionary with a deterministic enumeration order and detection of changes during
/// enumeration (see the top of this header). References and iterators stay valid until the next
/// insertion or `Clear`; a removal leaves the other entries where they are.
template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class Dictionary {
public:
    /// A key-value pair, as enumerated.
    using value_type = std::pair<const K, V>;
    /// Counts are 32-bit signed, like the map's `Size()`.
    using size_type = std::int32_t;

    class Enumerator;

private:
    using PairType = std::pair<const K, V>;
    static constexpr bool kNothrowSwap =
        std::is_nothrow_swappable_v<Hash> && std::is_nothrow_swappable_v<KeyEqual>;

    struct Entry {
        std::size_t hash = 0;
        // Next entry of the same bucket, or next freed entry while this one is free; -1 ends.
        std::int32_t next = -1;
        std::optional<value_type> item;  // empty while the entry is free
    };

    enum class Projection { Pair, Key, Value };

    template <bool Const, Projection P>
    class Iter {
        using Dict = std::conditional_t<Const, const Dictionary, Dictionary>;
        using Item = std::conditional_t<Const, const PairType, PairType>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = std::conditional_t<P == Projection::Pair, PairType,
                                              std::conditional_t<P == Projection::Key, K, V>>;
        using reference =
            std::conditional_t<P == Projection::Pair, Item&,
                               std::conditional_t<P == Projection::Key, const K&,
                                                  std::conditional_t<Const, const V&, V&>>>;
        using pointer = std::remove_reference_t<reference>*;

        /// A singular iterator; only assignment and comparison are allowed.
        Iter() = default;

        /// A mutable iterator converts to a read-only one.
        operator Iter<true, P>() const requires(!Const) {
            return Iter<true, P>(_dict, _index, _version);
        }

        /// The current element. Throws `Engine::InvalidOperationError` after a change of the
        /// dictionary or at the end.
        reference operator*() const {
            Check();
            if (_index < 0 || static_cast<std::size_t>(_index) >= _dict->_entries.size()) {
                throw Engine::InvalidOperationError(detail::kNotPositionedMessage);
            }
            Item& item = *_dict->_entries[static_cast<std::size_t>(_index)].item;
            if constexpr (P == Projection::Pair) {
                return item;
            } else if constexpr (P == Projection::Key) {
                return item.first;
            } else {
                return item.second;
            }
        }
        pointer operator->() const { return std::addressof(**this); }

        /// Steps to the next element. Throws `Engine::InvalidOperationError` after a change of
        /// the dictionary.
        Iter& operator++() {
            Check();
            Advance();
            return *this;
        }
        /// Steps to the next element and returns the iterator as it was.
        Iter operator++(int) {
            Iter copy = *this;
            ++*this;
            return copy;
        }

        /// Whether both iterators stand at the same place of the same dictionary.
        friend bool operator==(const Iter& a, const Iter& b) noexcept {
            return a._dict == b._dict && a._index == b._index;
        }

    private:
        friend class Dictionary;
        friend class Enumerator;
        template <bool, Projection>
        friend class Iter;

        Iter(Dict* dict, std::int32_t index, std::uint64_t version) noexcept
            : _dict(dict), _index(index), _version(version) {}

        void Check() const {
            if (_dict == nullptr) {
                throw Engine::InvalidOperationError(detail::kNotPositionedMessage);
            }
            if (_dict->_version != _version) {
                throw Engine::InvalidOperationError(detail::kModifiedMessage);
            }
        }

        void Advance() noexcept {
            const auto end = static_cast<std::int32_t>(_dict->_entries.size());
            if (_index >= end) return;
            ++_index;
            while (_index < end && !_dict->_entries[static_cast<std::size_t>(_index)].item) {
                ++_index;
            }
        }

        Dict* _dict = nullptr;
        std::int32_t _index = 0;
        std::uint64_t _version = 0;
    };

public:
    /// Iterates the pairs in enumeration order; the values may be changed through it.
    using iterator = Iter<false, Projection::Pair>;
    /// Iterates the pairs in enumeration order, read-only.
    using const_iterator = Iter<true, Projection::Pair>;

    /// A live, read-only view of the keys: it reflects every later change of the dictionary.
    /// It refers to the dictionary, which must outlive it.
    class KeyCollection {
    public:
        /// Read-only iterator over the keys.
        using const_iterator = Iter<true, Projection::Key>;
        /// Same as `const_iterator`.
        using iterator = const_iterator;

        /// The number of keys now.
        size_type Size() const noexcept { return _dict->Count(); }
        /// Whether there are no keys now.
        bool IsEmpty() const noexcept { return _dict->Count() == 0; }
        /// Whether `key` is a key now.
        bool Contains(const K& key) const { return _dict->ContainsKey(key); }
        /// The first key in enumeration order.
        const_iterator begin() const { return _dict->template Begin<true, Projection::Key>(); }
        /// Past the last key.
        const_iterator end() const { return _dict->template End<true, Projection::Key>(); }

    private:
        friend class Dictionary;
        explicit KeyCollection(const Dictionary* dict) noexcept : _dict(dict) {}
        const Dictionary* _dict;
    };

    /// A live, read-only view of the values, in the order of the keys. It refers to the
    /// dictionary, which must outlive it.
    class ValueCollection {
    public:
        /// Read-only iterator over the values.
        using const_iterator = Iter<true, Projection::Value>;
        /// Same as `const_iterator`.
        using iterator = const_iterator;

        /// The number of values now.
        size_type Size() const noexcept { return _dict->Count(); }
        /// Whether there are no values now.
        bool IsEmpty() const noexcept { return _dict->Count() == 0; }
        /// Whether some entry's value equals `value` now (a linear search).
        bool Contains(const V& value) const { return _dict->ContainsValue(value); }
        /// The value of the first key in enumeration order.
        const_iterator begin() const { return _dict->template Begin<true, Projection::Value>(); }
        /// Past the last value.
        const_iterator end() const { return _dict->template End<true, Projection::Value>(); }

    private:
        friend class Dictionary;
        explicit ValueCollection(const Dictionary* dict) noexcept : _dict(dict) {}
        const Dictionary* _dict;
    };

    /// An explicit enumerator of the pairs: `MoveNext()` steps and tells whether there is a
    /// current pair, `Current()` reads it. Both throw `Engine::InvalidOperationError` once the
    /// dictionary was changed after the enumerator was taken. It refers to the dictionary,
    /// which must outlive it.
    class Enumerator {
    public:
        /// Steps to the next pair; false once all pairs were visited.
        bool MoveNext() {
            _position.Check();
            _position.Advance();
            return static_cast<std::size_t>(_position._index) < _position._dict->_entries.size();
        }
        /// The current pair. Throws `Engine::InvalidOperationError` before the first `MoveNext`
        /// and after the last one.
        const value_type& Current() const { return *_position; }

    private:
        friend class Dictionary;
        explicit Enumerator(const_iterator start) noexcept : _position(start) {}
        const_iterator _position;
    };

    /// An empty dictionary.
    Dictionary() = default;

    /// A copy with the same entries in the same enumeration order (freed places included).
    Dictionary(const Dictionary& other)
        : _buckets(other._buckets),
          _entries(other._entries),
          _freeList(other._freeList),
          _freeCount(other._freeCount),
          _hash(other._hash),
          _equal(other._equal) {}

    /// Takes over the entries of `other`, which is left empty.
    Dictionary(Dictionary&& other) noexcept(kNothrowSwap)
        : _hash(other._hash), _equal(other._equal) {
        SwapContents(other);
        other.Clear();
    }

    /// Replaces the entries by a copy of `other`'s; counts as a change.
    Dictionary& operator=(const Dictionary& other) {
        if (this != &other) {
            Dictionary copy(other);
            SwapContents(copy);
            ++_version;
        }
        return *this;
    }

    /// Takes over the entries of `other`, which is left empty; counts as a change of both.
    Dictionary& operator=(Dictionary&& other) noexcept(kNothrowSwap) {
        if (this != &other) {
            SwapContents(other);
            ++_version;
            other.Clear();
        }
        return *this;
    }

    /// The number of entries.
    size_type Count() const noexcept {
        return static_cast<size_type>(_entries.size()) - _freeCount;
    }

    /// Whether `key` has an entry. Throws `Engine::ArgumentNullError` for a null key.
    bool ContainsKey(const K& key) const { return FindIndex(key) >= 0; }

    /// Whether some entry's value equals `value` (`operator==`, a linear search).
    bool ContainsValue(const V& value) const {
        for (const Entry& entry : _entries) {
            if (entry.item && entry.item->second == value) return true;
        }
        return false;
    }

    /// The value stored under `key`, or null when there is none. Throws
    /// `Engine::ArgumentNullError` for a null key.
    V* Find(const K& key) {
        std::int32_t index = FindIndex(key);
        return index < 0 ? nullptr : &_entries[static_cast<std::size_t>(index)].item->second;
    }
    /// As above, read-only.
    const V* Find(const K& key) const { return const_cast<Dictionary*>(this)->Find(key); }

    /// Stores `value` under `key`. An existing entry gets the new value and keeps its place in
    /// the enumeration order. Either way the dictionary counts as changed. Throws
    /// `Engine::ArgumentNullError` for a null key.
    void Set(K key, V value) { Insert(std::move(key), std::move(value), true); }

    /// Adds a new entry. Throws `Engine::ArgumentError` when `key` already has one and
    /// `Engine::ArgumentNullError` for a null key.
    void Add(K key, V value) { Insert(std::move(key), std::move(value), false); }

    /// Removes the entry of `key`; false when there was none. Throws
    /// `Engine::ArgumentNullError` for a null key.
    bool Remove(const K& key) {
        RequireKey(key);
        if (_buckets.empty()) return false;
        const std::size_t hash = _hash(key);
        std::int32_t& bucket = _buckets[BucketOf(hash)];
        std::int32_t previous = -1;
        for (std::int32_t index = bucket - 1; index >= 0;
             previous = index, index = EntryAt(index).next) {
            Entry& entry = EntryAt(index);
            if (entry.hash != hash || !_equal(entry.item->first, key)) continue;
            if (previous < 0) {
                bucket = entry.next + 1;
            } else {
                EntryAt(previous).next = entry.next;
            }
            entry.item.reset();
            entry.next = _freeList;
            _freeList = index;
            ++_freeCount;
            ++_version;
            return true;
        }
        return false;
    }

    /// Removes every entry; the enumeration order starts over.
    void Clear() noexcept {
        _entries.clear();
        std::fill(_buckets.begin(), _buckets.end(), 0);
        _freeList = -1;
        _freeCount = 0;
        ++_version;
    }

    /// A live view of the keys.
    KeyCollection Keys() const noexcept { return KeyCollection(this); }
    /// A live view of the values.
    ValueCollection Values() const noexcept { return ValueCollection(this); }
    /// An enumerator of the pairs, positioned before the first one.
    Enumerator GetEnumerator() const noexcept {
        return Enumerator(const_iterator(this, -1, _version));
    }

    /// The first pair in enumeration order; values may be changed through the iterator.
    iterator begin() { return Begin<false, Projection::Pair>(); }
    /// Past the last pair.
    iterator end() { return End<false, Projection::Pair>(); }
    /// The first pair in enumeration order, read-only.
    const_iterator begin() const { return Begin<true, Projection::Pair>(); }
    /// Past the last pair, read-only.
    const_iterator end() const { return End<true, Projection::Pair>(); }

private:
    template <bool Const, Projection P>
    Iter<Const, P> Begin() const {
        using Dict = std::conditional_t<Const, const Dictionary, Dictionary>;
        Iter<Const, P> it(const_cast<Dict*>(this), -1, _version);
        it.Advance();
        return it;
    }

    template <bool Const, Projection P>
    Iter<Const, P> End() const {
        using Dict = std::conditional_t<Const, const Dictionary, Dictionary>;
        return Iter<Const, P>(const_cast<Dict*>(this), static_cast<std::int32_t>(_entries.size()),
                              _version);
    }

    Entry& EntryAt(std::int32_t index) noexcept {
        return _entries[static_cast<std::size_t>(index)];
    }

    static void RequireKey(const K& key) {
        if (detail::IsNullKey(key)) throw Engine::ArgumentNullError("key");
    }

    // Spreads the hash over all bits before masking, since std::hash of integers is the
    // identity.
    std::size_t BucketOf(std::size_t hash) const noexcept {
        std::uint64_t h = hash;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return static_cast<std::size_t>(h) & (_buckets.size() - 1);
    }

    std::int32_t FindIndex(const K& key) const {
        RequireKey(key);
        if (_buckets.empty()) return -1;
        const std::size_t hash = _hash(key);
        for (std::int32_t index = _buckets[BucketOf(hash)] - 1; index >= 0;) {
            const Entry& entry = _entries[static_cast<std::size_t>(index)];
            if (entry.hash == hash && _equal(entry.item->first, key)) return index;
            index = entry.next;
        }
        return -1;
    }

    void Insert(K&& key, V&& value, bool replace) {
        RequireKey(key);
        if (_buckets.empty()) _buckets.assign(8, 0);
        const std::size_t hash = _hash(key);
        for (std::int32_t index = _buckets[BucketOf(hash)] - 1; index >= 0;) {
            Entry& entry = _entries[static_cast<std::size_t>(index)];
            if (entry.hash == hash && _equal(entry.item->first, key)) {
                if (!replace) {
                    throw Engine::ArgumentError(
                        "An item with the same key has already been added.");
                }
                entry.item->second = std::move(value);
                ++_version;
                return;
            }
            index = entry.next;
        }

        std::int32_t index;
        if (_freeCount > 0) {
            // Reuse the most recently freed place.
            index = _freeList;
            Entry& entry = _entries[static_cast<std::size_t>(index)];
            entry.item.emplace(std::move(key), std::move(value));
            _freeList = entry.next;
            --_freeCount;
        } else {
            if (_entries.size() >=
                static_cast<std::size_t>(std::numeric_limits<size_type>::max())) {
                throw Engine::InvalidOperationError("The dictionary is full.");
            }
            if (_entries.size() >= _buckets.size()) Rehash(_buckets.size() * 2);
            _entries.emplace_back();
            try {
                _entries.back().item.emplace(std::move(key), std::move(value));
            } catch (...) {
                _entries.pop_back();
                throw;
            }
            index = static_cast<std::int32_t>(_entries.size() - 1);
        }
        Entry& entry = _entries[static_cast<std::size_t>(index)];
        std::int32_t& bucket = _buckets[BucketOf(hash)];
        entry.hash = hash;
        entry.next = bucket - 1;
        bucket = index + 1;
        ++_version;
    }

    void Rehash(std::size_t bucketCount) {
        std::vector<std::int32_t> buckets(bucketCount, 0);
        _buckets.swap(buckets);
        for (std::size_t i = 0; i < _entries.size(); ++i) {
            Entry& entry = _entries[i];
            if (!entry.item) continue;
            std::int32_t& bucket = _buckets[BucketOf(entry.hash)];
            entry.next = bucket - 1;
            bucket = static_cast<std::int32_t>(i) + 1;
        }
    }

    void SwapContents(Dictionary& other) noexcept(kNothrowSwap) {
        using std::swap;
        _buckets.swap(other._buckets);
        _entries.swap(other._entries);
        swap(_freeList, other._freeList);
        swap(_freeCount, other._freeCount);
        swap(_hash, other._hash);
        swap(_equal, other._equal);
    }

    std::vector<std::int32_t> _buckets;  // index + 1 of each chain's first entry, 0 for none
    std::vector<Entry> _entries;
    std::int32_t _freeList = -1;
    std::int32_t _freeCount = 0;
    std::uint64_t _version = 0;
    [[no_unique_address]] Hash _hash;
    [[no_unique_address]] KeyEqual _equal;
};

/// The framework's map: a fixed vocabulary over one `Dictionary` that it owns and never
/// replaces. A missing key reads as the value type's default. Walking the map, its `KeySet()`
/// or its `Values()` while it changes throws `Engine::InvalidOperationError` on the next step.
/// `StringMap` and `IngeterMap` add no state, but `Map` has no virtual destructor: do not delete
/// them through a `Map` pointer.
template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class Map {
public:
    /// The wrapped dictionary type.
    using DictionaryType = Dictionary<K, V, Hash, KeyEqual>;
    /// A key-value pair, as enumerated.
    using value_type = typename DictionaryType::value_type;
    /// Live view of the keys.
    using KeyCollection = typename DictionaryType::KeyCollection;
    /// Live view of the values.
    using ValueCollection = typename DictionaryType::ValueCollection;
    /// Explicit enumerator of the pairs.
    using Enumerator = typename DictionaryType::Enumerator;
    /// Iterator over the pairs; values may be changed through it.
    using iterator = typename DictionaryType::iterator;
    /// Read-only iterator over the pairs.
    using const_iterator = typename DictionaryType::const_iterator;

    /// An empty map.
    Map() = default;

    /// Removes all entries.
    void Clear() noexcept { _data.Clear(); }

    /// Whether `key` has an entry. Throws `Engine::ArgumentNullError` for a null key.
    bool ContainsKey(const K& key) const { return _data.ContainsKey(key); }

    /// Whether some entry's value equals `value` (a linear search).
    bool ContainsValue(const V& value) const { return _data.ContainsValue(value); }

    /// The value stored under `key`, or `V{}` when there is none; a miss inserts nothing.
    /// Throws `Engine::ArgumentNullError` for a null key.
    V Get(const K& key) const {
        const V* value = _data.Find(key);
        return value != nullptr ? *value : V{};
    }

    /// Whether the map has no entries.
    bool IsEmpty() const noexcept { return _data.Count() == 0; }

    /// A live view of the keys (it reflects later changes).
    KeyCollection KeySet() const noexcept { return _data.Keys(); }

    /// Stores `value` under `key`, replacing the value of an existing entry (which keeps its
    /// place in the enumeration order). Throws `Engine::ArgumentNullError` for a null key.
    void Put(K key, V value) { _data.Set(std::move(key), std::move(value)); }

    /// `Put` of every pair of `m`, in `m`'s order; `m` is not changed. Throws
    /// `Engine::NullReferenceError` for a null `m` before anything is copied. A map put into
    /// itself counts as changed while it is walked and throws `Engine::InvalidOperationError`
    /// (after the first pair, when it has any).
    void PutAll(const Map* m) {
        if (m == nullptr) {
            throw Engine::NullReferenceError(
                "Object reference not set to an instance of an object.");
        }
        PutAll(*m);
    }
    /// As above, for a map that is known to be present.
    void PutAll(const Map& m) {
        Enumerator pairs = m.GetEnumerator();
        while (pairs.MoveNext()) {
            const value_type& pair = pairs.Current();
            Put(pair.first, pair.second);
        }
    }

    /// Removes the entry of `key`; a missing key is ignored. Throws
    /// `Engine::ArgumentNullError` for a null key.
    void Remove(const K& key) { _data.Remove(key); }

    /// The number of entries.
    std::int32_t Size() const noexcept { return _data.Count(); }

    /// A live view of the values (it reflects later changes).
    ValueCollection Values() const noexcept { return _data.Values(); }

    /// The wrapped dictionary itself; changes through it are changes of the map.
    DictionaryType& Data() noexcept { return _data; }
    /// As above, read-only.
    const DictionaryType& Data() const noexcept { return _data; }

    /// A snapshot of the keys in enumeration order.
    std::vector<K> CopyKeys() const {
        std::vector<K> keys;
        keys.reserve(static_cast<std::size_t>(_data.Count()));
        for (const K& key : _data.Keys())
            keys.push_back(key);
        return keys;
    }

    /// A snapshot of the values in enumeration order.
    std::vector<V> CopyValues() const {
        std::vector<V> values;
        values.reserve(static_cast<std::size_t>(_data.Count()));
        for (const V& value : _data.Values())
            values.push_back(value);
        return values;
    }

    /// The dictionary's own enumerator of the pairs.
    Enumerator GetEnumerator() const noexcept { return _data.GetEnumerator(); }

    /// The first pair in enumeration order; values may be changed through the iterator.
    iterator begin() { return _data.begin(); }
    /// Past the last pair.
    iterator end() { return _data.end(); }
    /// The first pair in enumeration order, read-only.
    const_iterator begin() const { return _data.begin(); }
    /// Past the last pair, read-only.
    const_iterator end() const { return _data.end(); }

private:
    DictionaryType _data;
};

/// A map with text keys, compared exactly and case-sensitively. A null C string key is
/// rejected with `Engine::ArgumentNullError` instead of being turned into a string.
template <class V>
class StringMap final : public Map<std::string, V> {
    using Base = Map<std::string, V>;

public:
    /// An empty map.
    StringMap() = default;

    using Base::ContainsKey;
    using Base::Get;
    using Base::Put;
    using Base::Remove;

    /// `ContainsKey` of a C string.
    bool ContainsKey(const char* key) const { return Base::ContainsKey(Text(key)); }
    /// `Get` of a C string.
    V Get(const char* key) const { return Base::Get(Text(key)); }
    /// `Put` under a C string.
    void Put(const char* key, V value) { Base::Put(Text(key), std::move(value)); }
    /// `Remove` of a C string.
    void Remove(const char* key) { Base::Remove(Text(key)); }

private:
    static std::string Text(const char* key) {
        if (key == nullptr) throw Engine::ArgumentNullError("key");
        return std::string(key);
    }
};

/// A map with 32-bit integer keys. The name is spelt `IngeterMap` on purpose: the scripts use it.
template <class V>
class IngeterMap final : public Map<std::int32_t, V> {
public:
    /// An empty map.
    IngeterMap() = default;
};

}  // namespace Corvane::Collections
