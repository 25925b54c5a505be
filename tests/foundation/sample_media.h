#pragma once
// Small images and sounds made in memory for the tests' content.

#include <stb_image_write.h>

#include <cstdint>
#include <vector>

namespace Corvane::Testing {

/// Appends what an stb writer hands over to the byte vector `ctx`.
inline void AppendBytes(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<std::uint8_t*>(data),
                static_cast<std::uint8_t*>(data) + size);
}

/// A w×h PNG of the colour (r, 0, 0).
inline std::vector<std::uint8_t> SolidPng(int w, int h, std::uint8_t r) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 3] = 255;
    }
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(&AppendBytes, &out, w, h, 4, px.data(), w * 4);
    return out;
}

/// A 16-bit PCM WAV of interleaved `samples` with `channels` channels at `rate` Hz.
inline std::vector<std::uint8_t> Wav16(const std::vector<std::int16_t>& samples, int channels,
                                       int rate) {
    std::vector<std::uint8_t> out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (auto s : samples)
        u16(static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace Corvane::Testing
