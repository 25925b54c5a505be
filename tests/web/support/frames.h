#pragma once
// Drives a player frame by frame until a condition holds, with a generous cap on the frames
// (not on the wall clock): each frame sleeps briefly so that loopback transfers and time-outs
// make progress between frames.

#include <chrono>
#include <thread>

#include "platform/engine/player.h"

namespace Corvane::Testing {

/// Steps `player` until `done()` is true or `maxFrames` frames ran; returns `done()`.
template <class Done>
bool StepUntil(Engine::Player& player, Done done, int maxFrames = 40000) {
    for (int i = 0; i < maxFrames && !done(); ++i) {
        player.Step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
}

}  // namespace Corvane::Testing
