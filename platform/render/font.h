#pragma once
// Text for the renderer: FreeType faces (DejaVu Sans, with WenQuanYi Micro Hei for the glyphs it
// lacks, Chinese among them) and one glyph atlas per pixel size, filled as glyphs are first
// drawn and kept for the life of the renderer.

#include <cstdint>
#include <memory>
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

    /// The glyph of `codepoint` at `pixelSize`, rendered into the atlas of that size on first
    /// use. Unknown code points give the first face's missing-glyph box.
    const Glyph& GetGlyph(char32_t codepoint, int pixelSize);
    /// The GL texture (one red channel) of the atlas of `pixelSize`; 0 before its first glyph.
    unsigned AtlasTexture(int pixelSize) const;
    /// Line metrics at `pixelSize`: ascender above the baseline, full line height.
    float Ascender(int pixelSize);
    float LineHeight(int pixelSize);
    /// Width of `text` (UTF-8) on one line.
    float Measure(std::string_view text, int pixelSize);
    /// Glyph atlases made so far (one per pixel size).
    int atlasCount() const { return static_cast<int>(_atlases.size()); }

    /// The default face files found on this system, in fallback order.
    static std::vector<std::string> DefaultPaths();

private:
    struct Atlas;
    struct Faces;
    std::unique_ptr<Faces> _ft;
    std::vector<void*> _faces;
    std::unordered_map<int, std::unique_ptr<Atlas>> _atlases;
    std::string _error;
    Atlas& AtlasFor(int pixelSize);
};

}  // namespace Render
