// Script bindings of cameras, render textures, lights, mesh components, screen capture and
// input.

#include <lua.hpp>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/assets/skinned_mesh_renderer.h"
#include "platform/engine/errors.h"
#include "platform/engine/input.h"
#include "platform/script/bind.h"
#include "platform/script/checked.h"
#include "platform/script/engine_bindings.h"
#include "platform/script/value_types.h"

namespace Script {

/// `Engine::Ray` as a plain table `{origin = Vector3, direction = Vector3}`.
template <>
struct Converter<Engine::Ray> {
    // There is no `Get` here, so rays travel from host to script only. The table is a copy: a
    // script that changes `origin` changes neither the ray nor the camera it came from.
    static void Push(lua_State* L, const Engine::Ray& ray) {
        lua_createtable(L, 0, 2);
        // Each `Push` leaves its value on top of the table, so the table sits at -2 until
        // `lua_setfield` pops the value. One table remains at the end, as the caller expects.
        Converter<Engine::Vector3>::Push(L, ray.origin);
        lua_setfield(L, -2, "origin");
        Converter<Engine::Vector3>::Push(L, ray.direction);
        lua_setfield(L, -2, "direction");
    }
};
template <>
struct TypeName<Engine::Ray> {
    static std::string Get() { return "Engine.Ray"; }
};

namespace {

/// A perspective camera's vertical angle of view.
struct FieldOfView {
    // The projection uses the tangent of half the angle. At 180 degrees the half is 90, where the
    // tangent has no finite value, and at 0 the tangent is 0, so both ends stay out of range.
    static constexpr double min = 1e-3, max = 179;
    // Repeats the limits as text for the error message; a change to `min` or `max` has to be made
    // here too.
    static constexpr const char* what = "an angle of view from 0.001 to 179 degrees";
};
/// Half the height an orthographic camera sees.
struct OrthographicSize {
    // Zero would leave the view without height and make the projection divide by zero, hence the
    // small positive minimum.
    static constexpr double min = 1e-6, max = 1e9;
    static constexpr const char* what = "an orthographic size from 1e-06 to 1e+09";
};

}  // namespace

/// `Engine::Touch` as a plain table `{fingerId, phase = "Began"..., position, deltaPosition}`.
template <>
struct Converter<Engine::Touch> {
    static void Push(lua_State* L, const Engine::Touch& t) {
        // Four named fields and no array part, allocated at once so that the table need not grow
        // while it is filled.
        lua_createtable(L, 0, 4);
        lua_pushinteger(L, t.fingerId);
        lua_setfield(L, -2, "fingerId");
        // Goes through the enumeration converter, so the script gets a name such as "Began" and
        // not the number.
        Converter<Engine::TouchPhase>::Push(L, t.phase);
        lua_setfield(L, -2, "phase");
        Converter<Engine::Vector2>::Push(L, t.position);
        lua_setfield(L, -2, "position");
        Converter<Engine::Vector2>::Push(L, t.deltaPosition);
        lua_setfield(L, -2, "deltaPosition");
    }
};
template <>
struct TypeName<Engine::Touch> {
    static std::string Get() { return "Engine.Touch"; }
};

namespace {

// A key given by name ("Space", "Escape") or by its number in `Engine.KeyCode`; `None` is no
// key to ask about.
Engine::KeyCode KeyOf(const Value& key) {
    // Two failures end in the same error: a value that names no key is caught below, and `None`
    // falls out of the `try` without returning. So "Back" gives `Escape`, while "None" and 0 both
    // reach the `throw`.
    try {
        Engine::KeyCode k = EnumOf<Engine::KeyCode>(key);
        if (k != Engine::KeyCode::None) return k;
    } catch (const ConversionError&) {
    }
    // Quotes the value as the script passed it, which is why the callers hand over a `Value` and
    // not a converted key.
    throw Engine::ArgumentError("unknown key " + key.ToString());
}

// The full cone of a spot light in degrees.
struct SpotAngle {
    // For floating-point types `numeric_limits::min()` is the smallest positive normal value, not
    // the most negative one, so 0 and negative angles are refused.
    static constexpr double min = std::numeric_limits<float>::min(), max = 179;
    static constexpr const char* what = "a cone angle above 0 up to 179 degrees";
};

}  // namespace

// For component types two steps belong together: `Bind` lets scripts name the type and reach its
// members, and `ComponentFactories::Allow` lets them create it with `AddComponent`. Without the
// second, scripts could still use components that the host had created.
void BindGraphics(Domain& domain) {
    using namespace Engine;

    Bind<CameraClearFlags>(domain, "Engine.CameraClearFlags");

    Bind<RenderTexture>(domain, "Engine.RenderTexture")
        .Static("New",
                [](int width, int height, std::optional<int> depth) {
                    // An omitted depth means 24 here but 0 in `GetTemporary` below, so swapping
                    // one call for the other without a depth argument changes the texture.
                    return Ref<RenderTexture>(
                        std::make_shared<RenderTexture>(width, height, depth.value_or(24)));
                })
        .Static("GetTemporary",
                [](int width, int height, std::optional<int> depth) {
                    return RenderTexture::GetTemporary(width, height, depth.value_or(0));
                })
        .Static("ReleaseTemporary", &RenderTexture::ReleaseTemporary)
        .StaticProperty("active", &RenderTexture::active, &RenderTexture::SetActive)
        .Property("width", &RenderTexture::width)
        .Property("height", &RenderTexture::height)
        .Property("depth", &RenderTexture::depth)
        .Method("Create", &RenderTexture::Create)
        .Method("Release", &RenderTexture::Release)
        .Method("IsCreated", &RenderTexture::IsCreated);

    Bind<Camera>(domain, "Engine.Camera")
        .Extends<Behaviour>()
        .StaticProperty("main", &Camera::main)
        .StaticProperty("allCameras",
                        [] {
                            // Turns the engine's raw camera pointers into references before they
                            // reach Lua, so the script holds a list of its own and each entry can
                            // be tested for destruction later.
                            std::vector<Ref<Camera>> out;
                            for (Camera* c : Camera::allCameras())
                                out.push_back(RefTo(c));
                            return out;
                        })
        .Field("orthographic", &Camera::orthographic)
        // The projection divides by these: finite and within range, or every point the camera
        // maps (and every frame it draws) turns into NaN.
        .Property("fieldOfView", &Camera::fieldOfView,
                  [](Camera& c, Checked<float, FieldOfView> degrees) { c.fieldOfView = degrees; })
        .Property(
            "orthographicSize", &Camera::orthographicSize,
            [](Camera& c, Checked<float, OrthographicSize> size) { c.orthographicSize = size; })
        .Property(
            "nearClipPlane", &Camera::nearClipPlane,
            [](Camera& c, Checked<float, Range::Distance> distance) { c.nearClipPlane = distance; })
        .Property(
            "farClipPlane", &Camera::farClipPlane,
            [](Camera& c, Checked<float, Range::Distance> distance) { c.farClipPlane = distance; })
        .Field("clearFlags", &Camera::clearFlags)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Property("depth", &Camera::depth, [](Camera& c, Checked<float> depth) { c.depth = depth; })
        .Field("cullingMask", &Camera::cullingMask)
        .Field("targetTexture", &Camera::targetTexture)
        .Property("pixelWidth", &Camera::pixelWidth)
        .Property("pixelHeight", &Camera::pixelHeight)
        .Property("aspect", &Camera::aspect)
        .Method("WorldToScreenPoint",
                [](const Camera& c, Checked<Vector3> p) { return c.WorldToScreenPoint(p); })
        .Method("ScreenToWorldPoint",
                [](const Camera& c, Checked<Vector3> p) { return c.ScreenToWorldPoint(p); })
        .Method("ScreenPointToRay",
                [](const Camera& c, Checked<Vector3> p) { return c.ScreenPointToRay(p); })
        .Method("Render", &Camera::Render);
    // The registry is shared by the whole process, so binding a further domain registers the same
    // factory again and merely replaces it.
    ComponentFactories::Allow<Camera>();

    Bind<CameraRenderSettings>(domain, "Engine.CameraRenderSettings")
        .Extends<Behaviour>()
        .Field("renderShadows", &CameraRenderSettings::renderShadows)
        .Field("renderPostProcessing", &CameraRenderSettings::renderPostProcessing)
        .Property(
            "saturation", &CameraRenderSettings::saturation,
            [](CameraRenderSettings& c, Checked<float> saturation) { c.saturation = saturation; })
        .Field("colorFilter", &CameraRenderSettings::colorFilter);
    ComponentFactories::Allow<CameraRenderSettings>();

    Bind<LightType>(domain, "Engine.LightType");
    // `ambientLight` is a static field: it is read and set on the class,
    // `Engine.Light.ambientLight`, and belongs to no single light. The other members need an
    // instance.
    Bind<Light>(domain, "Engine.Light")
        .Extends<Behaviour>()
        .Field("type", &Light::type)
        .Field("color", &Light::color)
        .Property("intensity", &Light::intensity,
                  [](Light& l, Checked<float> intensity) { l.intensity = intensity; })
        .Property("range", &Light::range,
                  [](Light& l, Checked<float, Range::Distance> range) { l.range = range; })
        .Property("spotAngle", &Light::spotAngle,
                  [](Light& l, Checked<float, SpotAngle> angle) { l.spotAngle = angle; })
        .Field("shadows", &Light::shadows)
        .StaticField("ambientLight", &Light::ambientLight);
    ComponentFactories::Allow<Light>();

    Bind<MeshFilter>(domain, "Engine.MeshFilter")
        .Extends<Behaviour>()
        .Field("mesh", &MeshFilter::mesh);
    ComponentFactories::Allow<MeshFilter>();
    Bind<MeshRenderer>(domain, "Engine.MeshRenderer")
        .Extends<Behaviour>()
        .Field("material", &MeshRenderer::material)
        .Field("materials", &MeshRenderer::materials)
        .Field("lightmapIndex", &MeshRenderer::lightmapIndex)
        .Field("lightmapScaleOffset", &MeshRenderer::lightmapScaleOffset);
    ComponentFactories::Allow<MeshRenderer>();
    // Extending `MeshRenderer` chains the member tables, so `material` and the lightmap fields are
    // found on a skinned renderer without being bound again.
    Bind<SkinnedMeshRenderer>(domain, "Engine.SkinnedMeshRenderer")
        .Extends<MeshRenderer>()
        .Field("sharedMesh", &SkinnedMeshRenderer::sharedMesh)
        .Field("bones", &SkinnedMeshRenderer::bones)
        .Field("rootBone", &SkinnedMeshRenderer::rootBone);
    ComponentFactories::Allow<SkinnedMeshRenderer>();

    // The first function wraps its result in a `Ref` explicitly, so the binding sees a reference
    // to a `Texture2D`, a type it can push as an engine object.
    Bind<ScreenCapture>(domain, "Engine.ScreenCapture")
        .Static("CaptureScreenshotAsTexture",
                [] { return Ref<Texture2D>(ScreenCapture::CaptureScreenshotAsTexture()); })
        .Static("CaptureScreenshotIntoRenderTexture",
                &ScreenCapture::CaptureScreenshotIntoRenderTexture);

    Bind<KeyCode>(domain, "Engine.KeyCode");
    Bind<TouchPhase>(domain, "Engine.TouchPhase");

    // The three key functions take any `Value` and pass it through `KeyOf`, so that names, numbers
    // and aliases work alike and `None` is refused. A plain `KeyCode` parameter would let `None`
    // through to the engine.
    Bind<Input>(domain, "Engine.Input")
        .StaticProperty("touchCount", &Input::touchCount)
        .Static("GetTouch", &Input::GetTouch)
        .Static("GetKey", [](const Value& key) { return Input::GetKey(KeyOf(key)); })
        .Static("GetKeyDown", [](const Value& key) { return Input::GetKeyDown(KeyOf(key)); })
        .Static("GetKeyUp", [](const Value& key) { return Input::GetKeyUp(KeyOf(key)); })
        .Static("GetMouseButton", &Input::GetMouseButton)
        .Static("GetMouseButtonDown", &Input::GetMouseButtonDown)
        .Static("GetMouseButtonUp", &Input::GetMouseButtonUp)
        .StaticProperty("mousePosition", &Input::mousePosition)
        .StaticProperty("mouseScrollDelta", &Input::mouseScrollDelta)
        .Static("IsPointerOverUI", [] { return Input::IsPointerOverUI(); });
}

}  // namespace Script
