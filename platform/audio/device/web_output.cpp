// The sound device on the page's Web Audio context (the web build). Each block of the mix is
// scheduled as a buffer right after the one before; as on the desktop, a block is dropped while
// more than a quarter second waits already. A page may start its context only after a user
// gesture: the context resumes on the first key, pointer or touch, and blocks written before
// that are dropped (the device is not playing yet).
#include <emscripten.h>

#include "platform/audio/outputs.h"
#include "platform/engine/errors.h"

namespace Audio {

namespace {

// clang-format off
EM_JS(int, corvane_audio_open, (int rate), {
    var AC = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!AC) return 0;
    var ctx;
    try { ctx = new AC({sampleRate: rate}); } catch (e) { return 0; }
    var state = {ctx: ctx, next: 0};
    var resume = function() { if (ctx.state !== "running") ctx.resume(); };
    ["keydown", "pointerdown", "touchstart"].forEach(function(type) {
        document.addEventListener(type, resume, {capture: true});
    });
    globalThis.corvaneAudio = globalThis.corvaneAudio || [];
    globalThis.corvaneAudio.push(state);
    return globalThis.corvaneAudio.length;
});

EM_JS(int, corvane_audio_write, (int device, const float* samples, int frames, int rate), {
    var state = globalThis.corvaneAudio[device - 1];
    var ctx = state.ctx;
    if (ctx.state !== "running") return 0;
    var now = ctx.currentTime;
    if (state.next < now) state.next = now;
    if (state.next - now > 0.25) return 0;
    var buffer = ctx.createBuffer(2, frames, rate);
    var left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    var base = samples >> 2;
    for (var i = 0; i < frames; ++i) {
        left[i] = HEAPF32[base + 2 * i];
        right[i] = HEAPF32[base + 2 * i + 1];
    }
    var source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    source.start(state.next);
    state.next += frames / rate;
    return 1;
});

EM_JS(void, corvane_audio_close, (int device), {
    var state = globalThis.corvaneAudio[device - 1];
    if (state) state.ctx.close();
    globalThis.corvaneAudio[device - 1] = null;
});
// clang-format on

}  // namespace

DeviceOutput::DeviceOutput() {
    _device = static_cast<unsigned>(corvane_audio_open(kSampleRate));
    if (_device == 0) throw Engine::InvalidOperationError("no sound device: no Web Audio here");
}

DeviceOutput::~DeviceOutput() {
    corvane_audio_close(static_cast<int>(_device));
}

void DeviceOutput::Write(const float* samples, int frames) {
    if (frames <= 0) return;
    if (corvane_audio_write(static_cast<int>(_device), samples, frames, kSampleRate))
        _frames += frames;
}

}  // namespace Audio
