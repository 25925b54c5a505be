/*
 * Turns the first value of an audio spectrum into scale changes and child movements. `Start` sizes
 * the spectrum buffer and records where each child rests; `Update` refills the buffer and compares
 * its first value with `_preSpectrum`, which moves only when the dish reacts. Slow changes
 * therefore add up until they pass the threshold instead of being lost frame by frame.
 */
#include "corvane/display/audio_visualization.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/assets/component_registry.h"
#include "platform/tween/tween.h"

namespace Corvane::Render {

using Engine::Vector3;

void AudioVisualization::Start() {
    // Sized before the early return, so the buffer exists even without `food` or `dish`. A later
    // change of `_samples` does not resize it.
    _spectrum.assign(static_cast<std::size_t>(std::max(_samples, 0)), 0.0f);
    if (!food || !dish) return;
    for (int i = 0; i < food->childCount(); ++i) {
        Engine::Transform* child = food->GetChild(i);
        _items.push_back({Engine::RefCast<Engine::Transform>(
                              Engine::Ref<Engine::Object>(child->shared_from_this())),
                          child->localPosition(), child->up()});
    }
}

void AudioVisualization::Update() {
    if (!audioSource || !dish || !dishCopy || !food) return;
    audioSource->GetSpectrumData(_spectrum, _channel, _window);
    const float v = _spectrum[0];
    const float d = std::abs(_preSpectrum - v);
    // With the defaults, a rise from 0.2 to 0.6 gives d = 0.4 and a = 0.3, so the dish jumps to
    // 1.15 and the ghost to 1.68. The old tweens are killed first, or they would go on overwriting
    // the new scale.
    if (d > _doScaleSpectrum) {
        Tween::Kill(dish.get());
        Tween::Kill(dishCopy.get());
        const float a = std::clamp(v * 0.5f, 0.0f, 1.0f);
        const float s = 1 + a * (_strength - 1);
        const float g = 0.9f + a * (_ghostStrength - 0.9f);
        if (v < _preSpectrum) {
            Tween::DoScale(dish.get(), s, d)->SetEase(_ease);
            Tween::DoScale(dishCopy.get(), g, d)->SetEase(_ease);
        } else {
            dish->SetLocalScale(Vector3(s));
            dishCopy->SetLocalScale(Vector3(g));
        }
        _preSpectrum = v;
    }
    // In that example each child moves 0.6 * 3.5 = 2.1 along its vector in 0.3 s. A following 0.55
    // gives d = 0.05: the children go home in 0.475 s, while the dish and `_preSpectrum` stay put.
    if (d > _jumpSpectrum) {
        const float t = (1 - d) * 0.5f;
        for (const auto& item : _items) {
            if (!item.food) continue;
            Tween::Kill(item.food.get());
            const Vector3 to = d > _doScaleSpectrum
                                   ? item.localPos + (v * _ghostStrength) * item.vector
                                   : item.localPos;
            Tween::DoLocalMove(item.food.get(), to, t)->SetEase(_ease);
        }
    }
}

void AudioVisualization::OnDestroy() {
    Tween::Kill(transform());
}

void AudioVisualization::RegisterComponent() {
    using AV = AudioVisualization;
    Engine::ComponentRegistry::Register<AV>("AudioVisualization")
        .Field("audioSource", &AV::audioSource)
        .Field("dish", &AV::dish)
        .Field("dishCopy", &AV::dishCopy)
        .Field("food", &AV::food)
        .Field("doScaleSpectrum", &AV::_doScaleSpectrum)
        .Field("jumpSpectrum", &AV::_jumpSpectrum)
        .Field("samples", &AV::_samples)
        .Field("channel", &AV::_channel)
        .Setter<int>("window",
                     [](AV& c, const int& v) {
                         // A number outside the enumeration is ignored and the current window
                         // stays, so the cast does not produce a value past the last enumerator.
                         if (v >= 0 && v <= static_cast<int>(Audio::FFTWindow::BlackmanHarris))
                             c._window = static_cast<Audio::FFTWindow>(v);
                     })
        .Setter<int>("ease",
                     [](AV& c, const int& v) {
                         if (v >= 0 && v <= static_cast<int>(Tween::Ease::InOutBounce))
                             c._ease = static_cast<Tween::Ease>(v);
                     })
        .Field("strength", &AV::_strength)
        .Field("ghostStrength", &AV::_ghostStrength);
}

}  // namespace Corvane::Render
