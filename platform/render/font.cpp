#include "platform/render/font.h"

#include <epoxy/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <filesystem>

#include "platform/engine/text.h"

namespace Render {

namespace {
constexpr int kAtlasSize = 1024;

FT_Face Face(void* p) {
    return static_cast<FT_Face>(p);
}
}  // namespace

struct Font::Faces {
    FT_Library library = nullptr;
};

struct Font::Atlas {
    unsigned texture = 0;
    int size = 0;
    int penX = 1, penY = 1, rowHeight = 0;
    std::unordered_map<char32_t, Glyph> glyphs;
    ~Atlas() {
        if (texture) glDeleteTextures(1, &texture);
    }
};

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

Font::Font(std::vector<std::string> paths) : _ft(std::make_unique<Faces>()) {
    if (paths.empty()) paths = DefaultPaths();
    if (FT_Init_FreeType(&_ft->library) != 0) {
        _error = "FreeType does not start";
        _ft->library = nullptr;
        return;
    }
    for (const auto& path : paths) {
        FT_Face face = nullptr;
        if (FT_New_Face(_ft->library, path.c_str(), 0, &face) == 0)
            _faces.push_back(face);
        else
            _error += (_error.empty() ? "" : "; ") + ("cannot open font " + path);
    }
    if (_faces.empty() && _error.empty()) _error = "no font files found";
}

Font::~Font() {
    _atlases.clear();
    for (void* f : _faces)
        FT_Done_Face(Face(f));
    if (_ft->library) FT_Done_FreeType(_ft->library);
}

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

unsigned Font::AtlasTexture(int pixelSize) const {
    auto it = _atlases.find(pixelSize);
    return it == _atlases.end() ? 0 : it->second->texture;
}

const Glyph& Font::GetGlyph(char32_t codepoint, int pixelSize) {
    Atlas& atlas = AtlasFor(pixelSize);
    if (auto it = atlas.glyphs.find(codepoint); it != atlas.glyphs.end()) return it->second;
    Glyph& glyph = atlas.glyphs[codepoint];
    if (_faces.empty()) return glyph;
    FT_Face face = Face(_faces.front());
    FT_UInt index = 0;
    for (void* f : _faces) {
        index = FT_Get_Char_Index(Face(f), codepoint);
        if (index) {
            face = Face(f);
            break;
        }
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return glyph;
    const FT_Bitmap& bm = face->glyph->bitmap;
    glyph.width = static_cast<int>(bm.width);
    glyph.height = static_cast<int>(bm.rows);
    glyph.left = face->glyph->bitmap_left;
    glyph.top = face->glyph->bitmap_top;
    glyph.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
    if (glyph.width == 0 || glyph.height == 0) return glyph;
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

float Font::Ascender(int pixelSize) {
    if (_faces.empty()) return static_cast<float>(pixelSize);
    FT_Face face = Face(_faces.front());
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    return static_cast<float>(face->size->metrics.ascender) / 64.0f;
}

float Font::LineHeight(int pixelSize) {
    if (_faces.empty()) return static_cast<float>(pixelSize);
    FT_Face face = Face(_faces.front());
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    return static_cast<float>(face->size->metrics.height) / 64.0f;
}

float Font::Measure(std::string_view text, int pixelSize) {
    float width = 0;
    for (std::size_t i = 0; i < text.size();)
        width += GetGlyph(Engine::Text::NextCodepoint(text, i), pixelSize).advance;
    return width;
}

}  // namespace Render
