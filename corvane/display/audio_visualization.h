#pragma once
// Makes scene objects pulse with the music. Each frame the component takes the spectrum of an
// audio source; when its lowest band has moved far enough from the level of the last reaction,
// the `dish` and its ghost copy `dishCopy` are scaled (at once when the level rises, eased back
// when it falls) and the children of `food` fly out along their up direction (on strong
// changes) or drift back home (on moderate ones), with tweens. Main thread only.

#include <vector>

#include "platform/audio/spectrum.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/transform.h"
#include "platform/tween/ease.h"

namespace Corvane::Render {

/// One child of `food`, as it stood when the component started.
struct AudioVisualizationItem {
    Engine::Ref<Engine::Transform> food;
    Engine::Vector3 localPos{};
    Engine::Vector3 vector{};  ///< its world up direction
};

class AudioVisualization : public Engine::Behaviour {
public:
    /// The sound analysed.
    Engine::Ref<Engine::AudioSource> audioSource;
    /// Scaled by the beat.
    Engine::Ref<Engine::Transform> dish;
    /// The dish's ghost, scaled more strongly.
    Engine::Ref<Engine::Transform> dishCopy;
    /// Parent of the objects pushed outwards.
    Engine::Ref<Engine::Transform> food;

    /// The latest analysis (`samples` values once started).
    const std::vector<float>& spectrum() const { return _spectrum; }
    /// The first band at the last dish reaction.
    float preSpectrum() const { return _preSpectrum; }
    /// One entry per child of `food`, made at the start.
    const std::vector<AudioVisualizationItem>& items() const { return _items; }

    /// Registers the component as "AudioVisualization" for templates and scenes, with the fields
    /// "audioSource", "dish", "dishCopy", "food" and the settings "doScaleSpectrum",
    /// "jumpSpectrum", "samples", "channel", "window", "ease" (numbers of the enumerations),
    /// "strength", "ghostStrength".
    static void RegisterComponent();

protected:
    void Start() override;
    void Update() override;
    /// Kills, without completing, the tweens whose target is this object's transform.
    void OnDestroy() override;

private:
    float _doScaleSpectrum = 0.07f;
    float _jumpSpectrum = 0.02f;
    int _samples = 256;
    int _channel = 0;
    Audio::FFTWindow _window = Audio::FFTWindow::BlackmanHarris;
    Tween::Ease _ease = Tween::Ease::OutExpo;
    float _strength = 1.5f;
    float _ghostStrength = 3.5f;
    std::vector<float> _spectrum;
    float _preSpectrum = 0;
    std::vector<AudioVisualizationItem> _items;
};

}  // namespace Corvane::Render
