#pragma once
// Runs callbacks supplied from outside the toolkit: an exception is logged and swallowed, so one
// failing callback cannot break a dispatch, a tween or a transition.

#include <exception>

#include "platform/engine/log.h"

namespace UI::detail {

template <class F>
void Guarded(const char* what, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        Engine::Log::Error("[UI] {0} failed: {1}", what, e.what());
    } catch (...) {
        Engine::Log::Error("[UI] {0} failed", what);
    }
}

}  // namespace UI::detail
