/*
 * Applies stored display settings to a camera and the screen. A refresh rebuilds the settings from
 * a JSON preference, then sets the render switches and may lower the quality level. Creation
 * refreshes first, because the resolution step uses the settings just read. The optional view
 * adaptation compares the screen's shape with the reference resolution and enlarges the camera's
 * view on taller screens.
 */
#include "corvane/support/camera_scaler.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/preferences.h"

namespace Corvane::Support {

// Refresh reads the key on each call, so a changed key takes effect at the next refresh.
std::string CameraScaler::PrefsKey = "CameraPrefs";

namespace {

// A member of the settings record read as an integer: numbers (truncated), booleans and texts
// that hold a whole number; anything else and an absent member give `fallback`.
int Member(const nlohmann::json& node, const char* key, int fallback) {
    if (!node.is_object() || !node.contains(key)) return fallback;
    const auto& v = node[key];
    if (v.is_number_integer()) return static_cast<int>(v.get<long long>());
    if (v.is_number_float()) return static_cast<int>(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        try {
            std::size_t used = 0;
            int n = std::stoi(v.get<std::string>(), &used);
            // The length check rejects text with a tail, such as "12px", which stoi would
            // otherwise read as 12; its exceptions for non-numeric or out-of-range text are caught
            // below.
            if (used == v.get<std::string>().size()) return n;
        } catch (const std::exception&) {
        }
    }
    return 0;
}

}  // namespace

void CameraScaler::Refresh() {
    // Starting from defaults keeps values of an earlier refresh from surviving when the record is
    // absent or cannot be parsed.
    prefs = CameraPrefs{};
    const std::string text = Engine::Preferences::GetString(PrefsKey, "");
    if (!text.empty()) {
        // With exceptions switched off, malformed text yields a discarded value instead of
        // throwing.
        auto node = nlohmann::json::parse(text, nullptr, false);
        if (!node.is_discarded()) {
            prefs.definition = Member(node, "definition", 0);
            prefs.forced = Member(node, "forced", 0);
            prefs.renderShadows = Member(node, "renderShadows", 0);
            prefs.renderPostProcessing = Member(node, "renderPostProcessing", 0);
            prefs.quality = Member(node, "quality", -1);
        }
    }
    if (auto* go = gameObject()) {
        if (go->GetComponent<Engine::Camera>()) {
            if (auto settings = go->GetComponent<Engine::CameraRenderSettings>()) {
                // The stored flags mean "off", so 0 enables the feature and both stay on without a
                // record.
                settings->renderShadows = prefs.renderShadows == 0;
                settings->renderPostProcessing = prefs.renderPostProcessing == 0;
            }
        }
    }
    if (prefs.quality > 0) {
        Engine::QualitySettings::SetQualityLevel(0);
        Engine::Log::Info("[CameraScaler] QualitySettings.SetQualityLevel(0): quality set to low");
    }
}

void CameraScaler::Awake() {
    Refresh();
    const int width = Engine::Screen::width(), height = Engine::Screen::height();
    // Both sizes are used in ratios below, and a zero width would divide by zero.
    if (width <= 0 || height <= 0) return;
    if (autoFOV) {
        // The screen's height in reference pixels, rounded half to even.
        const float scaled =
            referenceResolution.x * static_cast<float>(height) / static_cast<float>(width);
        // With a reference of 720 by 1280, a 1080 by 2400 screen gives 720 * 2400 / 1080 = 1600,
        // which is taller than 1280 and so needs adapting.
        const int h = static_cast<int>(std::nearbyint(scaled));
        if (referenceResolution.y >= static_cast<float>(h)) return;
        if (auto camera = gameObject() ? gameObject()->GetComponent<Engine::Camera>()
                                       : Engine::Ref<Engine::Camera>()) {
            if (camera->orthographic) {
                camera->orthographicSize = static_cast<float>(h) / 200.0f;
            } else {
                // Adds half of the relative excess height, rounded up to whole degrees: 60 degrees
                // at 1600 against 1280 gives 60 * 0.25 * 0.5 = 7.5, so 8 is added. The result
                // builds on the current angle, so repeating the step would widen it again.
                const float fov = camera->fieldOfView;
                camera->fieldOfView =
                    fov +
                    std::ceil(fov * (static_cast<float>(h) / referenceResolution.y - 1) * 0.5f);
            }
        }
    }
    const int w = prefs.definition;
    if (w < 1 || !(prefs.forced > 0 || (Engine::Screen::fullScreen() && w < width))) return;
    // Keeps the screen's aspect: a width of 540 on 1080 by 2400 gives a height of 1200. Truncation
    // can reach 0 on very wide screens, which the next check stops.
    const int h = static_cast<int>(static_cast<float>(w) * static_cast<float>(height) /
                                   static_cast<float>(width));
    if (h < 1) return;
    Engine::Screen::SetResolution(w, h, true);
    Engine::Log::Info("[CameraScaler] Screen.SetResolution({0},{1}) -> {2}", w, h,
                      Engine::Screen::currentResolution());
}

}  // namespace Corvane::Support
