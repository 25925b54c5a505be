#pragma once
// Internal: packing the images of an atlas folder into sprite-atlas pages.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/assets/bundle_writer.h"

namespace Corvane::Pack::detail {

/// One decoded image of an atlas folder.
struct AtlasImage {
    std::string name;        // file name without extension: the sprite name
    std::string sourcePath;  // content path, for messages
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8
};

/// One page: its name (atlas name + "$" + index), its sprites and its PNG image.
struct AtlasPage {
    std::string name;
    std::vector<Engine::AssetPayload::SpriteInfo> sprites;
    std::vector<std::uint8_t> png;
};

/// Packs the images onto pages of at most `pageSize` pixels square (2 pixels apart), filling
/// page $0 first. Fails with `PackError` for an image larger than a page.
std::vector<AtlasPage> PackAtlas(const std::string& atlasName, std::vector<AtlasImage> images,
                                 int pageSize);

/// Encodes RGBA8 pixels as PNG.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace Corvane::Pack::detail
