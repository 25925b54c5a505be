// Describe files and packed collections.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <algorithm>

#include "bundles/content.h"
#include "corvane/bundles/asset_collection.h"
#include "corvane/foundation/file_util.h"
#include "platform/engine/engine.h"

using namespace Corvane;
using namespace Corvane::Testing;
using Core::AssetCollection;
using Engine::LogCapture;
using Engine::LogLevel;

namespace {

// The bytes of the text without a terminating zero, so Key("KEY") is 3 bytes long and N is 3.
std::vector<std::uint8_t> Key(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(AssetCollection, ReadsTheBundleAtOffsetPlusTheKeyLength) {
    TempFolder dir;
    Engine::Player player;
    // N = 7 and "off" 100: the bundle starts at byte 107. The table repeats the 7-byte key, not
    // the 4-byte first key, so a wrong repetition would garble the table.
    auto bundle = TextBundle("app/x", "seven");
    // The filler makes a wrong start visible: a read from byte 100, without the key length added,
    // would begin with seven bytes of 0xEE instead of the bundle.
    std::vector<std::uint8_t> data(107 + bundle.size(), 0xEE);
    std::copy(bundle.begin(), bundle.end(), data.begin() + 107);
    Utils::FileSystem::WriteAllBytes(dir / "d.bin", data);
    std::string table =
        R"({"items":[{"key":"app/x","off":100,"len":)" + std::to_string(bundle.size()) + "}]}";
    Utils::FileSystem::WriteAllBytes(
        dir / "d.bin.des",
        Pack::ScrambleDescribe(table, Key("ABCDEFG"), Core::ContentSettings::kDefaultFirstKey));

    AssetCollection collection;
    LogCapture log;
    bool success = false;
    // The callback has to run before Startup returns, since success is checked on the next line
    // without a player step.
    collection.Startup({dir / "d.bin"}, [&] { success = true; });
    EXPECT_TRUE(success);
    EXPECT_EQ(log.Count(LogLevel::Info, "[AssetBundleLoader] " + (dir / "d.bin") + " -> 1"), 1);
    ASSERT_TRUE(collection.Contains("app/x"));
    EXPECT_FALSE(collection.Contains("App/X"));  // exact names
    EXPECT_EQ(collection.GetDescribe("app/x")->key, Key("ABCDEFG"));
    EXPECT_EQ(TextOf(collection.Load("app/x")), "seven");
}

// "a.bin" with "app/x" and "app/y", and "b.bin" with another "app/x".
std::pair<std::string, std::string> TwoDataFiles(const TempFolder& dir) {
    return {WriteDataFile(dir, "a.bin",
                          {{"app/x", TextBundle("app/x", "from a")},
                           {"app/y", TextBundle("app/y", "only a")}}),
            WriteDataFile(dir, "b.bin", {{"app/x", TextBundle("app/x", "from b")}})};
}

TEST(AssetCollection, LaterDataFileWinsAndMissingDescribeFilesAreSkipped) {
    TempFolder dir;
    Engine::Player player;
    const auto [a, b] = TwoDataFiles(dir);
    AssetCollection collection;
    LogCapture log;
    bool success = false;
    // The missing file stands between the two good ones, to show that a gap neither stops the
    // start nor keeps the callback from running.
    collection.Startup({a, dir / "missing.bin", b}, [&] { success = true; });
    EXPECT_TRUE(success);
    EXPECT_EQ(log.Count(LogLevel::Error, (dir / "missing.bin") + " -> "), 1);
    EXPECT_EQ(collection.files.Size(), 2);
    // Priority is the position in the list given to Startup, skipped files included: b is at index
    // 2 although only two files are registered. The higher number wins for "app/x".
    EXPECT_EQ(collection.files.Get(b)->priority, 2);
    EXPECT_EQ(TextOf(collection.Load("app/x")), "from b");
    EXPECT_EQ(TextOf(collection.Load("app/y")), "only a");
    EXPECT_FALSE(collection.Contains("app/z"));
}

TEST(AssetCollection, NamesCountOnceAndEscapedOrRepeatedKeysResolve) {
    TempFolder dir;
    Engine::Player player;
    const auto [a, b] = TwoDataFiles(dir);
    // A hand-written table: an escaped key, and one key twice (the later entry wins).
    auto bundle = TextBundle("app/q", "q");
    std::vector<std::uint8_t> data(3 + bundle.size(), 0);  // N = 3: the bundle starts at 3
    std::copy(bundle.begin(), bundle.end(), data.begin() + 3);
    Utils::FileSystem::WriteAllBytes(dir / "c.bin", data);
    const std::string table = R"({"items":[{"key":"app\/q","off":999,"len":1},)"
                              R"({"key":"app/\u0071","off":0,"len":)" +
                              std::to_string(bundle.size()) + "}]}";
    Utils::FileSystem::WriteAllBytes(
        dir / "c.bin.des",
        Pack::ScrambleDescribe(table, Key("KEY"), Core::ContentSettings::kDefaultFirstKey));

    AssetCollection collection;
    // A null callback is accepted.
    collection.Startup({a, b, dir / "c.bin"}, nullptr);
    // The three tables hold 2 + 1 + 2 entries. The second "app/x" and the repeated "app/q" add no
    // new name, which leaves 3.
    EXPECT_EQ(collection.Count(), 3u);  // app/x, app/y, app/q
    EXPECT_EQ(collection.files.Get(dir / "c.bin")->itemCount(), 1u);
    EXPECT_EQ(collection.files.Get(dir / "c.bin")->Find("app/q")->off, 0);
    EXPECT_EQ(TextOf(collection.Load("app/q")), "q");
    // GetDescribe hands out the very record kept in files, so pointers can be compared to see
    // which data file owns a name.
    EXPECT_EQ(collection.GetDescribe("app/x"), collection.files.Get(b).get());
    EXPECT_EQ(collection.GetDescribe("app/y"), collection.files.Get(a).get());
}

// Keys view the record's own unscrambled table, whether the bytes came with room to unscramble
// in place or not (then the bytes go when the parse ends).
TEST(AssetCollection, ParsedKeysOutliveTheBytesTheyCameFrom) {
    const std::string table = R"({"items":[{"key":"app/a","off":1,"len":1},)"
                              R"({"key":"app/b" ,"off":2,"len":2},{"key":"app/a","off":3,"len":3},)"
                              R"({"key":"app/\u0063","off":4,"len":4}]})";
    for (bool room : {true, false}) {
        const auto scrambled =
            Pack::ScrambleDescribe(table, Key("KEY"), Core::ContentSettings::kDefaultFirstKey);
        std::vector<std::uint8_t> input;
        input.reserve(scrambled.size() + (room ? 256 : 0));
        input.assign(scrambled.begin(), scrambled.end());
        // The vector is moved in, so from here on the record alone decides how long the bytes
        // live. The keys are read afterwards on purpose.
        auto describe = AssetCollection::Parser("d.bin", std::move(input));
        ASSERT_TRUE(describe);
        std::vector<std::string> keys;
        for (const auto& item : describe->items())
            keys.emplace_back(item.key);
        // A repeated key keeps its first place in the order and takes the later numbers, so app/a
        // stays in front but has offset 3.
        EXPECT_EQ(keys, (std::vector<std::string>{"app/a", "app/b", "app/c"})) << room;
        EXPECT_EQ(describe->Find("app/a")->off, 3) << room;  // the later entry's numbers
        EXPECT_EQ(describe->Find("app/c")->len, 4) << room;
        EXPECT_FALSE(describe->Find("app/d"));
    }
}

TEST(AssetCollection, UndecodableDescribeFilesAreReportedAndSkipped) {
    const std::string first = Core::ContentSettings::kDefaultFirstKey;
    const std::string table = R"({"items":[{"key":"app/x","off":0,"len":1}]})";
    // An empty table leaves just the length byte and the 3-byte key. That is a valid file with no
    // items, so it is registered without an error.
    auto keyOnly = Pack::ScrambleDescribe("", Key("KEY"), first);  // L = N + 1
    auto junkAfter = Pack::ScrambleDescribe(
        R"({"items":[{"key":"app/a","off":0,"len":1},{"key":"app/b","off":oops}]})", Key("KEY"),
        first);
    // Two outcomes are told apart: a file whose key cannot be read is not registered at all, while
    // one with a readable key is registered with the items parsed before the trouble. In {9, 1, 2,
    // 3} the first byte asks for a 9-byte key and only 3 bytes follow. A wrong first key yields no
    // items and no error.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> des;
        bool registered;
        int items;
        int errors;
    } cases[] = {
        {"empty", {}, false, 0, 1},
        {"first byte 0", {0, 1, 2, 3}, false, 0, 1},
        {"shorter than its key", {9, 1, 2, 3}, false, 0, 1},
        {"only the key", keyOnly, true, 0, 0},
        {"wrong first key", Pack::ScrambleDescribe(table, Key("KEY"), "Zz9!"), true, 0, 0},
        {"no items member", Pack::ScrambleDescribe(R"({"list":[]})", Key("K"), first), true, 0, 1},
        {"malformed after one item", junkAfter, true, 1, 1},
        {"good", Pack::ScrambleDescribe(table, Key("KEY"), first), true, 1, 0},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        // Only the describe file is written for bad.bin. Registration therefore does not depend on
        // the data file being there.
        Utils::FileSystem::WriteAllBytes(dir / "bad.bin.des", c.des);
        std::string good = WriteDataFile(dir, "good.bin", {{"app/g", TextBundle("app/g", "g")}});
        AssetCollection collection;
        LogCapture log;
        bool success = false;
        collection.Startup({dir / "bad.bin", good}, [&] { success = true; });
        EXPECT_TRUE(success) << c.what;
        EXPECT_TRUE(collection.Contains("app/g")) << c.what;
        EXPECT_EQ(collection.files.ContainsKey(dir / "bad.bin"), c.registered) << c.what;
        EXPECT_EQ(log.Count(LogLevel::Error), c.errors) << c.what;
        // Only files that were turned away must be named in the error. Those registered with an
        // error are named by the Info line checked below.
        if (c.errors && !c.registered) {
            EXPECT_TRUE(log.Contains(dir / "bad.bin")) << c.what;
        }
        if (c.registered) {
            EXPECT_EQ(collection.files.Get(dir / "bad.bin")->itemCount(),
                      static_cast<std::size_t>(c.items))
                << c.what;
            EXPECT_EQ(
                log.Count(LogLevel::Info, (dir / "bad.bin") + " -> " + std::to_string(c.items)), 1)
                << c.what;
        }
    }
}

TEST(AssetCollection, FirstKeyIsASettingOfFourCharacters) {
    TempFolder dir;
    Engine::Player player;
    std::string path = WriteDataFile(dir, "k.bin", {{"app/k", TextBundle("app/k", "k")}}, "Qw3!");
    // The first key is static and shared by all collections, so it is set just for this Startup
    // and put back before the expectations run. The Load after that still works, which shows that
    // the key matters only while describe files are read.
    AssetCollection::SetFirstKey("Qw3!");
    AssetCollection collection;
    collection.Startup({path}, nullptr);
    AssetCollection::SetFirstKey(Core::ContentSettings::kDefaultFirstKey);
    EXPECT_EQ(TextOf(collection.Load("app/k")), "k");
    EXPECT_THROW(AssetCollection::SetFirstKey("toolong"), Engine::ArgumentError);
}

TEST(AssetCollection, ReadHelpersXorWithTheRepeatingKey) {
    // The range starts at index 1 and the key restarts there: 'a' meets 1, 'b' meets 2 and 'c'
    // meets 1 again. The 9 and the 7 lie outside the range.
    std::vector<std::uint8_t> bytes = {9, 'a' ^ 1, 'b' ^ 2, 'c' ^ 1, 7};
    EXPECT_EQ(AssetCollection::ReadByteArray(bytes, {1, 2}, 1, 3),
              (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // ReadByteArray has to leave its input alone, because a second XOR over the same bytes would
    // scramble them again and this would not read "abc". ReadString is the one that changes the
    // bytes.
    EXPECT_EQ(AssetCollection::ReadString(bytes, {1, 2}, 1, 3), "abc");
    EXPECT_EQ(bytes[1], 'a');  // in place
    // Offset 3 plus length 5 ends at 8, past the 5 bytes there are.
    EXPECT_THROW(AssetCollection::ReadByteArray(bytes, {1}, 3, 5), Engine::IndexError);
}

}  // namespace
