#pragma once
// Display and quality settings: a component on a camera that widens the view on screens taller
// than the design aspect, lowers the render resolution to the player's choice and applies the
// stored render switches and quality level.

#include <string>

#include "platform/engine/assets/graphics.h"

namespace Corvane::Support {

/// The player's display settings, stored as one JSON object under `CameraScaler::PrefsKey`.
struct CameraPrefs {
    /// Wanted render width in pixels; 0 or less keeps the screen's resolution.
    int definition = 0;
    /// Greater than 0: apply `definition` even when it is not smaller than the screen width or
    /// the game is not full screen.
    int forced = 0;
    /// Non-zero switches the camera's shadows off.
    int renderShadows = 0;
    /// Non-zero switches the camera's post-processing off.
    int renderPostProcessing = 0;
    /// Greater than 0: drop to the lowest quality level.
    int quality = 0;
};

class CameraScaler : public Engine::Behaviour {
public:
    /// The design resolution (width, height), portrait.
    Engine::Vector2 referenceResolution{720, 1280};
    /// Adapt the camera's view to tall screens (at creation).
    bool autoFOV = false;
    /// The stored-preference key of the settings record.
    static std::string PrefsKey;
    /// The settings in effect (read by `Refresh`).
    CameraPrefs prefs;

    /// Reads the settings and applies the render switches and the quality level; the view and
    /// the resolution are left alone.
    void Refresh();

protected:
    /// `Refresh`, then the view adaptation and the resolution step.
    void Awake() override;
};

}  // namespace Corvane::Support
