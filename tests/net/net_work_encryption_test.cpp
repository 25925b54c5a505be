// Request body scrambling: the bytes it produces, decoded back with the key rows.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "corvane/net/net_work_encryption.h"
#include "platform/engine/errors.h"
#include "platform/engine/random.h"

namespace {

using Corvane::NetWorkEncryption;
using Rows = std::vector<std::vector<std::int32_t>>;

// Nine distinct rows of ten values, so a decode with the wrong row cannot pass.
Rows DistinctRows() {
    Rows rows(9);
    for (int r = 0; r < 9; ++r)
        for (int p = 0; p < 10; ++p)
            rows[r].push_back(1 + 5 * r + p);
    return rows;
}

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(NetWorkEncryption, YieldsNothingWithoutKeysOrText) {
    NetWorkEncryption scrambler;
    EXPECT_FALSE(scrambler.GetBytes("text").has_value());
    scrambler.keys = DistinctRows();
    EXPECT_FALSE(scrambler.GetBytes("").has_value());
}

TEST(NetWorkEncryption, AsciiUnitsTakeTheRowValuesInTurnAndOthersAreCopied) {
    NetWorkEncryption scrambler;
    scrambler.keys = DistinctRows();
    const std::string text = "TheQuickBrownFoxJumpsOver";  // 25 units: positions 0-9, 0-9, 0-4
    for (int i = 0; i < 20; ++i) {
        auto bytes = scrambler.GetBytes(text);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_EQ(bytes->size(), text.size() + 1);
        const int r = (*bytes)[0] - '0';
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 8);
        for (std::size_t k = 0; k < text.size(); ++k)
            EXPECT_EQ((*bytes)[k + 1], text[k] - (*scrambler.keys)[r][k % 10]) << k;
    }

    // "aéb": é is copied and does not move the key position, so b takes position 1.
    auto bytes = scrambler.GetBytes(
        "a\xC3\xA9"
        "b");
    const int r = (*bytes)[0] - '0';
    const auto& row = (*scrambler.keys)[r];
    const std::vector<std::uint8_t> expected = {(*bytes)[0],
                                                static_cast<std::uint8_t>('a' - row[0]), 0xC3, 0xA9,
                                                static_cast<std::uint8_t>('b' - row[1])};
    EXPECT_EQ(*bytes, expected);
}

TEST(NetWorkEncryption, DifferencesWrapToSixteenBitsAndEncodeAsUtf8) {
    struct Case {
        std::string text;
        std::int32_t k0, k1;
        std::string scrambled;  // after the row digit
    };
    const Case cases[] = {
        // 'A' - 100 wraps to U+FFDD, three UTF-8 bytes.
        {"A", 100, 0, "\xEF\xBF\x9D"},
        // A lone surrogate half comes out as U+FFFD.
        {"a", 97 - 0xD800, 0, "\xEF\xBF\xBD"},
        // Two units that land on a surrogate pair form one four-byte character.
        {"ab", 97 - 0xD83D, 98 - 0xDE00, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        NetWorkEncryption scrambler;
        scrambler.keys = Rows(9, std::vector<std::int32_t>{c.k0, c.k1, 0, 0, 0, 0, 0, 0, 0, 0});
        auto bytes = scrambler.GetBytes(c.text);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(AsText(*bytes).substr(1), c.scrambled) << c.text;
    }
}

TEST(NetWorkEncryption, DrawsEveryRowFromZeroToEightOnly) {
    NetWorkEncryption scrambler;
    scrambler.keys = DistinctRows();
    scrambler.keys->push_back(std::vector<std::int32_t>(10, 1));  // a tenth row is never used
    std::set<char> digits;
    for (int i = 0; i < 2000; ++i)
        digits.insert(static_cast<char>((*scrambler.GetBytes("x"))[0]));
    EXPECT_EQ(digits, (std::set<char>{'0', '1', '2', '3', '4', '5', '6', '7', '8'}));

    // The row comes from the engine's shared generator.
    Engine::Random::InitState(11);
    const int row = Engine::Random::Range(0, 9);
    Engine::Random::InitState(11);
    EXPECT_EQ((*scrambler.GetBytes("x"))[0], '0' + row);
}

TEST(NetWorkEncryption, TooFewRowsOrTooShortARowIsAnIndexError) {
    NetWorkEncryption scrambler;
    scrambler.keys = Rows(8, std::vector<std::int32_t>(10, 1));
    EXPECT_THROW(scrambler.GetBytes("x"), Engine::IndexError);

    scrambler.keys = Rows(9, std::vector<std::int32_t>(5, 1));
    EXPECT_TRUE(scrambler.GetBytes("abcde").has_value());
    EXPECT_TRUE(scrambler
                    .GetBytes("ab\xC3\xA9\xC3\xA9"
                              "cde")
                    .has_value());
    EXPECT_THROW(scrambler.GetBytes("abcdef"), Engine::IndexError);
}

}  // namespace
