/*
 * Places images on as few rounds of atlas pages as the packer needs and encodes each page as a
 * PNG. `PackAtlas` offers all images still left to a fresh page, copies the placed ones into its
 * pixels, records them as sprites and carries the others into the next round. The size check at
 * the start is what lets this loop end, since an image that fits an empty page is placed sooner or
 * later.
 */
#include "corvane/pack/detail/atlas.h"

#include <stb_image_write.h>
#include <stb_rect_pack.h>

#include <algorithm>
#include <cstring>

#include "corvane/pack/pack.h"

namespace Corvane::Pack::detail {

namespace {

// Added to the right and bottom of each rectangle, so neighbours stay two transparent pixels
// apart: a 10x6 image reserves 12x8.
constexpr int kPadding = 2;

// `context` is the vector whose address `EncodePng` passes. Appending keeps the output right
// however many pieces the encoder delivers.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    auto* p = static_cast<std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

// `rgba` must hold width * height * 4 bytes with no gap between rows, because the stride passed is
// width * 4.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out;
    if (!stbi_write_png_to_func(&AppendBytes, &out, width, height, 4, rgba.data(), width * 4))
        throw PackError("cannot encode an atlas page as PNG");
    return out;
}

std::vector<AtlasPage> PackAtlas(const std::string& atlasName, std::vector<AtlasImage> images,
                                 int pageSize) {
    for (const auto& img : images) {
        // The padding counts too: on a page of 256 pixels the longest side allowed is 254. A
        // larger image would never be placed and would keep the loop below running forever.
        if (img.width + kPadding > pageSize || img.height + kPadding > pageSize)
            throw PackError(img.sourcePath + " (" + std::to_string(img.width) + "x" +
                            std::to_string(img.height) + ") does not fit on an atlas page of " +
                            std::to_string(pageSize) + " pixels; raise \"atlasPageSize\"");
    }
    // Tallest first packs tighter; the name keeps the order stable.
    std::sort(images.begin(), images.end(), [](const AtlasImage& a, const AtlasImage& b) {
        if (a.height != b.height) return a.height > b.height;
        return a.name < b.name;
    });
    std::vector<AtlasPage> pages;
    std::vector<AtlasImage> left = std::move(images);
    while (!left.empty()) {
        // With one node per pixel of page width, the packer need not round widths up.
        std::vector<stbrp_node> nodes(static_cast<std::size_t>(pageSize));
        stbrp_context ctx;
        stbrp_init_target(&ctx, pageSize, pageSize, nodes.data(), static_cast<int>(nodes.size()));
        std::vector<stbrp_rect> rects(left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            // The id leads from a rectangle back to its image in `left`.
            rects[i].id = static_cast<int>(i);
            rects[i].w = left[i].width + kPadding;
            rects[i].h = left[i].height + kPadding;
        }
        stbrp_pack_rects(&ctx, rects.data(), static_cast<int>(rects.size()));
        // The page is cropped to what is used, without the outer padding: a 10-pixel-wide image at
        // x 12 has w 12 and gives 12 + 12 - 2 = 22. Starting at 1 rules out a page of size zero.
        int usedW = 1, usedH = 1;
        for (const auto& r : rects) {
            if (!r.was_packed) continue;
            usedW = std::max(usedW, r.x + r.w - kPadding);
            usedH = std::max(usedH, r.y + r.h - kPadding);
        }
        AtlasPage page;
        page.name = atlasName + "$" + std::to_string(pages.size());
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(usedW) * usedH * 4, 0);
        std::vector<AtlasImage> rest;
        for (const auto& r : rects) {
            AtlasImage& img = left[static_cast<std::size_t>(r.id)];
            if (!r.was_packed) {
                rest.push_back(std::move(img));
                continue;
            }
            // Rows are copied one by one because page and image differ in width. With `usedW` 22
            // and x 12, page row 3 starts at byte (3 * 22 + 12) * 4 = 312.
            for (int y = 0; y < img.height; ++y) {
                std::memcpy(&pixels[(static_cast<std::size_t>(r.y + y) * usedW + r.x) * 4],
                            &img.pixels[static_cast<std::size_t>(y) * img.width * 4],
                            static_cast<std::size_t>(img.width) * 4);
            }
            // The rectangle leaves the padding out. The last value is the image's centre measured
            // from its own corner, so 10x6 gives (5, 3).
            page.sprites.push_back(
                {img.name,
                 Engine::Rect{static_cast<float>(r.x), static_cast<float>(r.y),
                              static_cast<float>(img.width), static_cast<float>(img.height)},
                 Engine::Vector2{img.width / 2.0f, img.height / 2.0f}});
        }
        std::sort(page.sprites.begin(), page.sprites.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        page.png = EncodePng(usedW, usedH, pixels);
        pages.push_back(std::move(page));
        left = std::move(rest);
    }
    return pages;
}

}  // namespace Corvane::Pack::detail
