// Arbitrary bytes decoded as a sound (WAV, or Ogg Vorbis when they begin like one), as the bundle
// reader decodes audio clips. Malformed or oversized data fails with an error, never a crash, an
// out-of-bounds read or a huge allocation.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/engine/assets/detail/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    int channels = 0, frequency = 0;
    std::vector<float> samples;
    if (Engine::detail::DecodeAudio(data, size, channels, frequency, samples, error)) {
        if (channels <= 0 || frequency <= 0 || samples.size() % channels != 0) std::abort();
    }
    return 0;
}
