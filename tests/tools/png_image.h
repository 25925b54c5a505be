#pragma once
// A PNG file read back as RGBA pixels, for looking at what a run drew.

#include <stb_image.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace ToolsTest {

struct Image {
    int width = 0, height = 0;  ///< 0 when the file could not be read
    std::vector<unsigned char> rgba;
    /// The red, green and blue of the pixel at (x, y), rows from the top.
    std::array<int, 3> At(int x, int y) const {
        const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

inline Image LoadPng(const std::filesystem::path& file) {
    Image image;
    int comp = 0;
    if (unsigned char* data = stbi_load(file.c_str(), &image.width, &image.height, &comp, 4)) {
        image.rgba.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
        stbi_image_free(data);
    }
    return image;
}

}  // namespace ToolsTest
