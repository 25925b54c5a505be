#include "platform/audio/mixer.h"
#include "platform/engine/trace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/player.h"
#include "platform/engine/player_local.h"
#include "platform/engine/time.h"

namespace Audio {

namespace {

// What the mixer keeps across players: its output and the bus of the current pass.
struct State {
    std::shared_ptr<Output> output;
    std::vector<float> bus;
    bool mixing = false;
};

State& S() {
    static State state;
    return state;
}

// The running player's inputs, mixed from its Render hook; they go with the player, and the next
// `Add` attaches to the player then running.
struct PlayerMix {
    std::vector<MixerInput*> inputs;
    double pending = 0;  // frames owed to the next frame, below 1
    long long mixed = 0;
    bool removedWhileMixing = false;

    void Frame() {
        Engine::Trace::Scope scope("audio", "mix the sound");
        pending += static_cast<double>(Engine::Time::unscaledDeltaTime()) * kSampleRate;
        const double whole = std::floor(pending);
        pending -= whole;
        if (whole > 0) Mixer::MixFrames(static_cast<int>(whole));
    }
};
using Current = Engine::PlayerLocal<PlayerMix, Engine::FramePhase::Render>;

}  // namespace

void Mixer::Add(MixerInput* input) {
    if (!input) return;
    PlayerMix* mix = Current::Get(true);
    if (!mix) return;
    if (std::find(mix->inputs.begin(), mix->inputs.end(), input) == mix->inputs.end())
        mix->inputs.push_back(input);
}

void Mixer::Remove(MixerInput* input) {
    PlayerMix* mix = Current::Get(false);
    if (!mix) return;
    auto it = std::find(mix->inputs.begin(), mix->inputs.end(), input);
    if (it == mix->inputs.end()) return;
    if (S().mixing) {
        *it = nullptr;  // compacted after the pass
        mix->removedWhileMixing = true;
    } else {
        mix->inputs.erase(it);
    }
}

int Mixer::inputCount() {
    const PlayerMix* mix = Current::Get(false);
    if (!mix) return 0;
    return static_cast<int>(std::count_if(mix->inputs.begin(), mix->inputs.end(),
                                          [](const MixerInput* i) { return i != nullptr; }));
}

void Mixer::SetOutput(std::shared_ptr<Output> output) {
    S().output = std::move(output);
}

const std::shared_ptr<Output>& Mixer::output() {
    return S().output;
}

long long Mixer::framesMixed() {
    const PlayerMix* mix = Current::Get(false);
    return mix ? mix->mixed : 0;
}

void Mixer::MixFrames(int frames) {
    if (frames <= 0) return;
    State& s = S();
    if (s.mixing) return;  // an input that mixes the mixer again gets nothing
    PlayerMix* mix = Current::Get(false);
    s.bus.assign(static_cast<std::size_t>(frames) * kChannels, 0.0f);
    if (mix) {
        s.mixing = true;
        // Inputs added by an input during the pass are mixed from the next pass on.
        const std::size_t count = mix->inputs.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (MixerInput* input = mix->inputs[i]) input->Mix(s.bus.data(), frames);
        }
        s.mixing = false;
        if (mix->removedWhileMixing) {
            std::erase(mix->inputs, nullptr);
            mix->removedWhileMixing = false;
        }
        mix->mixed += frames;
    }
    if (!s.output) return;
    // The output converts to integers: a NaN from any input must not reach it.
    // Written without a branch per sample so that the loop vectorises (v != v: NaN).
    float* bus = s.bus.data();
    const std::size_t n = s.bus.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float v = bus[i];
        const float c = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
        bus[i] = v != v ? 0.0f : c;
    }
    s.output->Write(s.bus.data(), frames);
}

}  // namespace Audio
