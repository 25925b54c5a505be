/*
 * Stores the mix as a float WAV file on disk. The constructor creates the file and writes a header
 * for zero frames; after that, a write appends its samples at the end and rewrites the header at
 * offset 0 with the new totals. A failed seek or write sets `_failed`, and later writes then
 * return at once.
 */
#include "platform/audio/outputs.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/engine/errors.h"
#include "platform/engine/log.h"

namespace Audio {

// --- WAV file -----------------------------------------------------------------------------------

namespace {

// Shifting byte by byte gives the little-endian order RIFF requires, whatever the byte order of
// the host.
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr int kBytesPerFrame = kChannels * 4;

}  // namespace

WavFileOutput::WavFileOutput(const std::string& path) {
    _file = std::fopen(path.c_str(), "wb");
    if (!_file) throw Engine::IOError("cannot write " + path + ": " + std::strerror(errno));
    WriteHeader();
    // A destructor does not run for an object whose constructor throws, so the file has to be
    // closed here.
    if (_failed) {
        std::fclose(_file);
        _file = nullptr;
        throw Engine::IOError("cannot write " + path);
    }
}

WavFileOutput::~WavFileOutput() {
    if (_file) std::fclose(_file);
}

// RIFF header of a WAVE_FORMAT_IEEE_FLOAT file with a fact chunk, sized for the frames so far.
void WavFileOutput::WriteHeader() {
    std::uint8_t h[58];
    const auto data = static_cast<std::uint32_t>(_frames * kBytesPerFrame);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 58 - 8 = 50 plus the samples. For 100
    // frames, data is 800 and this field 850.
    PutU32(h + 4, 50 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 18);
    PutU16(h + 20, 3);  // IEEE float
    PutU16(h + 22, kChannels);
    PutU32(h + 24, kSampleRate);
    PutU32(h + 28, kSampleRate * kBytesPerFrame);
    PutU16(h + 32, kBytesPerFrame);
    PutU16(h + 34, 32);
    PutU16(h + 36, 0);
    std::memcpy(h + 38, "fact", 4);
    PutU32(h + 42, 4);
    PutU32(h + 46, static_cast<std::uint32_t>(_frames));
    std::memcpy(h + 50, "data", 4);
    PutU32(h + 54, data);
    if (std::fseek(_file, 0, SEEK_SET) != 0 || std::fwrite(h, sizeof h, 1, _file) != 1)
        _failed = true;
}

void WavFileOutput::Write(const float* samples, int frames) {
    if (!_file || _failed || frames <= 0) return;
    // The seek is needed because WriteHeader leaves the position just behind the header, where the
    // next block would overwrite earlier samples.
    if (std::fseek(_file, 0, SEEK_END) != 0 ||
        std::fwrite(samples, kBytesPerFrame, static_cast<std::size_t>(frames), _file) !=
            static_cast<std::size_t>(frames)) {
        _failed = true;
    } else {
        _frames += frames;
        WriteHeader();
    }
    if (_failed) Engine::Log::Error("[Audio] the sound file could not be written; it ends here");
    std::fflush(_file);
}

}  // namespace Audio
