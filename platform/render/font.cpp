/*
 * Turns UTF-8 text into positioned glyphs whose images are packed into one texture per pixel size.
 * Layout cuts the text into hard lines, finds the direction, script and face of each code point,
 * breaks the lines to the width limit, then shapes each line with HarfBuzz and renders missing
 * glyphs with FreeType. The faces are shared by all sizes and resized on demand, and one shaping
 * buffer serves every call, so calls on the same Font must not overlap. Rendering glyphs and
 * destroying a Font that has atlases both need the OpenGL context to be current.
 */
#include "platform/render/font.h"

#include <epoxy/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>
#include <linebreak.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/engine/text.h"

namespace Render {

namespace {
// Width and height of each atlas texture in pixels, one byte per pixel. The packing limits and the
// texture coordinates in GlyphAt both depend on it.
constexpr int kAtlasSize = 1024;

// Scripts that say nothing about which writing system a character belongs to; such characters
// follow their neighbours.
bool IsCommonScript(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
           script == HB_SCRIPT_UNKNOWN;
}

// The characters that end a line by themselves (they are not drawn).
bool IsLineEnd(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// Characters that do not start a new line when they pass the width limit in BreakParagraph. The
// no-break space is one of them.
bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0x00A0 || (c >= 0x2000 && c <= 0x200A);
}
}  // namespace

// Bare handles without a destructor: ~Font releases them, because the faces have to go before the
// library.
struct Font::Library {
    FT_Library library = nullptr;
    hb_buffer_t* buffer = nullptr;
};

// One font file, opened once and used at every size. `pixelSize` is the size last set on it, which
// lets Sized skip needless changes. The HarfBuzz font holds its own reference to the FreeType
// face, so the face is freed when both have let go.
struct Font::Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    int pixelSize = 0;
    ~Face() {
        if (hb) hb_font_destroy(hb);
        if (ft) FT_Done_Face(ft);
    }
};

// The glyphs rendered at one pixel size, packed in rows from the top left. Layouts keep pointers
// to the map's values; these stay valid as the map grows, but not after the atlas is destroyed, so
// no entry may be erased while a layout is in use.
struct Font::Atlas {
    unsigned texture = 0;
    int size = 0;
    // Where the next glyph goes, and the tallest glyph of the current row. Starting at 1 leaves an
    // empty border, so linear filtering at a glyph's edge picks up nothing foreign.
    int penX = 1, penY = 1, rowHeight = 0;
    // By face (high 32 bits) and glyph index.
    std::unordered_map<std::uint64_t, Glyph> glyphs;
    ~Atlas() {
        if (texture) glDeleteTextures(1, &texture);
    }
};

// One hard line of text (up to a mandatory break) with what shaping and ordering need of
// each of its code points.
struct Font::Paragraph {
    // Without its line-end characters. The four vectors below run parallel to it, one entry per
    // code point; `faces` holds indices into the font's face list.
    std::u32string text;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiLevel> levels;
    std::vector<std::size_t> faces;
    std::vector<hb_script_t> scripts;
    // Goes in as neutral, which lets FriBidi take the direction from the text, and comes out as
    // the direction it found. It stays neutral for an empty line.
    FriBidiParType base = FRIBIDI_PAR_ON;

    /// The bidirectional types and embedding levels of the text (all left to right when the
    /// library cannot tell).
    void ResolveDirections() {
        const std::size_t n = text.size();
        const auto* str = reinterpret_cast<const FriBidiChar*>(text.data());
        types.resize(n);
        levels.assign(n, 0);
        if (!n) return;
        std::vector<FriBidiBracketType> brackets(n);
        fribidi_get_bidi_types(str, static_cast<FriBidiStrIndex>(n), types.data());
        fribidi_get_bracket_types(str, static_cast<FriBidiStrIndex>(n), types.data(),
                                  brackets.data());
        // The result is the highest level plus one, so 0 can only mean failure.
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(),
                                                static_cast<FriBidiStrIndex>(n), &base,
                                                levels.data()) == 0) {
            levels.assign(n, 0);
            base = FRIBIDI_PAR_LTR;
        }
    }

    /// The script of every character: common characters (spaces, digits, punctuation, marks)
    /// take the script of the text before them, or after them at the start.
    void ResolveScripts() {
        hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
        const std::size_t n = text.size();
        scripts.resize(n);
        hb_script_t current = HB_SCRIPT_COMMON;
        // In "1 a" the first pass leaves "1" and the space common, as no script came before them;
        // the backward pass then gives them the Latin of "a". Text with only common characters
        // stays common.
        for (std::size_t k = 0; k < n; ++k) {
            hb_script_t s = hb_unicode_script(unicode, text[k]);
            if (!IsCommonScript(s)) current = s;
            scripts[k] = current;
        }
        for (std::size_t k = n; k-- > 0;) {
            if (!IsCommonScript(scripts[k]))
                current = scripts[k];
            else
                scripts[k] = current;
        }
    }
};

// Picks for each file the first directory that has it, starting with the one from the environment.
// The order of the result matters, because FaceFor prefers earlier faces.
std::vector<std::string> Font::DefaultPaths() {
    std::vector<std::string> out;
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("CORVANE_FONT_DIR")) dirs.emplace_back(env);
    dirs.emplace_back("/usr/share/fonts/truetype");
    dirs.emplace_back("/usr/share/fonts");
    for (const char* file : {"dejavu/DejaVuSans.ttf", "wqy/wqy-microhei.ttc"}) {
        for (const auto& dir : dirs) {
            std::error_code ec;
            auto path = std::filesystem::path(dir) / file;
            if (std::filesystem::is_regular_file(path, ec)) {
                out.push_back(path.string());
                break;
            }
        }
    }
    return out;
}

// A file that does not open is noted in `_error` and skipped, so a font can work and still carry
// an error. With no face at all, the other methods fall back to blank glyphs, empty layouts and
// the pixel size as metrics.
Font::Font(std::vector<std::string> paths) : _ft(std::make_unique<Library>()) {
    if (paths.empty()) paths = DefaultPaths();
    if (FT_Init_FreeType(&_ft->library) != 0) {
        _error = "FreeType does not start";
        // Tells the destructor that there is no library to shut down.
        _ft->library = nullptr;
        return;
    }
    _ft->buffer = hb_buffer_create();
    for (const auto& path : paths) {
        FT_Face face = nullptr;
        // Index 0 takes the first face of a font collection.
        if (FT_New_Face(_ft->library, path.c_str(), 0, &face) == 0) {
            auto f = std::make_unique<Face>();
            f->ft = face;
            // Set before the HarfBuzz font is made, because that takes its scale from the face's
            // current size.
            FT_Set_Pixel_Sizes(face, 0, 16);
            f->pixelSize = 16;
            f->hb = hb_ft_font_create_referenced(face);
            // Hinted advances, as the glyph bitmaps are hinted.
            hb_ft_font_set_load_flags(f->hb, FT_LOAD_DEFAULT);
            _faces.push_back(std::move(f));
        } else {
            _error += (_error.empty() ? "" : "; ") + ("cannot open font " + path);
        }
    }
    if (_faces.empty() && _error.empty()) _error = "no font files found";
}

// FT_Done_FreeType also destroys the faces that are still open, so they have to be released first.
// Clearing the atlases deletes their textures.
Font::~Font() {
    _atlases.clear();
    _faces.clear();
    if (_ft->buffer) hb_buffer_destroy(_ft->buffer);
    if (_ft->library) FT_Done_FreeType(_ft->library);
}

// Creates the atlas at the first use of a size. The texture starts zeroed because the gaps between
// glyphs are never written, yet filtering may read them.
Font::Atlas& Font::AtlasFor(int pixelSize) {
    auto& slot = _atlases[pixelSize];
    if (!slot) {
        slot = std::make_unique<Atlas>();
        slot->size = pixelSize;
        glGenTextures(1, &slot->texture);
        glBindTexture(GL_TEXTURE_2D, slot->texture);
        std::vector<unsigned char> zero(static_cast<std::size_t>(kAtlasSize) * kAtlasSize, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                     zero.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return *slot;
}

// Looks up without creating: 0 means that no glyph of this size has been requested yet.
unsigned Font::AtlasTexture(int pixelSize) const {
    auto it = _atlases.find(pixelSize);
    return it == _atlases.end() ? 0 : it->second->texture;
}

// Sets the face to the size and tells HarfBuzz to read the metrics again, without which shaping
// would go on with the old scale. The size holds only until the next call for the same face, so
// call this right before each use.
Font::Face& Font::Sized(std::size_t face, int pixelSize) {
    Face& f = *_faces[face];
    if (f.pixelSize != pixelSize) {
        FT_Set_Pixel_Sizes(f.ft, 0, static_cast<FT_UInt>(pixelSize));
        hb_ft_font_changed(f.hb);
        f.pixelSize = pixelSize;
    }
    return f;
}

// `previous` is the face of the preceding character, or the number of faces when there is none. A
// space after a Chinese character thus stays in the Chinese font even if the first font has a
// space too, which avoids splitting the run. When no face has the character, the result is still a
// valid index and the lookup there gives glyph 0, the font's missing-glyph shape.
std::size_t Font::FaceFor(char32_t codepoint, std::size_t previous) const {
    // Spaces, punctuation and marks stay in the face of the text around them when it has them.
    const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), codepoint);
    if (previous < _faces.size() && IsCommonScript(script) &&
        FT_Get_Char_Index(_faces[previous]->ft, codepoint))
        return previous;
    for (std::size_t i = 0; i < _faces.size(); ++i)
        if (FT_Get_Char_Index(_faces[i]->ft, codepoint)) return i;
    return previous < _faces.size() ? previous : 0;
}

// One character without shaping or context. The reference stays valid as long as the font does.
const Glyph& Font::GetGlyph(char32_t codepoint, int pixelSize) {
    if (_faces.empty()) {
        static const Glyph none;
        return none;
    }
    const std::size_t face = FaceFor(codepoint, _faces.size());
    return GlyphAt(face, FT_Get_Char_Index(_faces[face]->ft, codepoint), pixelSize);
}

const Glyph& Font::GlyphAt(std::size_t face, unsigned index, int pixelSize) {
    Atlas& atlas = AtlasFor(pixelSize);
    // Glyph indices count separately in each font file, so the face has to be part of the key.
    const std::uint64_t key = (static_cast<std::uint64_t>(face) << 32) | index;
    if (auto it = atlas.glyphs.find(key); it != atlas.glyphs.end()) return it->second;
    // Entered before rendering, so a glyph that fails to load or has no image is remembered as it
    // is and not tried again.
    Glyph& glyph = atlas.glyphs[key];
    FT_Face ft = Sized(face, pixelSize).ft;
    if (FT_Load_Glyph(ft, index, FT_LOAD_RENDER) != 0) return glyph;
    const FT_Bitmap& bm = ft->glyph->bitmap;
    glyph.width = static_cast<int>(bm.width);
    glyph.height = static_cast<int>(bm.rows);
    glyph.left = ft->glyph->bitmap_left;
    glyph.top = ft->glyph->bitmap_top;
    // FreeType counts in 1/64 pixel: an advance of 640 is 10 pixels.
    glyph.advance = static_cast<float>(ft->glyph->advance.x) / 64.0f;
    // A space, for example, has an advance but no image, and takes no room in the atlas.
    if (glyph.width == 0 || glyph.height == 0) return glyph;
    // With penX at 1000 a glyph 30 wide would need 1031 columns, so it starts a new row, one pixel
    // below the tallest glyph of the last one.
    if (atlas.penX + glyph.width + 1 > kAtlasSize) {
        atlas.penX = 1;
        atlas.penY += atlas.rowHeight + 1;
        atlas.rowHeight = 0;
    }
    if (atlas.penY + glyph.height + 1 > kAtlasSize) {
        // The atlas is full: the glyph keeps its metrics and draws as nothing.
        glyph.width = glyph.height = 0;
        return glyph;
    }
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The bitmap's rows can be longer than the glyph is wide, so the upload steps by the pitch. It
    // is set back to 0 below, since the setting is global to the context and would distort later
    // uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, bm.pitch);
    glTexSubImage2D(GL_TEXTURE_2D, 0, atlas.penX, atlas.penY, glyph.width, glyph.height, GL_RED,
                    GL_UNSIGNED_BYTE, bm.buffer);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const float s = 1.0f / kAtlasSize;
    glyph.u0 = atlas.penX * s;
    glyph.v0 = atlas.penY * s;
    glyph.u1 = (atlas.penX + glyph.width) * s;
    glyph.v1 = (atlas.penY + glyph.height) * s;
    atlas.penX += glyph.width + 1;
    atlas.rowHeight = std::max(atlas.rowHeight, glyph.height);
    return glyph;
}

// Taken from the first face only, so the baseline does not shift when a line contains characters
// from a fallback font.
float Font::Ascender(int pixelSize) {
    if (_faces.empty()) return static_cast<float>(pixelSize);
    return static_cast<float>(Sized(0, pixelSize).ft->size->metrics.ascender) / 64.0f;
}

float Font::LineHeight(int pixelSize) {
    if (_faces.empty()) return static_cast<float>(pixelSize);
    return static_cast<float>(Sized(0, pixelSize).ft->size->metrics.height) / 64.0f;
}

namespace {
// A stretch of one line with one bidirectional level, script and face.
struct Run {
    // A half-open range of code point indices. Script and face are not stored: every character of
    // a run shares those of `start`.
    std::size_t start = 0, end = 0;
    FriBidiLevel level = 0;
};
}  // namespace

// Shapes `p.text[start, end)` in runs and calls `emit(face, info, position)` for each glyph:
// runs in visual order when `levels` are given (the line's resolved levels), else in logical
// order.
template <typename Emit>
static void ShapeRuns(hb_buffer_t* buffer, const std::vector<hb_font_t*>& fonts,
                      const std::u32string& text, const std::vector<FriBidiLevel>& levels,
                      const std::vector<std::size_t>& faces,
                      const std::vector<hb_script_t>& scripts, std::size_t start, std::size_t end,
                      bool visual, Emit emit) {
    // A new run begins wherever level, face or script changes, since HarfBuzz shapes with one
    // direction, font and script at a time.
    std::vector<Run> runs;
    for (std::size_t i = start; i < end; ++i) {
        if (runs.empty() || levels[i] != runs.back().level ||
            faces[i] != faces[runs.back().start] || scripts[i] != scripts[runs.back().start])
            runs.push_back({i, i + 1, levels[i]});
        else
            runs.back().end = i + 1;
    }
    if (visual && !runs.empty()) {
        // Rule L2: from the highest level down to the lowest odd one, reverse every sequence of
        // runs at that level or above.
        FriBidiLevel high = 0, low = 127;
        for (const Run& r : runs) {
            high = std::max(high, r.level);
            low = std::min(low, r.level);
        }
        // Runs A to E with levels 0, 1, 2, 1, 0 give high = 2 and low = 1. Level 2 reverses C
        // alone, level 1 reverses B C D, and the order becomes A D C B E. With every level at 0,
        // low becomes 1 and the loop does not run.
        if (low % 2 == 0) ++low;
        for (FriBidiLevel level = high; level >= low; --level) {
            for (std::size_t i = 0; i < runs.size();) {
                if (runs[i].level < level) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < runs.size() && runs[j].level >= level)
                    ++j;
                std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i),
                             runs.begin() + static_cast<std::ptrdiff_t>(j));
                i = j;
            }
        }
    }
    for (const Run& r : runs) {
        hb_buffer_clear_contents(buffer);
        // The whole text is passed with the run's range, so that HarfBuzz sees the neighbouring
        // characters, which matters for joined scripts. It also makes each glyph's cluster an
        // index into the whole text, on which Advances relies.
        hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                            static_cast<int>(text.size()), static_cast<unsigned>(r.start),
                            static_cast<int>(r.end - r.start));
        // HarfBuzz returns right-to-left glyphs already in left-to-right drawing order, so only
        // the runs had to be reordered above.
        hb_buffer_set_direction(buffer, r.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, scripts[r.start]);
        // Fills in only what is still unset, which here leaves the language.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(fonts[faces[r.start]], buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned k = 0; k < count; ++k)
            emit(faces[r.start], info[k], pos[k]);
    }
}

// The width each code point contributes, measured on the unbroken paragraph. A glyph's advance is
// booked on the first character of its cluster: in a ligature of "fi", "f" gets the full width and
// "i" gets 0. Order does not matter for these sums, so the runs stay logical.
std::vector<float> Font::Advances(Paragraph& p, int pixelSize) {
    std::vector<hb_font_t*> fonts;
    for (std::size_t i = 0; i < _faces.size(); ++i)
        fonts.push_back(Sized(i, pixelSize).hb);
    std::vector<float> out(p.text.size(), 0.0f);
    ShapeRuns(_ft->buffer, fonts, p.text, p.levels, p.faces, p.scripts, 0, p.text.size(), false,
              [&](std::size_t, const hb_glyph_info_t& info, const hb_glyph_position_t& pos) {
                  if (info.cluster < out.size()) out[info.cluster] += pos.x_advance / 64.0f;
              });
    return out;
}

// Shapes one line and appends its glyphs from left to right. It works on a copy of the levels,
// because FriBidi overwrites those at the line's end while the paragraph's other lines still need
// the originals.
void Font::LayoutLine(Paragraph& p, std::size_t start, std::size_t end, int pixelSize,
                      TextLine& out) {
    out.rightToLeft = p.base == FRIBIDI_PAR_RTL;
    // An empty line keeps its direction but gets no glyphs and no width.
    if (start >= end) return;
    // Rule L1 for this line: white space at its end goes back to the paragraph's level.
    std::vector<FriBidiLevel> levels = p.levels;
    (void)!fribidi_reorder_line(0, p.types.data() + start,
                                static_cast<FriBidiStrIndex>(end - start), 0, p.base,
                                levels.data() + start, nullptr, nullptr);
    std::vector<hb_font_t*> fonts;
    for (std::size_t i = 0; i < _faces.size(); ++i)
        fonts.push_back(Sized(i, pixelSize).hb);
    struct Pending {
        std::size_t face;
        unsigned index;
        float x, y;
    };
    std::vector<Pending> pending;
    // Only advances move the pen; a glyph's offsets shift that glyph alone, as for a mark placed
    // over a letter.
    float pen = 0;
    ShapeRuns(_ft->buffer, fonts, p.text, levels, p.faces, p.scripts, start, end, true,
              [&](std::size_t face, const hb_glyph_info_t& info, const hb_glyph_position_t& pos) {
                  pending.push_back(
                      {face, info.codepoint, pen + pos.x_offset / 64.0f, pos.y_offset / 64.0f});
                  pen += pos.x_advance / 64.0f;
              });
    // Glyphs are rendered after shaping: rendering sizes the faces as shaping does, but the
    // positions are already read.
    for (const Pending& g : pending)
        out.glyphs.push_back({&GlyphAt(g.face, g.index, pixelSize), g.x, g.y});
    // Includes the spaces at the line's end, so it can be larger than the limit the line was
    // broken to.
    out.width = pen;
}

// One hard line of text, read for shaping: its directions, scripts and faces.
Font::Paragraph Font::ReadParagraph(std::u32string text) const {
    Paragraph p;
    p.text = std::move(text);
    p.ResolveDirections();
    p.ResolveScripts();
    const std::size_t n = p.text.size();
    p.faces.resize(n);
    // One past the last face means that no character came before; from then on each choice is
    // passed to the next.
    std::size_t face = _faces.size();
    for (std::size_t k = 0; k < n; ++k)
        face = p.faces[k] = FaceFor(p.text[k], face);
    return p;
}

// Lays out a paragraph as lines no wider than `maxWidth` (none when 0 or less), broken greedily
// at the allowed opportunities; spaces at a line's end hang over.
void Font::BreakParagraph(Paragraph& p, std::span<const char> breaks, int pixelSize, float maxWidth,
                          TextLayout& layout) {
    const std::size_t n = p.text.size();
    if (maxWidth <= 0) {
        layout.lines.emplace_back();
        LayoutLine(p, 0, n, pixelSize, layout.lines.back());
        return;
    }
    const std::vector<float> advances = Advances(p, pixelSize);
    std::size_t start = 0, opportunity = 0;
    float width = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // With a limit of 50 and 10 per character, "aaa bbb" overflows at the second "b" (50 +
        // 10). The last opportunity is 4, so the first line is "aaa " and the next starts at the
        // first "b". A word without an opportunity inside is not split and runs past the limit.
        if (!IsSpace(p.text[k]) && width + advances[k] > maxWidth && opportunity > start) {
            layout.lines.emplace_back();
            LayoutLine(p, start, opportunity, pixelSize, layout.lines.back());
            start = opportunity;
            width = 0;
            // The characters between the break and k are already read and now belong to the new
            // line, so their width is counted again.
            for (std::size_t j = start; j < k; ++j)
                width += advances[j];
        }
        width += advances[k];
        // The entry for k describes the position after it, so the next line would start at k + 1.
        if (breaks[k] == LINEBREAK_ALLOWBREAK) opportunity = k + 1;
    }
    layout.lines.emplace_back();
    LayoutLine(p, start, n, pixelSize, layout.lines.back());
}

TextLayout Font::Layout(std::string_view input, int pixelSize, float maxWidth) {
    TextLayout layout;
    if (_faces.empty()) return layout;
    static std::once_flag breaksReady;
    // The line-break library needs its global setup once per process, whichever font comes first.
    std::call_once(breaksReady, [] { init_linebreak(); });
    const std::u32string all = Engine::Text::Utf8ToUtf32(input);
    std::vector<char> breaks(all.size());
    if (!all.empty())
        set_linebreaks_utf32(reinterpret_cast<const utf32_t*>(all.data()), all.size(), nullptr,
                             breaks.data());
    std::size_t lineStart = 0;
    // Runs one step past the last character, so that text after the last mandatory break is laid
    // out too.
    for (std::size_t i = 0; i <= all.size(); ++i) {
        // A hard line ends after each mandatory break and at the end of the text.
        const bool last = i == all.size();
        if (!last && breaks[i] != LINEBREAK_MUSTBREAK) continue;
        std::size_t lineEnd = last ? i : i + 1;
        const std::size_t nextStart = lineEnd;
        // Drops both characters of "\r\n", where the break comes after the second.
        while (lineEnd > lineStart && IsLineEnd(all[lineEnd - 1]))
            --lineEnd;
        // Nothing is left after a final break, so "ab\n" gives one line. Empty input has no lines
        // yet and goes on to get a single empty one.
        if (last && lineStart == all.size() && !layout.lines.empty()) break;
        Paragraph p = ReadParagraph(all.substr(lineStart, lineEnd - lineStart));
        BreakParagraph(p, std::span<const char>(breaks).subspan(lineStart, lineEnd - lineStart),
                       pixelSize, maxWidth, layout);
        lineStart = nextStart;
    }
    for (const TextLine& line : layout.lines)
        layout.width = std::max(layout.width, line.width);
    return layout;
}

// Does the complete layout and so also renders new glyphs into the atlas. For several lines this
// is the widest one.
float Font::Measure(std::string_view text, int pixelSize) {
    return Layout(text, pixelSize).width;
}

}  // namespace Render
