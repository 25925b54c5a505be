// Audio decoding: WAVE (PCM and float) and Ogg Vorbis to interleaved float samples. Kept apart
// from the other decoders because the Vorbis header defines short macro names.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/engine/assets/detail/decode.h"
#include "platform/engine/assets/media_check.h"

#include <stb_vorbis.h>

namespace Engine::detail {

namespace {

// Builds the value byte by byte, so it reads little-endian data on any host and from unaligned
// addresses. The casts come before the shifts because a top byte of 128 or more would not fit a
// signed int after << 24. Four readable bytes must follow p.
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Walks the chunk list first and converts samples afterwards, so the format and data chunks may
// come in either order; if one repeats, the last wins. On failure channels and frequency may
// already have been overwritten.
bool DecodeWav(const std::uint8_t* data, std::size_t size, int& channels, int& frequency,
               std::vector<float>& samples, std::string& error) {
    if (size < 12 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        error = "not a WAVE file";
        return false;
    }
    // A chunk that claims more bytes than follow (a damaged length) is refused, never read short.
    if (std::string fault = WaveChunkFault(data, size); !fault.empty()) {
        error = "damaged WAVE file: " + fault;
        return false;
    }
    std::size_t pos = 12;
    int format = 0, bits = 0;
    channels = 0;
    const std::uint8_t* pcm = nullptr;
    std::size_t pcmSize = 0;
    // pos is at most size here, since the break below leaves the loop otherwise; without that the
    // unsigned subtraction would wrap to a huge value.
    while (size - pos >= 8) {
        const std::uint32_t chunk = U32(data + pos + 4);  // within the file: checked above
        const std::uint8_t* body = data + pos + 8;
        if (std::memcmp(data + pos, "fmt ", 4) == 0 && chunk >= 16) {
            format = U16(body);
            channels = U16(body + 2);
            frequency = static_cast<int>(U32(body + 4));
            bits = U16(body + 14);
            // The extensible form stores the real format code in the first two bytes of its
            // subformat field at offset 24, hence the need for 26 bytes.
            if (format == 0xFFFE && chunk >= 26) format = U16(body + 24);  // extensible
        } else if (std::memcmp(data + pos, "data", 4) == 0) {
            pcm = body;
            pcmSize = chunk;
        }
        // Chunks are padded to even length: one of 5 bytes advances pos by 8 + 5 + 1 = 14.
        pos += 8 + static_cast<std::size_t>(chunk) + (chunk & 1);
        if (pos > size) break;
    }
    if (!pcm || channels <= 0 || frequency <= 0) {
        error = "WAVE file without fmt or data chunk";
        return false;
    }
    const int bytesPer = bits / 8;
    bool ok = (format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
              (format == 3 && bits == 32);
    if (!ok) {
        error = "unsupported WAVE encoding (format " + std::to_string(format) + ", " +
                std::to_string(bits) + " bits)";
        return false;
    }
    // Integer division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2 frames, 4
    // samples. The checks above keep the divisor from being zero.
    std::size_t frames = pcmSize / (static_cast<std::size_t>(bytesPer) * channels);
    samples.resize(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint8_t* s = pcm + i * bytesPer;
        float v = 0;
        if (format == 3) {
            std::uint32_t u = U32(s);
            std::memcpy(&v, &u, 4);
        } else if (bits == 8) {
            // 8-bit WAVE samples are unsigned around 128: 0 becomes -1, 128 becomes 0.
            v = (s[0] - 128) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<std::int16_t>(U16(s)) / 32768.0f;
        } else if (bits == 24) {
            // The three bytes fill the top of the integer so that their sign bit lands in bit 31.
            // Bytes FF FF FF give -256, and the division by 256 brings that back to -1.
            std::int32_t x = (s[0] << 8 | s[1] << 16 | s[2] << 24);
            v = static_cast<float>(x / 256) / 8388608.0f;
        } else {
            v = static_cast<float>(static_cast<std::int32_t>(U32(s)) / 2147483648.0);
        }
        samples[i] = v;
    }
    return true;
}

}  // namespace

bool DecodeAudio(const std::uint8_t* data, std::size_t size, int& channels, int& frequency,
                 std::vector<float>& samples, std::string& error) {
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0)
        return DecodeWav(data, size, channels, frequency, samples, error);
    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0 &&
        size <= static_cast<std::size_t>(INT_MAX)) {
        short* out = nullptr;
        // The decoder takes an int length, hence the INT_MAX test above. It returns frames per
        // channel, negative on failure, and allocates the buffer that both paths below free.
        int frames =
            stb_vorbis_decode_memory(data, static_cast<int>(size), &channels, &frequency, &out);
        if (frames < 0 || !out || channels <= 0) {
            std::free(out);
            error = "unreadable Ogg Vorbis data";
            return false;
        }
        samples.resize(static_cast<std::size_t>(frames) * channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = out[i] / 32768.0f;
        std::free(out);
        return true;
    }
    error = "audio is neither WAVE nor Ogg Vorbis";
    return false;
}

}  // namespace Engine::detail
