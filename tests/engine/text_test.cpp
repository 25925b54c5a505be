/*
 * Checks the engine's text helpers: conversion between UTF-8, UTF-16 and UTF-32, stepping through
 * code points, and ASCII case folding, comparison and trimming. Ill-formed input is not rejected
 * but turns into U+FFFD, and the conversion paths must agree on how many. Case folding leaves
 * non-ASCII letters as they are.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/engine/text.h"

namespace {

using namespace Engine::Text;

// A std::string, so that it can be joined to literals with +.
const std::string R(kReplacementUtf8);

// Ill-formed UTF-8 gives one U+FFFD per maximal ill-formed subpart, both when sanitised and
// when converted to UTF-16 (and back).
TEST(TextTest, IllFormedUtf8IsReplacedPerMaximalSubpart) {
    struct Case {
        std::string in, out;
    };
    // ED must not be followed by A0, so ED, A0 and 80 are replaced one by one, whereas E2 82 is a
    // valid beginning cut short and gives one replacement.
    const Case cases[] = {
        {"plain é €  \xF0\x9F\x98\x80", "plain é €  \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + R + "b"},
        {"\xE2\x82", R},                      // truncated three-byte sequence: one replacement
        {"\xE2\x82x", R + "x"},               // ... also when something follows
        {"\x80\x80", R + R},                  // lone continuation bytes: one each
        {"\xC0\xAF", R + R},                  // overlong lead is no lead
        {"\xED\xA0\x80", R + R + R},          // an encoded surrogate half
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"ok\xF0\x9F\x98", "ok" + R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SanitizeUtf8(std::string_view(c.in)), c.out) << c.in;
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.in)), c.out) << c.in;
        std::string viaCodePoints;
        for (char32_t cp : Utf8ToUtf32(c.in))
            AppendUtf8(viaCodePoints, cp);
        EXPECT_EQ(viaCodePoints, c.out) << c.in;
    }
}

TEST(TextTest, NextCodepointStepsOverEachSequenceOrIllFormedSubpart) {
    const std::string text = "\xC0\xAF/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82";
    std::vector<std::pair<char32_t, std::size_t>> steps;
    // The loop has no increment: NextCodepoint moves i itself and must pass at least one byte even
    // on bad input, or the loop would not end.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = NextCodepoint(text, i);
        steps.emplace_back(cp, i);
    }
    // Each pair holds the code point and the offset after it: the cut-off E2 82 starts at 12 and
    // ends at 14.
    const std::vector<std::pair<char32_t, std::size_t>> expected = {
        {0xFFFD, 1}, {0xFFFD, 2}, {'/', 3}, {0xE9, 5}, {0x20AC, 8}, {0x1F600, 12}, {0xFFFD, 14}};
    EXPECT_EQ(steps, expected);
}

TEST(TextTest, Utf16UsesSurrogatePairsAndReplacesUnpairedHalves) {
    EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD83D}), "a" + R);
    // Halves in the wrong order do not pair, so each is replaced.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDE00, 0xD83D, u'b'}), R + R + "b");
}

TEST(TextTest, CaseAndWhiteSpaceAreAsciiOnly) {
    EXPECT_EQ(Lower("Scenes/MAIN.unity"), "scenes/main.unity");
    EXPECT_EQ(Lower("\xC3\x89"), "\xC3\x89");  // "É" stays as it is
    EXPECT_TRUE(EqualsIgnoreCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(EqualsIgnoreCase("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));

    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    // A given character set replaces the default one, so the newline stays.
    EXPECT_EQ(Trim(" 12\n", " \t"), "12\n");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_TRUE(IsBlank(" \f\v\r\n"));
    EXPECT_FALSE(IsBlank(" x "));
}

}  // namespace
