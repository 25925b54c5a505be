/*
 * Counts frames and, once an interval of real time has passed, turns the count into a rate and
 * hands the formatted text to `updateAction`. Measuring goes on without a format or callback, so
 * `GetFPS` works even when nothing is displayed. `Start` supplies a default format only if none
 * was set earlier.
 */
#include "corvane/display/fps.h"

#include <fmt/format.h>

#include <memory>

#include "platform/engine/application.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/engine/assets/text_element.h"
#include "platform/engine/time.h"

namespace Corvane::Support {

namespace {

// `format` with every "{0}" replaced by `value`. Done by hand instead of through fmt, because
// the format carries device texts that may hold braces of their own.
std::string Reading(const std::string& format, const std::string& value) {
    std::string out;
    std::size_t from = 0;
    // The search runs over `format` alone, so inserted values are not scanned again. For "FPS {0}"
    // the marker is at 4 and the search resumes at 7, the end.
    for (std::size_t at; (at = format.find("{0}", from)) != std::string::npos; from = at + 3) {
        out.append(format, from, at - from);
        out += value;
    }
    out.append(format, from);
    return out;
}

}  // namespace

void FPS::Start() {
    if (target && target->activeSelf() && !_textFormat)
        SetDebugTextFormat(Engine::SystemInfo::deviceModel() + "\n" +
                           Engine::SystemInfo::operatingSystem() + "\nFPS {0}");
}

void FPS::SetDebugTextFormat(std::optional<std::string> format) {
    _textFormat = std::move(format);
    if (!_textFormat || !target) return;
    target->SetActive(true);
    if (updateAction) return;
    auto text = target->GetComponent<Engine::Text>();
    if (!text) return;
    updateAction = [text](const std::string& reading) {
        if (text) text->text = reading;
    };
}

void FPS::Update() {
    _frames += 1;
    const auto now = static_cast<float>(Engine::Time::realtimeSinceStartup());
    if (now <= _last + interval) return;
    // Divides by the time really elapsed, not by `interval`: 31 frames in 0.51 s give 60.78.
    _fps = _frames / (now - _last);
    _frames = 0;
    _last = now;
    if (updateAction && _textFormat)
        updateAction(Reading(*_textFormat, fmt::format("{:.2f}", _fps)));
}

void FPS::RegisterComponent() {
    Engine::ComponentRegistry::Register<FPS>("FPS")
        .Field("interval", &FPS::interval)
        .Field("target", &FPS::target);
}

}  // namespace Corvane::Support
