/*
 * Checks a cache that maps names to objects or plain values and also keeps a list of the objects
 * written to it. The tests write and read entries, move the clock by stepping the player, then
 * look at an entry's policy, hit count and time, or at the list. Reads and writes refresh the
 * time, from which `AutoRelease` works out an entry's age. The list does not mirror the entries:
 * it can hold an object whose entry was replaced, or the same object several times.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvane/loader/loader_cache.h"
#include "platform/engine/player.h"
#include "platform/engine/time.h"

using Corvane::LoaderCache;
using Corvane::LoaderCacheManager;
using Corvane::LoaderCacheType;
using Engine::Object;
using Engine::Ref;

namespace {

// `Asset` and `Clip` are unrelated types below `Object`, so a read can ask for the right type, the
// base type or a wrong one.
struct Asset : Object {
    explicit Asset(std::string name) : Object(std::move(name)) {}
};
struct Clip : Object {
    Clip() : Object("clip") {}
};

constexpr float kFrame = 1.0f / 60;

class CacheTest : public ::testing::Test {
protected:
    // Stepping the player moves the clock that entry times are taken from.
    Engine::Player player;
    LoaderCacheManager cache;
    // Holding both objects here keeps them alive after the cache lets go, so their addresses stay
    // valid for comparison.
    std::shared_ptr<Asset> a = std::make_shared<Asset>("a");
    std::shared_ptr<Asset> b = std::make_shared<Asset>("b");

    // Gives the list as plain pointers, in order and with duplicates, so that a test can compare
    // it as a whole.
    std::vector<Object*> Listed() const {
        std::vector<Object*> out;
        for (const auto& o : cache.GetAll())
            out.push_back(o.get());
        return out;
    }
    // A missing name fails the test but still yields a default entry, so the caller does not
    // dereference null. That entry is static because a reference to it is returned.
    const LoaderCache& Entry(const std::string& name) const {
        const LoaderCache* e = cache.Find(name);
        EXPECT_NE(e, nullptr) << name;
        static const LoaderCache none;
        return e ? *e : none;
    }
};

TEST_F(CacheTest, WritingTheSameObjectRefreshesTheEntry) {
    cache.Write("Arts/a.png", a, LoaderCacheType::autoRelease);
    cache.Read<Asset>("Arts/a.png");
    player.Step(3);
    cache.Write("Arts/a.png", a, LoaderCacheType::forever);
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(Listed(), (std::vector<Object*>{a.get()}));
    const LoaderCache& e = Entry("Arts/a.png");
    EXPECT_EQ(e.type, LoaderCacheType::forever);
    // The read made before the second write still counts: writing the same object changes only the
    // policy and the time.
    EXPECT_EQ(e.hitCount, 1);
    EXPECT_DOUBLE_EQ(e.time, 3);
}

TEST_F(CacheTest, WritingAnotherValueReplacesTheEntryButKeepsTheOldObjectListed) {
    cache.Write("x", a, LoaderCacheType::autoRelease);
    cache.Read<Asset>("x");
    cache.Write("x", b, LoaderCacheType::once);
    EXPECT_EQ(cache.Read<Asset>("x").get(), b.get());
    EXPECT_EQ(Entry("x").hitCount, 1);  // the new entry started from 0
    EXPECT_EQ(Listed(), (std::vector<Object*>{a.get(), b.get()}));

    // Nothing replaces an object; nothing again, or a destroyed object, only refreshes.
    cache.Write("x", nullptr, LoaderCacheType::autoRelease);
    cache.Read<Asset>("x");
    auto gone = std::make_shared<Asset>("gone");
    Object::DestroyImmediate(gone);
    // A destroyed object counts as nothing, which the entry already holds. The hit from the read
    // above is therefore kept, and only the policy changes.
    cache.Write("x", gone, LoaderCacheType::forever);
    EXPECT_EQ(Entry("x").hitCount, 1);
    EXPECT_EQ(Entry("x").type, LoaderCacheType::forever);
    EXPECT_EQ(Listed().size(), 2u);  // destroyed objects are not listed

    // Plain values compare by value.
    cache.Write("t", std::string("hello"), LoaderCacheType::autoRelease);
    cache.Read<std::string>("t");
    // Equal text keeps the one hit; the different text written next starts a new entry at 0.
    cache.Write("t", std::string("hello"), LoaderCacheType::autoRelease);
    EXPECT_EQ(Entry("t").hitCount, 1);
    cache.Write("t", std::string("other"), LoaderCacheType::autoRelease);
    EXPECT_EQ(Entry("t").hitCount, 0);
}

TEST_F(CacheTest, ReadCountsEveryHitButReturnsOnlyALiveValueOfTheAskedType) {
    EXPECT_TRUE(cache.Read<Asset>("missing").IsNull());
    EXPECT_EQ(cache.Count(), 0);  // a miss creates nothing

    auto clip = std::make_shared<Clip>();
    cache.Write("clip", clip, LoaderCacheType::autoRelease);
    cache.Write("empty", nullptr, LoaderCacheType::autoRelease);
    cache.Write("text", std::string("abc"), LoaderCacheType::autoRelease);
    cache.Write("bytes", std::vector<std::uint8_t>{1, 2}, LoaderCacheType::autoRelease);
    // Puts the reads 2 s after the writes, so an entry time of 2 can only come from a read.
    player.Step(2);

    EXPECT_EQ(cache.Read<Clip>("clip").get(), clip.get());
    EXPECT_EQ(cache.Read<Object>("clip").get(), clip.get());
    EXPECT_TRUE(cache.Read<Asset>("clip").IsNull());
    EXPECT_TRUE(cache.Read<Asset>("empty").IsNull());
    EXPECT_EQ(cache.Read<std::string>("text"), "abc");
    EXPECT_FALSE(cache.Read<Asset>("text"));
    EXPECT_FALSE(cache.Read<std::string>("bytes"));
    EXPECT_EQ(cache.Read<std::vector<std::uint8_t>>("bytes"), (std::vector<std::uint8_t>{1, 2}));
    // The reads as `Clip`, `Object` and `Asset` make 3, so asking for the wrong type counts as a
    // hit although it returns null.
    EXPECT_EQ(Entry("clip").hitCount, 3);
    EXPECT_EQ(Entry("empty").hitCount, 1);
    EXPECT_EQ(Entry("text").hitCount, 2);
    EXPECT_DOUBLE_EQ(Entry("empty").time, 2);

    Object::DestroyImmediate(clip);
    EXPECT_TRUE(cache.Read<Clip>("clip").IsNull());
    // Destroying the object does not remove its entry, so the read that returned null was the
    // fourth hit.
    EXPECT_EQ(Entry("clip").hitCount, 4);
}

// Ages measured in frames of 1/60 s: 474 frames are 7.9 s, 480 frames are 8 s.
TEST_F(CacheTest, AutoReleaseByAgeAndPolicy) {
    cache.Write("young", a, LoaderCacheType::autoRelease);
    cache.Write("old", b, LoaderCacheType::autoRelease);
    cache.Write("unread", nullptr, LoaderCacheType::once);
    cache.Write("read", std::string("r"), LoaderCacheType::once);
    auto atlas = std::make_shared<Asset>("atlas");
    cache.Write("atlas", atlas, LoaderCacheType::forever);
    // This read makes a "once" entry due for release by age; "unread" never gets one.
    cache.Read<std::string>("read");
    player.StepFrames(6, kFrame);
    cache.Read<Asset>("young");  // refreshed 0.1 s later than the others
    player.StepFrames(474, kFrame);

    // The writes are 6 + 474 = 480 frames old, or 8 s, while "young" was read 474 frames ago, or
    // 7.9 s. Only "old" and "read" go.
    EXPECT_EQ(cache.AutoRelease(8), 2);
    EXPECT_EQ(cache.Find("old"), nullptr);
    EXPECT_EQ(cache.Find("read"), nullptr);
    EXPECT_NE(cache.Find("young"), nullptr);
    EXPECT_EQ(Listed(), (std::vector<Object*>{a.get(), atlas.get()}));

    player.StepFrames(6, kFrame);
    EXPECT_EQ(cache.AutoRelease(8), 1);  // young, now 8 s after its read
    EXPECT_EQ(cache.AutoRelease(0), 0);  // an unread "once" and a "forever" entry stay
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(Listed().size(), 1u);
    // `Clear` ignores the policies and takes the two entries that `AutoRelease` left.
    EXPECT_EQ(cache.Clear(), 2);
    EXPECT_TRUE(cache.GetAll().empty());
    EXPECT_EQ(cache.Clear(), 0);
}

TEST_F(CacheTest, AutoReleaseTakesOutOneListedOccurrencePerReleasedEntry) {
    auto c = std::make_shared<Asset>("c");
    cache.Write("first", a, LoaderCacheType::autoRelease);
    cache.Write("second", a, LoaderCacheType::autoRelease);
    cache.Write("third", c, LoaderCacheType::forever);
    cache.Write("replaced", c, LoaderCacheType::autoRelease);
    cache.Write("replaced", b, LoaderCacheType::autoRelease);
    cache.Write("keep", a, LoaderCacheType::forever);
    EXPECT_EQ(Listed(),
              (std::vector<Object*>{a.get(), a.get(), c.get(), c.get(), b.get(), a.get()}));

    // No frame has run, so every age is 0, and a limit of 0 still releases: an age equal to the
    // limit is enough.
    EXPECT_EQ(cache.AutoRelease(0), 3);  // first, second and replaced (holding b)
    // "first" and "second" take out two of the three `a`, and "replaced" takes out `b`. The second
    // `c` stays, because the entry that listed it no longer holds it.
    EXPECT_EQ(Listed(), (std::vector<Object*>{c.get(), c.get(), a.get()}));

    // A destroyed object leaves the list with its entry rather than staying until Clear.
    auto d = std::make_shared<Asset>("d");
    cache.Write("doomed", d, LoaderCacheType::autoRelease);
    Object::DestroyImmediate(d);
    d.reset();
    // Only "doomed" is due, as the entries left from before are "forever".
    EXPECT_EQ(cache.AutoRelease(0), 1);
    EXPECT_EQ(Listed(), (std::vector<Object*>{c.get(), c.get(), a.get()}));
}

}  // namespace
