#pragma once
// The window monitor: one camera renders any number of scene objects, each into its own texture
// (a model preview in a UI panel, say). At a paced rate each monitored object in turn is moved
// onto the stage, rendered and parked again.

#include <vector>

#include "platform/engine/assets/graphics.h"
#include "platform/engine/transform.h"

namespace Corvane::Support {

/// One monitored object and the texture it is rendered into.
struct WindowMonitor {
    Engine::Ref<Engine::Transform> target;
    Engine::Ref<Engine::RenderTexture> renderTexture;
};

class Window : public Engine::Behaviour {
public:
    /// The camera that renders the previews (by default the first camera in this object's
    /// hierarchy, taken at creation).
    Engine::Ref<Engine::Camera> renderCamera;
    /// The stage: monitored objects are placed under it while they are rendered.
    Engine::Ref<Engine::Transform> render;
    /// The parking place: monitored objects wait under it between renders.
    Engine::Ref<Engine::Transform> hidden;
    /// Least time between two drawing passes, in seconds.
    float interval = 0.033f;
    /// Drawing stops once this much time has passed since creation; 0 or less: no limit.
    float duration = 0;

    /// Starts monitoring `target` into a pooled render texture of `width` × `height` (no depth,
    /// 32-bit colour) and returns it; the target is parked under `hidden`.
    Engine::Ref<Engine::RenderTexture> Monitoring(const Engine::Ref<Engine::Transform>& target,
                                                  int width, int height);
    /// Stops monitoring `target` (the first monitor of it) and gives its texture back. The
    /// object stays where it is. Does nothing for an object that is not monitored.
    void StopMonitoring(const Engine::Ref<Engine::Transform>& target);
    /// One drawing pass over every monitor whose target still exists.
    void Draw();
    const std::vector<WindowMonitor>& monitors() const { return _monitors; }

protected:
    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    std::vector<WindowMonitor> _monitors;
    float _lastUpdate = 0;
    float _playTime = 0;
};

}  // namespace Corvane::Support
