#pragma once
// The OpenGL 3.3 renderer. Each frame, in the player's Render phase: every enabled camera in the
// order of its depth renders into its target (a render texture or the screen), then the UI is
// drawn over the screen; routines waiting for the end of the frame see the finished frame (screen
// capture reads it); in the FrameEnd phase the frame is shown (a window scales it to fit).
//
// The screen is an off-screen framebuffer of `Screen::width()` × `Screen::height()` pixels, so
// a lower resolution renders fewer pixels and a window shows them scaled.
//
// A camera draws the enabled mesh renderers and sprite renderers of the layers in its culling
// mask: meshes of the "Unlit/Texture" and "Unlit/Color" shaders unlit, every other shader name
// shaded from its material's metallic-roughness inputs by the main directional light (with its
// shadow map when the light casts shadows, the quality level is above 0 and the camera's
// `CameraRenderSettings` allow them), up to `Light::kMaxLightsPerObject` point and spot lights
// and the ambient light or light probes, in linear light written as sRGB; opaque and cut-out
// meshes first, then blended ones back to front; then sprites by sorting order, alpha blended.
// Cameras into the screen draw multisampled as the quality level chooses (none, 2, 4 samples;
// on a software rasterizer only screens up to 640 x 480) and are resolved into the screen
// before post-processing. Scene objects that a graph of the UI
// shows (`UI::SceneWrapper`, with everything below them) are drawn inside the UI only, never by
// a camera. `CameraRenderSettings` with
// post-processing on runs one full-screen colour-grading pass over the camera's picture.

#include <memory>
#include <string>

#include "platform/engine/assets/graphics.h"
#include "platform/render/context.h"
#include "platform/render/font.h"

namespace Engine {
class Player;
}

namespace Render {

struct RendererOptions {
    /// Open a desktop window (falls back to headless with a warning when there is no display).
    bool window = false;
    std::string title = "Corvane";
};

/// Counters of the last frame.
struct FrameStats {
    int cameras = 0;
    int drawCalls = 0;
    int meshes = 0;
    int sprites = 0;
    int skeletons = 0;
    int glyphs = 0;
    int triangles = 0;
};

class Renderer final : public Engine::RenderBackend {
public:
    /// Makes the context, installs the renderer as the engine's render backend and returns it.
    /// Null, with one warning logged per process, when no context can be had: rendering is then
    /// off and nothing else changes.
    static std::unique_ptr<Renderer> Create(const RendererOptions& options = {});
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Hooks the renderer into `player`'s frame (Render: `DrawFrame`; FrameEnd: `Present`).
    /// The renderer must outlive the player or be detached first.
    void Attach(Engine::Player& player);
    void Detach();
    /// Renders the cameras and the UI into the screen.
    void DrawFrame();
    /// Shows the screen in the window (headless: nothing).
    void Present();
    /// The screen's pixels now.
    std::shared_ptr<Engine::Texture2D> ReadScreen();

    GraphicsContext& context() { return *_context; }
    Font& font();
    const FrameStats& stats() const { return _stats; }
    /// Bytes of the textures uploaded to the GPU (their RGBA8 copies).
    std::size_t textureMemory() const;
    /// Whether the window was asked to close.
    bool closeRequested() const { return _context->closeRequested(); }

    // RenderBackend
    void RenderCamera(Engine::Camera& camera) override;
    void ReadPixels(Engine::RenderTexture* source, Engine::Rect rect, Engine::Texture2D& dest,
                    int destX, int destY) override;
    void CopyScreen(Engine::RenderTexture& dest) override;
    void ReleaseRenderTexture(Engine::RenderTexture& texture) override;
    bool CreateRenderTexture(Engine::RenderTexture& texture) override;

    struct Impl;

private:
    explicit Renderer(std::unique_ptr<GraphicsContext> context);
    std::unique_ptr<GraphicsContext> _context;
    std::unique_ptr<Impl> _impl;
    FrameStats _stats;
};

}  // namespace Render
