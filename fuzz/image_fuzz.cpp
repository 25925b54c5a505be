// Arbitrary bytes decoded as an image (PNG, JPEG), as the bundle reader and the texture download
// decode them. Malformed or oversized images fail with an error, never a crash, an out-of-bounds
// read or a huge allocation.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/engine/assets/detail/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    if (Engine::detail::DecodeImage(data, size, width, height, pixels, error)) {
        if (width <= 0 || height <= 0 ||
            pixels.size() != static_cast<std::size_t>(width) * height * 4)
            std::abort();
    }
    return 0;
}
