// Text layout through the renderer's font: shaping, bidirectional order and line breaks.

#include "graphics/render_fixture.h"

namespace RenderTest {
namespace {

class TextLayoutTest : public RenderFixture {
protected:
    Render::Font& font() { return renderer->font(); }
    /// The unshaped glyph of `cp` at 32 pixels.
    const Render::Glyph* Plain(char32_t cp) { return &font().GetGlyph(cp, 32); }
};

TEST_F(TextLayoutTest, KerningPairsSitCloserThanTheirAdvances) {
    for (const char* pair : {"AV", "To", "WA"}) {
        const float apart = Plain(static_cast<unsigned char>(pair[0]))->advance +
                            Plain(static_cast<unsigned char>(pair[1]))->advance;
        EXPECT_LT(font().Measure(pair, 32), apart - 0.5f) << pair;
    }
    // Text without kerning pairs keeps its plain advances.
    EXPECT_FLOAT_EQ(font().Measure("Hi", 32), Plain('H')->advance + Plain('i')->advance);
}

TEST_F(TextLayoutTest, RightToLeftTextIsLaidOutFromTheRight) {
    // Hebrew alef then bet: in visual order bet comes first, and the paragraph reads right to
    // left. In a left-to-right paragraph the Hebrew word is reversed but stays after "ab".
    auto hebrew = font().Layout("\u05d0\u05d1", 32);
    ASSERT_EQ(hebrew.lines.size(), 1u);
    ASSERT_EQ(hebrew.lines[0].glyphs.size(), 2u);
    EXPECT_TRUE(hebrew.lines[0].rightToLeft);
    EXPECT_EQ(hebrew.lines[0].glyphs[0].glyph, Plain(0x05d1));
    EXPECT_EQ(hebrew.lines[0].glyphs[1].glyph, Plain(0x05d0));

    auto mixed = font().Layout("ab \u05d0\u05d1", 32);
    const auto& g = mixed.lines[0].glyphs;
    ASSERT_EQ(g.size(), 5u);
    EXPECT_FALSE(mixed.lines[0].rightToLeft);
    EXPECT_EQ(g[0].glyph, Plain('a'));
    EXPECT_EQ(g[3].glyph, Plain(0x05d1));
    EXPECT_EQ(g[4].glyph, Plain(0x05d0));

    // Arabic letters take their joined forms: none of beh-beh-beh is the isolated glyph.
    auto arabic = font().Layout("\u0628\u0628\u0628", 32);
    ASSERT_EQ(arabic.lines[0].glyphs.size(), 3u);
    for (const auto& placed : arabic.lines[0].glyphs)
        EXPECT_NE(placed.glyph, Plain(0x0628));
}

TEST_F(TextLayoutTest, CombiningMarksSitOnTheirBaseWithoutAdvancing) {
    // A base with a precomposed form becomes that one glyph.
    auto composed = font().Layout("e\u0301", 32);
    ASSERT_EQ(composed.lines[0].glyphs.size(), 1u);
    EXPECT_EQ(composed.lines[0].glyphs[0].glyph, Plain(0xE9));

    // Without one, the mark is placed over its base: its ink centred over the x's ink, above
    // the x-height, and the pair advances by the x alone.
    auto layout = font().Layout("x\u0301", 32);
    const auto& g = layout.lines[0].glyphs;
    ASSERT_EQ(g.size(), 2u);
    EXPECT_FLOAT_EQ(layout.width, Plain('x')->advance);
    const float xLeft = g[0].x + g[0].glyph->left, xRight = xLeft + g[0].glyph->width;
    const float markCentre = g[1].x + g[1].glyph->left + g[1].glyph->width / 2.0f;
    EXPECT_GT(markCentre, xLeft);
    EXPECT_LT(markCentre, xRight);
    EXPECT_GT(g[1].y + g[1].glyph->top - g[1].glyph->height, g[0].glyph->top - 2.0f);
}

TEST_F(TextLayoutTest, LinesBreakAtMandatoryBreaksAndWhereTheRulesAllowToFit) {
    struct Case {
        const char* text;
        float width;
        std::size_t lines;
    };
    const float word = font().Measure("hello", 32);
    const Case cases[] = {
        {"hello world", 0, 1},                // no width: one line
        {"hello\nworld\r\nagain", 0, 3},      // line feeds and CR LF end lines
        {"hello world", word + 1, 2},         // breaks at the space, which hangs
        {"hello world", word * 3, 1},         // fits
        {"helloworld", word, 1},              // no opportunity: the word stays whole
        {"\u4f60\u597d\u4e16\u754c", 70, 2},  // ideographs break between each other
        {"", 0, 1},
    };
    for (const Case& c : cases) {
        auto layout = font().Layout(c.text, 32, c.width);
        EXPECT_EQ(layout.lines.size(), c.lines) << c.text;
        if (c.width > 0 && c.lines > 1) {
            for (const auto& line : layout.lines)
                EXPECT_LE(line.width, c.width + word) << c.text;
        }
    }
    // The space a line breaks at is not drawn at the start of the next line.
    auto wrapped = font().Layout("hello world", 32, word + 1);
    ASSERT_EQ(wrapped.lines.size(), 2u);
    EXPECT_EQ(wrapped.lines[1].glyphs.front().glyph, Plain('w'));
}

TEST_F(TextLayoutTest, IllFormedBytesShowAsReplacementCharacters) {
    auto layout = font().Layout("a\xFF\xE2\x82", 32);
    ASSERT_EQ(layout.lines.size(), 1u);
    const auto& g = layout.lines[0].glyphs;
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[1].glyph, Plain(0xFFFD));
    EXPECT_EQ(g[2].glyph, Plain(0xFFFD));
}

}  // namespace
}  // namespace RenderTest
