/*
 * Checks the binary container for script modules from both sides: the writer's exact bytes are
 * compared with a hand-built image, and the reader must restore the modules or raise a
 * `FormatError`. The layout is a four-byte magic, a version and a module count, then for each
 * module a length-prefixed name and a length-prefixed source. The damaged inputs are built with
 * the same `PutU32` helper as the good image, so one wrong field can be tested at a time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/engine/errors.h"
#include "platform/script/assembly.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Script::AssemblyModule;

// Appends the lowest byte first whatever the host's byte order, so 9 becomes 09 00 00 00.
void PutU32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

TEST(AssemblyFormat, WritesTheDocumentedLayoutAndReadsItBack) {
    std::vector<AssemblyModule> modules = {{"Game", "return {}"}, {"Lib", ""}};
    Bytes bytes = Script::WriteAssembly(modules);

    // Built without the writer, so that a matching mistake in writer and reader cannot go
    // unnoticed in the round trip below.
    Bytes expected = {'C', 'V', 'S', 'A'};
    PutU32(expected, 1);
    PutU32(expected, 2);
    PutU32(expected, 4);
    expected.insert(expected.end(), {'G', 'a', 'm', 'e'});
    PutU32(expected, 9);
    for (char c : std::string("return {}"))
        expected.push_back(static_cast<std::uint8_t>(c));
    PutU32(expected, 3);
    expected.insert(expected.end(), {'L', 'i', 'b'});
    PutU32(expected, 0);
    EXPECT_EQ(bytes, expected);

    auto back = Script::ReadAssembly(bytes);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "Game");
    EXPECT_EQ(back[0].source, "return {}");
    EXPECT_EQ(back[1].name, "Lib");
    EXPECT_EQ(back[1].source, "");
}

TEST(AssemblyFormat, SourcesAreBinarySafe) {
    // The explicit length 4 keeps the zero byte and what follows; built from the literal alone,
    // the string would end after "a".
    std::string source("a\0b\xff", 4);
    auto back =
        Script::ReadAssembly(Script::WriteAssembly(std::vector<AssemblyModule>{{"M", source}}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].source, source);
}

TEST(AssemblyFormat, WriterRejectsBadNames) {
    using V = std::vector<AssemblyModule>;
    EXPECT_THROW(Script::WriteAssembly(V{{"", "x"}}), Engine::ArgumentError);
    EXPECT_THROW(Script::WriteAssembly(V{{"A", ""}, {"A", ""}}), Engine::ArgumentError);
    // The length 3 puts a real zero byte inside the name. Sources may contain one, names may not.
    EXPECT_THROW(Script::WriteAssembly(V{{std::string("a\0b", 3), ""}}), Engine::ArgumentError);
}

// The image has 12 header bytes, 21 for "Game" and 10 for "B", 43 in all, so lengths 0 to 42 are
// tried. At 33 the cut falls exactly between the records, and only the declared count of 2 shows
// that something is missing.
TEST(AssemblyFormat, EveryTruncationIsAFormatError) {
    Bytes good =
        Script::WriteAssembly(std::vector<AssemblyModule>{{"Game", "return {}"}, {"B", "x"}});
    for (std::size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(Script::ReadAssembly(cut), Engine::FormatError) << "length " << n;
    }
}

TEST(AssemblyFormat, MalformedHeadersAndRecords) {
    auto header = [](std::uint32_t version, std::uint32_t count) {
        Bytes b = {'C', 'V', 'S', 'A'};
        PutU32(b, version);
        PutU32(b, count);
        return b;
    };
    // Takes the source length apart from the source itself, so a record can claim 100 bytes and
    // carry 5. The buffer is passed by value and returned, which lets calls be nested to append
    // several records.
    auto record = [](Bytes b, const std::string& name, std::uint32_t sourceLength,
                     const std::string& source) {
        PutU32(b, static_cast<std::uint32_t>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        PutU32(b, sourceLength);
        b.insert(b.end(), source.begin(), source.end());
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    Bytes trailing = record(header(1, 1), "A", 1, "x");
    trailing.push_back(0);
    Bytes hugeName = header(1, 1);
    // The name would start at offset 16, and 16 + 0xFFFFFFF0 wraps to 0 in 32 bits, so a bounds
    // check made with such a sum would let this length through.
    PutU32(hugeName, 0xFFFFFFF0u);
    hugeName.insert(hugeName.end(), 8, 'a');
    std::vector<Case> cases = {
        {"bad magic", {'C', 'V', 'S', 'B', 1, 0, 0, 0, 0, 0, 0, 0}, "bad magic"},
        {"version 2", header(2, 0), "version 2"},
        {"count past the end", header(1, 1000000), "declares 1000000 modules"},
        {"source length past the end", record(header(1, 1), "A", 100, "short"), "truncated"},
        {"name length past the end", hugeName, "truncated"},
        {"empty name", record(header(1, 1), "", 1, "x"), "empty name"},
        {"duplicate name", record(record(header(1, 2), "A", 1, "x"), "A", 1, "y"), "duplicate"},
        {"trailing bytes", trailing, "trailing"},
    };
    // The message is checked as well as the type, so that a case cannot pass because some other
    // check rejected it first. An exception of another type escapes the handler and fails the
    // test.
    for (const auto& c : cases) {
        try {
            Script::ReadAssembly(c.bytes);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Engine::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
    // Zero modules are valid: the bare 12-byte header gives an empty list, not an error.
    EXPECT_TRUE(Script::ReadAssembly(header(1, 0)).empty());
}

}  // namespace
