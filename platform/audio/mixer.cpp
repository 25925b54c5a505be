#include "platform/audio/mixer.h"
#include "platform/engine/trace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/player.h"
#include "platform/engine/time.h"

namespace Audio {

namespace {

// The mixer's state. The Render hook of the player holds a token; when that player ends, its
// hooks and the token go with it, so the next `Add` attaches to the new player (a player made
// later may sit at the same address, so the address cannot tell).
struct State {
    std::vector<MixerInput*> inputs;
    std::shared_ptr<Output> output;
    std::weak_ptr<void> token;
    std::vector<float> bus;
    double pending = 0;  // frames owed to the next frame, below 1
    long long mixed = 0;
    bool mixing = false;
    bool removedWhileMixing = false;
};

State& S() {
    static State state;
    return state;
}

void Advance() {
    Engine::Trace::Scope scope("audio", "mix the sound");
    State& s = S();
    s.pending += static_cast<double>(Engine::Time::unscaledDeltaTime()) * kSampleRate;
    const double whole = std::floor(s.pending);
    s.pending -= whole;
    if (whole > 0) Mixer::MixFrames(static_cast<int>(whole));
}

// Drops the inputs of a player that has ended.
void Sync() {
    State& s = S();
    if (!s.token.expired()) return;
    s.inputs.clear();
    s.pending = 0;
    s.mixed = 0;
}

}  // namespace

void Mixer::Add(MixerInput* input) {
    if (!input) return;
    Sync();
    State& s = S();
    Engine::Player* player = Engine::Player::Current();
    if (!player) return;
    if (s.token.expired()) {
        auto token = std::make_shared<int>(0);
        s.token = token;
        player->AddHook(Engine::FramePhase::Render, [token] { Advance(); });
    }
    if (std::find(s.inputs.begin(), s.inputs.end(), input) == s.inputs.end())
        s.inputs.push_back(input);
}

void Mixer::Remove(MixerInput* input) {
    State& s = S();
    auto it = std::find(s.inputs.begin(), s.inputs.end(), input);
    if (it == s.inputs.end()) return;
    if (s.mixing) {
        *it = nullptr;  // compacted after the pass
        s.removedWhileMixing = true;
    } else {
        s.inputs.erase(it);
    }
}

int Mixer::inputCount() {
    Sync();
    const auto& inputs = S().inputs;
    return static_cast<int>(std::count_if(inputs.begin(), inputs.end(),
                                          [](const MixerInput* i) { return i != nullptr; }));
}

void Mixer::SetOutput(std::shared_ptr<Output> output) {
    S().output = std::move(output);
}

const std::shared_ptr<Output>& Mixer::output() {
    return S().output;
}

long long Mixer::framesMixed() {
    Sync();
    return S().mixed;
}

void Mixer::MixFrames(int frames) {
    if (frames <= 0) return;
    Sync();
    State& s = S();
    if (s.mixing) return;  // an input that mixes the mixer again gets nothing
    s.bus.assign(static_cast<std::size_t>(frames) * kChannels, 0.0f);
    s.mixing = true;
    // Inputs added by an input during the pass are mixed from the next pass on.
    const std::size_t count = s.inputs.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (MixerInput* input = s.inputs[i]) input->Mix(s.bus.data(), frames);
    }
    s.mixing = false;
    if (s.removedWhileMixing) {
        std::erase(s.inputs, nullptr);
        s.removedWhileMixing = false;
    }
    s.mixed += frames;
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
