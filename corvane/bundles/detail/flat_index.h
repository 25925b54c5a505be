#pragma once
// Internal: an open-addressing index from text keys to 32-bit slots. The keys themselves live
// elsewhere (the caller's item array); the index keeps each key's hash and asks the caller for
// the key when two hashes meet. Start-up fills tens of thousands of describe items, and this
// keeps every insertion to one probe sequence without a node allocation.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace Corvane::Core::detail {

class FlatIndex {
public:
    /// A 64-bit hash of `key`, eight bytes a step. Bundle names come from the game's own content,
    /// so speed matters here more than resistance to chosen collisions.
    static std::uint64_t Hash(std::string_view key) {
        constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = (key.size() + 1) * kMul;
        const char* p = key.data();
        std::size_t n = key.size();
        auto mix = [&](std::uint64_t w) {
            h = (h ^ w) * kMul;
            h ^= h >> 32;
        };
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        if (n >= 4) {  // 4 to 7 bytes left: two overlapping 4-byte reads
            std::uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            mix(static_cast<std::uint64_t>(hi) << 32 | lo);
        } else if (n > 0) {
            mix(static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
                static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
                static_cast<unsigned char>(p[n - 1]));
        }
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 32);
    }

    std::size_t size() const { return _count; }
    void Clear() {
        _slots.clear();
        _count = 0;
    }

    /// The value stored for `key`, or -1. `keyOf(value)` gives the key of a stored value.
    template <class KeyOf>
    std::int64_t Find(std::string_view key, std::uint64_t hash, const KeyOf& keyOf) const {
        if (_slots.empty()) return -1;
        std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = _slots[i];
            if (s.value == kEmpty) return -1;
            if (s.hash == static_cast<std::uint32_t>(hash) && keyOf(s.value) == key) return s.value;
        }
    }

    /// Stores `value` for `key` unless an equal key is stored already; returns that key's value,
    /// or -1 when `value` was stored.
    template <class KeyOf>
    std::int64_t Put(std::string_view key, std::uint64_t hash, std::uint32_t value,
                     const KeyOf& keyOf) {
        if ((_count + 1) * 2 > _slots.size()) Grow();
        std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = _slots[i];
            if (s.value == kEmpty) {
                s = {static_cast<std::uint32_t>(hash), value};
                ++_count;
                return -1;
            }
            if (s.hash == static_cast<std::uint32_t>(hash) && keyOf(s.value) == key) return s.value;
        }
    }

    /// Starts loading the slot where a probe for `hash` begins, so that a `Put` issued a little
    /// later does not wait for memory.
    void Prefetch(std::uint64_t hash) const {
        if (!_slots.empty()) __builtin_prefetch(&_slots[hash & (_slots.size() - 1)], 1);
    }

    /// Makes room for `n` keys without growing again.
    void Reserve(std::size_t n) {
        std::size_t want = 16;
        while (want < n * 2)
            want *= 2;
        if (want > _slots.size()) Rehash(want);
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    // Eight bytes a slot (the low half of the hash), so a table of ten thousand keys stays in
    // the second-level cache.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t value = kEmpty;
    };

    void Grow() { Rehash(_slots.empty() ? 16 : _slots.size() * 2); }
    void Rehash(std::size_t n) {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(n, Slot{});
        std::size_t mask = n - 1;
        for (const Slot& s : old) {
            if (s.value == kEmpty) continue;
            std::size_t i = s.hash & mask;
            while (_slots[i].value != kEmpty)
                i = (i + 1) & mask;
            _slots[i] = s;
        }
    }

    std::vector<Slot> _slots;
    std::size_t _count = 0;
};

}  // namespace Corvane::Core::detail
