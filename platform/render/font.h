#pragma once
// Text for the renderer: FreeType faces (DejaVu Sans, which also covers Arabic, Hebrew and the
// combining marks, with WenQuanYi Micro Hei for the glyphs it lacks, Chinese among them) and one
// glyph atlas per pixel size, filled as glyphs are first drawn and kept for the life of the
// renderer.
//
// `Layout` turns UTF-8 text into placed glyphs: lines end at line feeds (and the other mandatory
// breaks) and, given a width, at the break opportunities of the Unicode line breaking rules
// (libunibreak); each line is put in visual order by the Unicode bidirectional algorithm
// (FriBidi), split into runs of one direction, script and face, and each run is shaped by
// HarfBuzz (kerning, ligatures, joined Arabic forms, marks placed on their base).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Render {

/// One glyph in its atlas: texture coordinates, the bitmap's size and placement in pixels.
struct Glyph {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int width = 0, height = 0;
    int left = 0;  ///< from the pen to the bitmap's left edge
    int top = 0;   ///< from the baseline up to the bitmap's top edge
    float advance = 0;
};

/// A glyph placed on its line: `x` is the pen position from the line's left edge, `y` how far
/// the glyph is raised above the baseline (marks, for example).
struct PlacedGlyph {
    const Glyph* glyph = nullptr;
    float x = 0, y = 0;
};

/// One laid-out line, its glyphs from left to right.
struct TextLine {
    std::vector<PlacedGlyph> glyphs;
    float width = 0;
    /// The paragraph reads right to left (its first strong character is Arabic or Hebrew).
    bool rightToLeft = false;
};

struct TextLayout {
    std::vector<TextLine> lines;
    float width = 0;  ///< of the widest line
};

class Font {
public:
    /// Opens the faces; `ok()` tells whether at least one opened (the reason is in `error()`).
    /// Empty `paths` opens the default faces.
    explicit Font(std::vector<std::string> paths = {});
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    bool ok() const { return !_faces.empty(); }
    const std::string& error() const { return _error; }

    /// The glyph of `codepoint` (unshaped) at `pixelSize` from the first face that has it,
    /// rendered into the atlas of that size on first use. Unknown code points give the first
    /// face's missing-glyph box.
    const Glyph& GetGlyph(char32_t codepoint, int pixelSize);
    /// The GL texture (one red channel) of the atlas of `pixelSize`; 0 before its first glyph.
    unsigned AtlasTexture(int pixelSize) const;
    /// Line metrics at `pixelSize`: ascender above the baseline, full line height.
    float Ascender(int pixelSize);
    float LineHeight(int pixelSize);
    /// `text` (UTF-8; ill-formed bytes show as U+FFFD) shaped and laid out at `pixelSize`;
    /// with `maxWidth` > 0 lines also break where the Unicode rules allow so that they fit
    /// (a word longer than the width stays whole).
    TextLayout Layout(std::string_view text, int pixelSize, float maxWidth = 0);
    /// Width of the widest line of `text` (UTF-8), shaped.
    float Measure(std::string_view text, int pixelSize);
    /// Glyph atlases made so far (one per pixel size).
    int atlasCount() const { return static_cast<int>(_atlases.size()); }

    /// The default face files found on this system, in fallback order.
    static std::vector<std::string> DefaultPaths();

private:
    struct Atlas;
    struct Face;
    struct Library;
    struct Paragraph;
    std::unique_ptr<Library> _ft;
    std::vector<std::unique_ptr<Face>> _faces;
    std::unordered_map<int, std::unique_ptr<Atlas>> _atlases;
    std::string _error;
    Atlas& AtlasFor(int pixelSize);
    Face& Sized(std::size_t face, int pixelSize);
    const Glyph& GlyphAt(std::size_t face, unsigned index, int pixelSize);
    std::size_t FaceFor(char32_t codepoint, std::size_t previous) const;
    std::vector<float> Advances(Paragraph& p, int pixelSize);
    Paragraph ReadParagraph(std::u32string text) const;
    void BreakParagraph(Paragraph& p, std::span<const char> breaks, int pixelSize, float maxWidth,
                        TextLayout& layout);
    void LayoutLine(Paragraph& p, std::size_t start, std::size_t end, int pixelSize, TextLine& out);
};

}  // namespace Render
