/*
 * Exercises the map containers with GoogleTest: lookups, enumeration order, change detection
 * during walks, views, copies and key rules. Two behaviours run through most tests. Entries sit in
 * places that are enumerated front to back, a freed place being filled before a new one is
 * appended, so expected key orders follow from the history of puts and removes. Iterators, views
 * and enumerators notice when the map changes under them and fail at their next use, so those
 * tests must start the walk before making the change.
 */
#include "corvane/foundation/map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/errors.h"

namespace {

using Corvane::Collections::IngeterMap;
using Corvane::Collections::Map;
using Corvane::Collections::StringMap;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MapTest, FreshMapIsEmptyEverywhere) {
    StringMap<int> map;
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.Size(), 0);
    EXPECT_TRUE(map.KeySet().IsEmpty());
    EXPECT_EQ(map.Values().Size(), 0);
    EXPECT_THAT(map.CopyKeys(), IsEmpty());
    EXPECT_THAT(map.CopyValues(), IsEmpty());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_FALSE(map.GetEnumerator().MoveNext());
}

// Get on a missing key yields the value type's default, 0, false, an empty string or a null
// pointer. Unlike operator[] of std::map it adds no entry, which the size and ContainsKey checks
// confirm.
TEST(MapTest, MissReadsAsDefaultAndInsertsNothing) {
    StringMap<int> numbers;
    StringMap<bool> flags;
    StringMap<std::string> texts;
    IngeterMap<std::shared_ptr<int>> objects;
    numbers.Put("one", 1);
    EXPECT_EQ(numbers.Get("two"), 0);
    EXPECT_EQ(flags.Get("x"), false);
    EXPECT_EQ(texts.Get("x"), "");
    EXPECT_EQ(objects.Get(7), nullptr);
    EXPECT_EQ(numbers.Size(), 1);
    EXPECT_FALSE(numbers.ContainsKey("two"));
    EXPECT_TRUE(objects.IsEmpty());
}

TEST(MapTest, PutReplacesValueInPlace) {
    StringMap<int> map;
    map.Put("a", 1);
    map.Put("b", 2);
    // Replacing a value keeps the key's place, so "a" still comes before "b". The old value 1 must
    // be gone from ContainsValue as well.
    map.Put("a", 3);
    EXPECT_EQ(map.Size(), 2);
    EXPECT_EQ(map.Get("a"), 3);
    EXPECT_THAT(map.CopyKeys(), ElementsAre("a", "b"));
    EXPECT_THAT(map.CopyValues(), ElementsAre(3, 2));
    EXPECT_TRUE(map.ContainsValue(2));
    EXPECT_FALSE(map.ContainsValue(1));
}

TEST(MapTest, KeysAreCaseSensitive) {
    StringMap<int> map;
    map.Put("Key", 1);
    EXPECT_FALSE(map.ContainsKey("key"));
    map.Put("key", 2);
    EXPECT_EQ(map.Size(), 2);
}

TEST(MapTest, RemoveMissingKeyChangesNothing) {
    IngeterMap<int> map;
    map.Put(1, 10);
    // Must be taken before the Remove, or the test would not show that a running walk survives a
    // removal that finds nothing.
    auto it = map.begin();
    map.Remove(2);
    EXPECT_EQ(map.Size(), 1);
    EXPECT_EQ((*it).second, 10);  // not counted as a change: the walk goes on
    EXPECT_NO_THROW(++it);
}

TEST(MapTest, FreedPlacesAreReusedMostRecentFirst) {
    IngeterMap<int> map;
    for (int k : {1, 2, 3, 4})
        map.Put(k, k * 10);
    // Leaves 1, _, 3, _ with the place of 4 on top of the freed ones. Swapping these two removals
    // would swap where 5 and 6 land.
    map.Remove(2);
    map.Remove(4);
    map.Put(5, 50);  // takes the place of 4, freed last
    EXPECT_THAT(map.CopyKeys(), ElementsAre(1, 3, 5));
    map.Put(6, 60);  // takes the place of 2
    map.Put(7, 70);  // no freed place left: appended
    EXPECT_THAT(map.CopyKeys(), ElementsAre(1, 6, 3, 5, 7));
    EXPECT_THAT(map.CopyValues(), ElementsAre(10, 60, 30, 50, 70));

    // Clear has to forget the old places too. If it left the five of them as a freed stack, 9
    // would go into the last and 8 into the one before it, and the keys would read 8, 9.
    map.Clear();
    map.Put(9, 90);
    map.Put(8, 80);
    EXPECT_THAT(map.CopyKeys(), ElementsAre(9, 8));
}

// Enumeration order against a plain model of the rule (dense places, most recently freed place
// reused first) over many random operations, through growth of the table.
TEST(MapTest, OrderFollowsModelThroughManyOperations) {
    IngeterMap<int> map;
    // The model: one slot per place, empty while that place is freed. `freed` is a stack of the
    // indexes of those empty slots, with the latest at the back.
    std::vector<std::optional<int>> places;
    std::vector<std::size_t> freed;
    // The fixed seed makes a failure repeatable, and the step number in the message then leads to
    // the same state.
    std::mt19937 random(12345);
    for (int step = 0; step < 5000; ++step) {
        // Keys are multiples of 1024 so they collide in the low bits of a plain hash.
        int key = static_cast<int>(random() % 300) * 1024 - 100 * 1024;
        // Searching for an engaged optional means freed slots never match. The iterator is used
        // only before the model's vector can grow, since push_back may invalidate it.
        auto found = std::find(places.begin(), places.end(), std::optional<int>(key));
        if (random() % 3 == 0) {
            map.Remove(key);
            if (found != places.end()) {
                found->reset();
                freed.push_back(static_cast<std::size_t>(found - places.begin()));
            }
        } else {
            map.Put(key, step);
            // A key already present only gets a new value, so the model's places stay as they are.
            if (found == places.end()) {
                if (freed.empty()) {
                    places.push_back(key);
                } else {
                    places[freed.back()] = key;
                    freed.pop_back();
                }
            }
        }
        // Comparing every 250 steps keeps the test quick. Step 4999 is named because 4999 % 250 is
        // 249, so the final state would otherwise go unchecked.
        if (step % 250 == 0 || step == 4999) {
            std::vector<int> expected;
            for (const auto& place : places) {
                if (place) expected.push_back(*place);
            }
            ASSERT_EQ(map.CopyKeys(), expected) << "after step " << step;
            for (int k : expected)
                ASSERT_TRUE(map.ContainsKey(k));
        }
    }
}

TEST(MapTest, PutAllTakesOtherValuesForSharedKeys) {
    StringMap<int> target;
    target.Put("a", 1);
    target.Put("b", 2);
    StringMap<int> other;
    other.Put("b", 20);
    other.Put("c", 30);
    // "b" keeps its second place and takes 20, while "c" is appended.
    target.PutAll(&other);
    EXPECT_THAT(target.CopyKeys(), ElementsAre("a", "b", "c"));
    EXPECT_THAT(target.CopyValues(), ElementsAre(1, 20, 30));
    EXPECT_THAT(other.CopyKeys(), ElementsAre("b", "c"));
    EXPECT_THAT(other.CopyValues(), ElementsAre(20, 30));
}

TEST(MapTest, PutAllOfNullFailsBeforeCopying) {
    StringMap<int> target;
    target.Put("a", 1);
    EXPECT_THROW(target.PutAll(nullptr), Engine::NullReferenceError);
    EXPECT_THAT(target.CopyKeys(), ElementsAre("a"));
}

TEST(MapTest, PutAllIntoItselfFailsAsChangeDuringWalk) {
    IngeterMap<int> map;
    EXPECT_NO_THROW(map.PutAll(map));  // nothing to walk
    map.Put(1, 10);
    // Copying the first pair puts an existing key, which counts as a change, so the walk over the
    // same map fails on its next step. The pair was written back with its own value, which is why
    // the contents checked below are intact.
    EXPECT_THROW(map.PutAll(&map), Engine::InvalidOperationError);
    map.Put(2, 20);
    EXPECT_THROW(map.PutAll(map), Engine::InvalidOperationError);
    EXPECT_THAT(map.CopyValues(), ElementsAre(10, 20));
}

// Every kind of change, seen from every kind of walk, fails the walk's next step.
TEST(MapTest, ChangeDuringWalkFailsNextStep) {
    using Change = std::function<void(StringMap<int>&)>;
    // Each entry must really alter a map holding a, b and c. Replacing the value of "a" counts
    // although no entry comes or goes, and the Data() case goes past Put, so detection cannot rest
    // on Put alone.
    const std::pair<const char*, Change> changes[] = {
        {"put new key", [](StringMap<int>& m) { m.Put("z", 26); }},
        {"put existing key", [](StringMap<int>& m) { m.Put("a", 100); }},
        {"remove", [](StringMap<int>& m) { m.Remove("b"); }},
        {"clear", [](StringMap<int>& m) { m.Clear(); }},
        {"put all",
         [](StringMap<int>& m) {
             StringMap<int> other;
             other.Put("a", 5);
             m.PutAll(other);
         }},
        {"through Data()", [](StringMap<int>& m) { m.Data().Set("y", 25); }},
    };
    for (const auto& item : changes) {
        const char* what = item.first;
        const auto& change = item.second;  // captured below: no structured binding
        // Every walk below gets its own map, because the change has already altered the one used
        // before it.
        auto fresh = [] {
            StringMap<int> m;
            m.Put("a", 1);
            m.Put("b", 2);
            m.Put("c", 3);
            return m;
        };
        {
            StringMap<int> m = fresh();
            auto it = m.begin();
            change(m);
            EXPECT_THROW(++it, Engine::InvalidOperationError) << what << ", iterator";
        }
        {
            StringMap<int> m = fresh();
            auto keys = m.KeySet();
            auto it = keys.begin();
            change(m);
            EXPECT_THROW(++it, Engine::InvalidOperationError) << what << ", key view";
        }
        {
            StringMap<int> m = fresh();
            auto values = m.Values();
            auto it = values.begin();
            change(m);
            // Reading through the iterator is checked here instead of advancing it: a stale
            // iterator must refuse both.
            EXPECT_THROW(*it, Engine::InvalidOperationError) << what << ", value view";
        }
        {
            StringMap<int> m = fresh();
            auto pairs = m.GetEnumerator();
            // Steps onto the first pair, so that the change falls in the middle of the walk.
            ASSERT_TRUE(pairs.MoveNext());
            change(m);
            EXPECT_THROW(pairs.MoveNext(), Engine::InvalidOperationError) << what << ", enumerator";
        }
        {
            StringMap<int> m = fresh();
            int visited = 0;
            auto walk = [&] {
                for (const auto& pair : m) {
                    (void)pair;
                    // Changes the map once, in the first pass. The loop's own increment then
                    // throws, so the body never runs a second time and `visited` stays 1.
                    if (++visited == 1) change(m);
                }
            };
            EXPECT_THROW(walk(), Engine::InvalidOperationError) << what << ", range-for";
            EXPECT_EQ(visited, 1) << what;
        }
    }
}

TEST(MapTest, ChangeOnLastStepStillFails) {
    IngeterMap<int> map;
    map.Put(1, 1);
    auto pairs = map.GetEnumerator();
    ASSERT_TRUE(pairs.MoveNext());
    // The only pair has been visited, so MoveNext would otherwise return false. The change must be
    // looked for before the end is.
    map.Put(1, 2);
    EXPECT_THROW(pairs.MoveNext(), Engine::InvalidOperationError);
}

TEST(MapTest, EnumeratorRefusesCurrentOutsideThePairs) {
    IngeterMap<int> map;
    map.Put(1, 10);
    auto pairs = map.GetEnumerator();
    EXPECT_THROW(pairs.Current(), Engine::InvalidOperationError);
    ASSERT_TRUE(pairs.MoveNext());
    EXPECT_EQ(pairs.Current().first, 1);
    EXPECT_EQ(pairs.Current().second, 10);
    EXPECT_FALSE(pairs.MoveNext());
    // Moving on past the end keeps returning false; it neither throws nor starts again.
    EXPECT_FALSE(pairs.MoveNext());
    EXPECT_THROW(pairs.Current(), Engine::InvalidOperationError);
}

TEST(MapTest, ViewsAreLiveAndCopiesAreSnapshots) {
    StringMap<int> map;
    map.Put("a", 1);
    auto keys = map.KeySet();
    auto values = map.Values();
    std::vector<std::string> copied = map.CopyKeys();

    map.Put("b", 2);
    EXPECT_EQ(keys.Size(), 2);
    EXPECT_TRUE(keys.Contains("b"));
    EXPECT_THAT(std::vector<int>(values.begin(), values.end()), ElementsAre(1, 2));

    map.Clear();
    EXPECT_TRUE(keys.IsEmpty());
    // The view outlives the Clear, but its iterators are made afresh here, so they are valid and
    // equal.
    EXPECT_EQ(keys.begin(), keys.end());
    EXPECT_THAT(copied, ElementsAre("a"));
}

TEST(MapTest, WalkingCopyAllowsChanges) {
    IngeterMap<int> map;
    for (int k = 0; k < 6; ++k)
        map.Put(k, k);
    // The range-for keeps the copied keys alive for the whole loop, so Remove alters the map and
    // not the sequence being walked.
    for (int k : map.CopyKeys()) {
        if (k % 2 == 0) map.Remove(k);
    }
    EXPECT_THAT(map.CopyKeys(), ElementsAre(1, 3, 5));
}

TEST(MapTest, DataIsTheMapsOwnDictionary) {
    StringMap<int> map;
    map.Data().Set("a", 1);
    EXPECT_EQ(map.Get("a"), 1);
    map.Put("b", 2);
    EXPECT_EQ(map.Data().Count(), 2);
    // Add refuses a key that exists, where Set would overwrite it, and the stored 1 survives the
    // failed call.
    EXPECT_THROW(map.Data().Add("a", 9), Engine::ArgumentError);
    EXPECT_EQ(map.Get("a"), 1);
}

TEST(MapTest, ValuesCanBeChangedThroughIteration) {
    IngeterMap<int> map;
    map.Put(1, 1);
    map.Put(2, 2);
    // The binding refers to the stored value. Writing through it is not counted as a change, so
    // the loop runs on to the second pair.
    for (auto& [key, value] : map)
        value *= 10;
    EXPECT_THAT(map.CopyValues(), ElementsAre(10, 20));
}

TEST(MapTest, RemoveAndClearReleaseValues) {
    IngeterMap<std::shared_ptr<int>> map;
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    std::weak_ptr<int> firstWatch = first, secondWatch = second;
    // Moved in so that the map is the sole owner; a local pointer left holding the value would
    // keep the watch from expiring.
    map.Put(1, std::move(first));
    map.Put(2, std::move(second));
    // The value has to be released at once, not when a later Put reuses the freed place.
    map.Remove(1);
    EXPECT_TRUE(firstWatch.expired());
    map.Clear();
    EXPECT_TRUE(secondWatch.expired());
}

TEST(MapTest, CopiedMapKeepsOrderAndIsIndependent) {
    IngeterMap<int> map;
    for (int k : {5, 6, 7})
        map.Put(k, k);
    map.Remove(5);
    map.Put(8, 8);  // in 5's place
    IngeterMap<int> copy = map;
    copy.Put(9, 9);
    EXPECT_THAT(copy.CopyKeys(), ElementsAre(8, 6, 7, 9));
    EXPECT_THAT(map.CopyKeys(), ElementsAre(8, 6, 7));

    auto it = map.begin();
    map = copy;  // assignment is a change of the target
    EXPECT_THROW(++it, Engine::InvalidOperationError);
    EXPECT_THAT(map.CopyKeys(), ElementsAre(8, 6, 7, 9));
}

// Runs the null checks against a map that already holds one good entry, then confirms that the
// refused Put and Remove left it untouched.
template <class K>
void ExpectNullKeyRejected(const K& nullKey, const K& key) {
    Map<K, int> map;
    map.Put(key, 1);
    EXPECT_THROW(map.ContainsKey(nullKey), Engine::ArgumentNullError);
    EXPECT_THROW(map.Get(nullKey), Engine::ArgumentNullError);
    EXPECT_THROW(map.Put(nullKey, 2), Engine::ArgumentNullError);
    EXPECT_THROW(map.Remove(nullKey), Engine::ArgumentNullError);
    EXPECT_EQ(map.Size(), 1);
    EXPECT_EQ(map.Get(key), 1);
}

TEST(MapTest, NullKeysAreRejected) {
    int object = 0;
    // The key type is spelled out because it cannot be deduced from nullptr or nullopt together
    // with a real key.
    ExpectNullKeyRejected<int*>(nullptr, &object);
    ExpectNullKeyRejected<std::shared_ptr<int>>(nullptr, std::make_shared<int>(1));
    ExpectNullKeyRejected<std::optional<int>>(std::nullopt, 0);

    StringMap<int> texts;
    // A null C string must be caught before a std::string is built from it, as that construction
    // is undefined behaviour.
    const char* none = nullptr;
    EXPECT_THROW(texts.Put(none, 1), Engine::ArgumentNullError);
    EXPECT_THROW(texts.Get(none), Engine::ArgumentNullError);
    EXPECT_THROW(texts.ContainsKey(none), Engine::ArgumentNullError);
    EXPECT_THROW(texts.Remove(none), Engine::ArgumentNullError);
    EXPECT_TRUE(texts.IsEmpty());
}

// shared_ptr keys compare by address, so two strings with equal text make two entries.
TEST(MapTest, ObjectKeysCompareByIdentity) {
    auto a = std::make_shared<std::string>("same");
    auto b = std::make_shared<std::string>("same");
    Map<std::shared_ptr<std::string>, int> map;
    map.Put(a, 1);
    map.Put(b, 2);
    EXPECT_EQ(map.Size(), 2);
    EXPECT_EQ(map.Get(a), 1);
}

TEST(MapTest, NestedMapsAsValues) {
    StringMap<IngeterMap<std::string>> outer;
    IngeterMap<std::string> inner;
    inner.Put(-1, "minus one");
    outer.Put("inner", inner);
    EXPECT_EQ(outer.Get("inner").Get(-1), "minus one");
    // A miss gives a default-made inner map, which is empty and can be used straight away.
    EXPECT_TRUE(outer.Get("missing").IsEmpty());
}

}  // namespace
