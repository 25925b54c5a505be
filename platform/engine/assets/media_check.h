#pragma once
// Structure checks of sound and image files that their decoders do not make: every chunk of a
// WAVE file lies within the file, and every chunk of a PNG file matches its CRC-32. Shared by the
// asset reader and the content build, so both refuse the same damaged files.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Engine {

/// What is wrong with the chunks of the WAVE file `data`, or empty when each lies within it.
std::string WaveChunkFault(const std::uint8_t* data, std::size_t size);

/// The CRC-32 (ISO 3309, as PNG and zlib use it) of `size` bytes, continuing `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

/// What is wrong with the chunks of the PNG file `data` ("chunk IDAT: bad CRC"), or empty when
/// every chunk up to "IEND" lies within the file and matches its CRC. Not a PNG: empty.
std::string PngChunkFault(const std::uint8_t* data, std::size_t size);

}  // namespace Engine
