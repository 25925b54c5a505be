/*
 * Keeps a list of targets with pooled textures and redraws them with one shared camera.
 * `LateUpdate` decides when a pass is due and `Draw` performs it. Each texture taken in
 * `Monitoring` goes back to the pool in `StopMonitoring` or, for those left, in `OnDestroy`.
 */
#include "corvane/support/window.h"

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/time.h"

namespace Corvane::Support {

// A camera assigned beforehand is kept; without any camera, both drawing methods return at once.
void Window::Awake() {
    if (!renderCamera && gameObject())
        renderCamera = gameObject()->GetComponentInChildren<Engine::Camera>();
}

Engine::Ref<Engine::RenderTexture> Window::Monitoring(const Engine::Ref<Engine::Transform>& target,
                                                      int width, int height) {
    // Without a renderer the previews are never drawn; say so once instead of showing black.
    static bool warned = false;
    if (!Engine::RenderBackend::Current() && !warned) {
        warned = true;
        Engine::Log::Warning(
            "[Window] rendering is off (no graphics context): the monitors' "
            "textures stay black");
    }
    auto texture =
        Engine::RenderTexture::GetTemporary(width, height, 0, Engine::RenderTextureFormat::ARGB32);
    // Targets are not checked for duplicates: monitoring one twice makes two entries with separate
    // textures.
    _monitors.push_back({target, texture});
    if (hidden && target) target->SetParent(hidden.get(), false);
    return texture;
}

void Window::StopMonitoring(const Engine::Ref<Engine::Transform>& target) {
    for (auto it = _monitors.begin(); it != _monitors.end(); ++it) {
        if (it->target == target) {
            Engine::RenderTexture::ReleaseTemporary(it->renderTexture);
            // Erasing invalidates the iterator, so the loop must end here.
            _monitors.erase(it);
            return;
        }
    }
}

void Window::LateUpdate() {
    if (!renderCamera) return;
    _playTime += Engine::Time::deltaTime();
    // With 0.016 s frames and an interval of 0.033, the sums 0.016 and 0.032 wait and 0.048 draws.
    // The excess is not carried over.
    if (_playTime - _lastUpdate < interval) return;
    if (duration > 0 && _playTime > duration) return;
    _lastUpdate = _playTime;
    Draw();
}

void Window::Draw() {
    if (!renderCamera) return;
    // A monitor may be stopped by a script while the camera renders; walk by index.
    for (std::size_t i = 0; i < _monitors.size(); ++i) {
        // A copy, so its references outlive an erase during `Render`.
        WindowMonitor monitor = _monitors[i];
        if (!monitor.target) continue;
        if (render) monitor.target->SetParent(render.get(), false);
        renderCamera->targetTexture = monitor.renderTexture;
        renderCamera->Render();
        renderCamera->targetTexture = nullptr;
        // Tested again because the target may have been destroyed while rendering.
        if (hidden && monitor.target) monitor.target->SetParent(hidden.get(), false);
    }
}

void Window::OnDestroy() {
    for (auto& monitor : _monitors)
        Engine::RenderTexture::ReleaseTemporary(monitor.renderTexture);
    _monitors.clear();
}

}  // namespace Corvane::Support
