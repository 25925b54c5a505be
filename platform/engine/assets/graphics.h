#pragma once
// The engine's visual types as data: cameras, render textures and their temporary pool, lights,
// the per-camera render settings, mesh filters and screen capture. Drawing is done by a
// `RenderBackend` (the OpenGL renderer of platform/render installs one); without a backend the
// types keep their state and rendering draws nothing, and screen captures fail with an error
// (there is no picture to capture) instead of reading black.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace Engine {

class Camera;

/// A ray: an origin and a unit direction.
struct Ray {
    Vector3 origin{0, 0, 0};
    Vector3 direction{0, 0, 1};
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

enum class RenderTextureFormat { Default, ARGB32, Depth };

/// A texture cameras render into. `Create` makes its GPU side (done on first use, too);
/// `Release` frees it (the object stays usable and is made again on the next use).
class RenderTexture : public Object {
public:
    /// `depth`: bits of the depth buffer (0: none; 16, 24 or 32: one; −1: the engine's choice,
    /// a 24-bit buffer).
    RenderTexture(int width, int height, int depth,
                  RenderTextureFormat format = RenderTextureFormat::Default);
    ~RenderTexture() override;
    int width() const { return _width; }
    int height() const { return _height; }
    int depth() const { return _depth; }
    RenderTextureFormat format() const { return _format; }
    bool Create();
    void Release();
    bool IsCreated() const { return static_cast<bool>(native); }

    /// The render texture that `Texture2D::ReadPixels` reads (none: the screen).
    static Ref<RenderTexture> active();
    static void SetActive(const Ref<RenderTexture>& texture);

    /// A render texture from the pool: a free one of the same size, depth and format when there
    /// is one, else a new one. Give it back with `ReleaseTemporary`.
    static Ref<RenderTexture> GetTemporary(
        int width, int height, int depth = 0,
        RenderTextureFormat format = RenderTextureFormat::Default);
    /// Gives a texture of `GetTemporary` back to the pool (others are ignored). Pooled textures
    /// unused for 30 requests are freed.
    static void ReleaseTemporary(const Ref<RenderTexture>& texture);
    /// Textures in the pool, free or handed out (tests, diagnostics).
    static int temporaryCount();
    /// Frees every free pooled texture.
    static void ClearTemporaryPool();
    /// A sprite that shows this render texture live (what it holds whenever it is drawn), over
    /// `rect` (pixels, origin top left) with its pivot relative to the rect. `ArgumentError`
    /// when the rect leaves the texture.
    std::shared_ptr<Sprite> CreateSprite(Rect rect, Vector2 pivot = {0.5f, 0.5f},
                                         float pixelsPerUnit = 100);

    /// The backend's GPU side (set by the backend).
    std::shared_ptr<void> native;

protected:
    void DestroyNow() override;

private:
    int _width, _height, _depth;
    RenderTextureFormat _format;
};

enum class CameraClearFlags { SolidColor, Depth, Nothing };

/// A camera. The enabled cameras render each frame in the order of `depth` (lowest first), each
/// into its `targetTexture` or the screen; `Render()` renders one at once.
///
/// Screen points are pixels with the origin at the bottom left and z the distance in front of
/// the camera. The camera looks along its transform's +Z.
class Camera : public Behaviour {
public:
    bool orthographic = false;
    /// Vertical field of view in degrees (perspective).
    float fieldOfView = 60;
    /// Half the vertical size of the view in world units (orthographic).
    float orthographicSize = 5;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1};
    float depth = 0;
    /// Layers drawn: bit `layer` of the mask (all by default).
    int cullingMask = -1;
    /// Where the camera renders (none: the screen).
    Ref<RenderTexture> targetTexture;

    /// The enabled camera tagged "MainCamera" on an active object, or none.
    static Ref<Camera> main();
    /// Every enabled camera on an active object, sorted by `depth` (stable).
    static const std::vector<Camera*>& allCameras();

    /// Width and height of what the camera renders into, in pixels.
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;
    Matrix4x4 projectionMatrix() const;
    /// World to view space, in the GL convention (the view looks down −Z).
    Matrix4x4 worldToCameraMatrix() const;
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Ray ScreenPointToRay(Vector3 screen) const;
    /// Renders the camera now into its target.
    void Render();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

/// The render pipeline's per-camera settings, on the camera's object.
class CameraRenderSettings : public Behaviour {
public:
    /// Shadows of the directional light in this camera's picture.
    bool renderShadows = true;
    /// The post-processing pass (colour grading) of this camera.
    bool renderPostProcessing = true;
    /// Colour grading: saturation (1 unchanged, 0 grey) and a colour filter multiplied in.
    float saturation = 1;
    Color colorFilter = Color::White();
};

enum class LightType { Directional, Point, Spot };

/// A light. The renderer lights meshes of the "Standard" shader with the first enabled
/// directional light (and the ambient colour) and casts its shadows when `shadows` is on.
/// A light. The directional light (`Light::main()`) lights every lit mesh and casts the shadow
/// map. Point and spot lights light the meshes within their `range`, fading smoothly to nothing
/// at it; a spot light shines along the light's forward direction inside `spotAngle`, softened
/// over the outer fifth of the cone. Each lit object is lit by at most `kMaxLightsPerObject`
/// point and spot lights: the ones brightest at the object's centre (a light whose range does
/// not reach the object's bounds counts for nothing). Point and spot lights cast no shadows.
class Light : public Behaviour {
public:
    static constexpr int kMaxLightsPerObject = 4;
    LightType type = LightType::Directional;
    Color color = Color::White();
    float intensity = 1;
    bool shadows = true;
    /// Point and spot lights: the distance at which their light has faded to nothing.
    float range = 10;
    /// Spot lights: the full angle of the cone in degrees, around the light's forward direction.
    float spotAngle = 30;
    /// The first enabled directional light, or none.
    static Light* main();
    /// The enabled lights, in the order of enabling.
    static const std::vector<Light*>& all();
    static Color ambientLight;

protected:
    void OnEnable() override;
    void OnDisable() override;
};

/// Holds the mesh that the object's `MeshRenderer` draws.
class MeshFilter : public Behaviour {
public:
    Ref<Mesh> mesh;
};

/// Draws sprites, meshes and cameras; capture and pixel reads. Installed by a renderer.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual void RenderCamera(Camera& camera) = 0;
    /// Reads `rect` (pixels, origin bottom left) of `source` (none: the screen) into `dest` at
    /// (`destX`, `destY`) (pixels of `dest`, origin bottom left).
    virtual void ReadPixels(RenderTexture* source, Rect rect, Texture2D& dest, int destX,
                            int destY) = 0;
    /// Copies the finished screen into `dest`, scaled to its size.
    virtual void CopyScreen(RenderTexture& dest) = 0;
    virtual void ReleaseRenderTexture(RenderTexture& texture) = 0;
    virtual bool CreateRenderTexture(RenderTexture& texture) = 0;

    /// The installed backend, or null (rendering off).
    static RenderBackend* Current();
    static void Install(RenderBackend* backend);
};

/// Screen capture, used at the end of the frame (after every camera and the UI drew). Without
/// a render backend both fail with `InvalidOperationError` (see `RequireRendering`).
class ScreenCapture {
public:
    /// A new texture of the screen's size holding the finished frame.
    static std::shared_ptr<Texture2D> CaptureScreenshotAsTexture();
    /// Copies the finished frame into `texture`.
    static void CaptureScreenshotIntoRenderTexture(const Ref<RenderTexture>& texture);
    /// Throws `InvalidOperationError` naming `what` when no render backend is installed: the
    /// frame is never drawn, so a picture of it would be black.
    static void RequireRendering(const std::string& what);
};

namespace detail {
/// The registered renderers and cameras, in order of enabling.
std::vector<Camera*>& EnabledCameras();
}  // namespace detail

}  // namespace Engine
