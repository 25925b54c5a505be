// The sound device on SDL2's audio subsystem (the desktop build).
#include <SDL.h>

#include <string>

#include "platform/audio/outputs.h"
#include "platform/engine/errors.h"

namespace Audio {

namespace {
constexpr int kBytesPerFrame = kChannels * 4;
}  // namespace

DeviceOutput::DeviceOutput() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        throw Engine::InvalidOperationError(std::string("no sound: ") + SDL_GetError());
    // Zero-initialising leaves the callback null, and SDL_QueueAudio works only on a device opened
    // without a callback.
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = 1024;
    SDL_AudioSpec have{};
    _device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (_device == 0) {
        // Copied before the subsystem shuts down, because SDL keeps its error text in a buffer
        // that later SDL calls may overwrite.
        std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw Engine::InvalidOperationError("no sound device: " + reason);
    }
    // SDL opens a device paused; without this call queued samples would pile up unheard.
    SDL_PauseAudioDevice(_device, 0);
}

DeviceOutput::~DeviceOutput() {
    SDL_CloseAudioDevice(_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void DeviceOutput::Write(const float* samples, int frames) {
    if (frames <= 0) return;
    // 48000 / 4 * 8 = 96000 bytes, or 12000 frames. The size is checked before queueing, so one
    // more block may still go past it.
    constexpr Uint32 kMaxQueued = kSampleRate / 4 * kBytesPerFrame;
    if (SDL_GetQueuedAudioSize(_device) > kMaxQueued) return;
    if (SDL_QueueAudio(_device, samples, static_cast<Uint32>(frames) * kBytesPerFrame) == 0)
        _frames += frames;
}

}  // namespace Audio
