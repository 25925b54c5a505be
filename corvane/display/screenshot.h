#pragma once
// Pictures of what is on screen for the scripts. Two components share the name `Screenshot`:
// `Corvane::Render::Screenshot` copies the finished frame at the end of the current frame;
// `Corvane::Support::Screenshot` renders a list of cameras off screen at once. With rendering
// off (no graphics context) every capture fails at once with an `InvalidOperationError`, so a
// script learns it will get no picture instead of a black one.

#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/assets/graphics.h"

namespace Corvane::Render {

class Screenshot : public Engine::Behaviour {
public:
    /// Receives each capture as its main texture, when set.
    Engine::Ref<Engine::Material> material;

    /// The latest capture of `Capture` (owned by this component), or none.
    Engine::Ref<Engine::Texture2D> GetTexture() const { return _texture; }
    /// The latest render texture of `CaptureIntoRenderTexture` (owned by this component).
    Engine::Ref<Engine::RenderTexture> GetRenderTexture() const { return _renderTexture; }
    /// At the end of the current frame: the screen into a new texture, shown by `material`, then
    /// `callback` (through `Chief::Invoke`). The capture it replaces is destroyed then.
    void Capture(std::function<void()> callback);
    /// Takes a pooled render texture of the screen's size at once, and at the end of the frame
    /// copies the screen into it, shows it by `material` and runs `callback`. The render texture
    /// it replaces goes back to the pool once the new one holds its picture.
    void CaptureIntoRenderTexture(std::function<void()> callback);

protected:
    void OnDestroy() override;

private:
    Engine::Routine _Capture(std::function<void()> callback);
    Engine::Routine _CaptureIntoRenderTexture(std::function<void()> callback);
    Engine::Ref<Engine::Texture2D> _texture;
    Engine::Ref<Engine::RenderTexture> _renderTexture;
    std::vector<Engine::Ref<Engine::RenderTexture>> _replaced;
};

}  // namespace Corvane::Render

namespace Corvane::Support {

class Screenshot : public Engine::Behaviour {
public:
    /// The cameras to render, in order.
    std::vector<Engine::Ref<Engine::Camera>> cameras;

    /// (0, 0, screen width, screen height) in pixels.
    Engine::Rect ScreenRect() const;
    /// The cameras' picture of `rect` (pixels, origin bottom left) as a new texture the caller
    /// owns; none without cameras. Only rectangles at (0, 0) are read in full.
    std::shared_ptr<Engine::Texture2D> GetTexture(Engine::Rect rect);
    std::shared_ptr<Engine::Texture2D> GetTexture() { return GetTexture(ScreenRect()); }
    /// A sprite over `GetTexture(rect)` with its pivot at the centre; none without cameras.
    std::shared_ptr<Engine::Sprite> GetSprite(Engine::Rect rect);
    std::shared_ptr<Engine::Sprite> GetSprite() { return GetSprite(ScreenRect()); }
};

}  // namespace Corvane::Support
