/*
 * Keeps the CPU side of drawing: pixel access for textures, sprite and mesh set-up, render targets
 * with a pool of temporary ones, camera projection, and screen capture. Work that needs the
 * graphics context goes through one installed backend pointer, which is null while rendering is
 * off. Renderers, cameras and lights enter themselves in shared lists when enabled and leave them
 * when disabled, and those lists are what callers walk. Reading pixels depends on the active
 * render target, so screen capture clears it first and puts it back afterwards.
 */
#include "platform/engine/assets/graphics.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/application.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace Engine {

namespace {

// Not owned: nothing here deletes it, so whoever installs a backend must keep it alive until
// another one, or null, is installed.
RenderBackend* g_backend = nullptr;
// Weak, so being active does not keep a render texture alive.
std::weak_ptr<RenderTexture> g_active;

// The temporary pool: every texture it made, whether handed out, and the request count at its
// last release (for trimming).
struct Pooled {
    std::shared_ptr<RenderTexture> texture;
    bool inUse = false;
    long long releasedAt = 0;
};
std::vector<Pooled> g_pool;
long long g_poolRequests = 0;
// A free texture is dropped once more than this many requests have passed since its release:
// released at request 10, it survives request 40 (30 passed) and goes at request 41.
constexpr long long kPoolKeep = 30;

template <class T>
void AddUnique(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Keeps the order of the remaining items and does nothing when the item is absent, so a disable
// without a matching enable is harmless to the list.
template <class T>
void RemoveItem(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Raw pointers in the order of enabling. A light must be taken out by OnDisable before it is
// freed, or the list would hold a dangling pointer.
std::vector<Light*>& EnabledLights() {
    static std::vector<Light*> lights;
    return lights;
}

}  // namespace

// --- textures, sprites, meshes -----------------------------------------------------------------

std::vector<Color> Texture2D::GetPixels() const {
    std::vector<Color> out(static_cast<std::size_t>(_width) * _height);
    for (int y = 0; y < _height; ++y) {
        // Rows are stored top first while pixel y counts from the bottom, so y is mirrored: in a 2
        // x 4 texture, y = 0 reads stored row 3, which starts at byte 3 * 2 * 4 = 24.
        const std::uint8_t* row = &_pixels[static_cast<std::size_t>(_height - 1 - y) * _width * 4];
        for (int x = 0; x < _width; ++x) {
            const std::uint8_t* p = row + x * 4;
            out[static_cast<std::size_t>(y) * _width + x] = {p[0] / 255.0f, p[1] / 255.0f,
                                                             p[2] / 255.0f, p[3] / 255.0f};
        }
    }
    return out;
}

void Texture2D::SetPixels(const std::vector<Color>& colors) {
    if (colors.size() != static_cast<std::size_t>(_width) * _height)
        throw ArgumentError("SetPixels: " + std::to_string(colors.size()) +
                            " colours for a texture of " + std::to_string(_width) + " x " +
                            std::to_string(_height));
    auto byte = [](float v) {
        // The clamp must come before the narrowing: 1.2 would otherwise give 306 and wrap to 50.
        // Rounding turns 0.5 (127.5) into 128.
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    for (int y = 0; y < _height; ++y) {
        std::uint8_t* row = &_pixels[static_cast<std::size_t>(_height - 1 - y) * _width * 4];
        for (int x = 0; x < _width; ++x) {
            const Color& c = colors[static_cast<std::size_t>(y) * _width + x];
            std::uint8_t* p = row + x * 4;
            p[0] = byte(c.r);
            p[1] = byte(c.g);
            p[2] = byte(c.b);
            // RGB24 textures also hold four bytes per pixel here; their alpha is kept at 255
            // whatever the colour says.
            p[3] = _format == TextureFormat::RGB24 ? 255 : byte(c.a);
        }
    }
}

// Copies from the active render target, or from the screen when none is active. Without a backend
// the pixels stay as they were.
void Texture2D::ReadPixels(Rect source, int destX, int destY) {
    if (!g_backend) return;
    g_backend->ReadPixels(RenderTexture::active().get(), source, *this, destX, destY);
    // The backend may have written alpha, so the opaque rule for RGB24 is restored over the whole
    // texture, not just the copied area.
    if (_format == TextureFormat::RGB24)
        for (std::size_t i = 3; i < _pixels.size(); i += 4)
            _pixels[i] = 255;
}

// Returns an empty vector for an empty texture. No row flip is needed, since the stored top-first
// order is the one the PNG writer takes.
std::vector<std::uint8_t> Texture2D::EncodeToPNG() const {
    std::vector<std::uint8_t> out;
    if (_width <= 0 || _height <= 0) return out;
    // The writer takes a plain function pointer, so the lambda cannot capture; the output vector
    // travels through the context argument instead, and each chunk is appended to it.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
            auto* p = static_cast<const std::uint8_t*>(data);
            bytes->insert(bytes->end(), p, p + size);
        },
        &out, _width, _height, 4, _pixels.data(), _width * 4);
    return out;
}

std::shared_ptr<Sprite> Sprite::Create(const Ref<Texture2D>& texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit) {
    if (!texture) throw ArgumentNullError("Sprite.Create: no texture");
    // The rectangle is in pixels. The small tolerance lets through float rounding in a rectangle
    // that ends exactly at the texture's edge.
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
        rect.x + rect.width > static_cast<float>(texture->width()) + 1e-3f ||
        rect.y + rect.height > static_cast<float>(texture->height()) + 1e-3f)
        throw ArgumentError("Sprite.Create: the rectangle lies outside the texture");
    // The pivot comes in as a fraction of the rectangle and is stored in pixels: (0.5, 0.5) of a
    // 64 x 32 rectangle becomes (32, 16).
    auto sprite = std::make_shared<Sprite>(texture->name(), texture.shared(), rect,
                                           Vector2{pivot.x * rect.width, pivot.y * rect.height});
    sprite->pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
    return sprite;
}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = {};
    } else {
        Vector3 lo = vertices.front(), hi = vertices.front();
        for (const auto& v : vertices) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
        // Centre and full size, not half extents: x from -1 to 3 gives centre 1 and size 4.
        bounds = {(lo + hi) * 0.5f, hi - lo};
    }
    MarkModified();
}

// Gives each vertex the normalised sum of the normals of the triangles using it. Vertices shared
// between faces are therefore smoothed; a hard edge needs duplicated vertices.
void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vector3{0, 0, 0});
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        // A negative index turns into a huge unsigned value, so the one upper-bound check below
        // rejects it too and the triangle is skipped.
        auto a = static_cast<std::size_t>(triangles[i]),
             b = static_cast<std::size_t>(triangles[i + 1]),
             c = static_cast<std::size_t>(triangles[i + 2]);
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        // Clockwise front faces in a left-handed system: (b - a) x (c - a) points outwards.
        Vector3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // larger triangles weigh more in the sum.
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (auto& n : normals) {
        float len = glm::length(n);
        // Vertices with no usable triangle, or whose normals cancel out, get straight up rather
        // than a division by zero.
        n = len > 0 ? n / len : Vector3{0, 1, 0};
    }
    MarkModified();
}

namespace {
std::vector<SpriteRenderer*>& SpriteList() {
    static std::vector<SpriteRenderer*> list;
    return list;
}
std::vector<MeshRenderer*>& MeshList() {
    static std::vector<MeshRenderer*> list;
    return list;
}
}  // namespace

// The live list, not a copy: enabling or disabling a sprite renderer while walking it can
// invalidate the iteration.
const std::vector<SpriteRenderer*>& SpriteRenderer::all() {
    return SpriteList();
}
void SpriteRenderer::OnEnable() {
    AddUnique(SpriteList(), this);
}
void SpriteRenderer::OnDisable() {
    RemoveItem(SpriteList(), this);
}
const std::vector<MeshRenderer*>& MeshRenderer::all() {
    return MeshList();
}
void MeshRenderer::OnEnable() {
    AddUnique(MeshList(), this);
}
void MeshRenderer::OnDisable() {
    RemoveItem(MeshList(), this);
}

// --- render textures ---------------------------------------------------------------------------

RenderTexture::RenderTexture(int width, int height, int depth, RenderTextureFormat format)
    : Object("RenderTexture"),
      _width(std::max(width, 1)),
      _height(std::max(height, 1)),
      _depth(depth),
      _format(format) {
    // Gets the sizes as requested, not the members already raised to at least 1.
    SystemInfo::CheckTextureSize("render texture size", width, height);
}

RenderTexture::~RenderTexture() {
    if (native && g_backend) g_backend->ReleaseRenderTexture(*this);
}

// Returns true at once when the texture already exists, and false when there is no backend to
// create it.
bool RenderTexture::Create() {
    if (IsCreated()) return true;
    return g_backend && g_backend->CreateRenderTexture(*this);
}

// Dropping the native handle keeps the destructor from releasing it a second time, as after
// DestroyNow.
void RenderTexture::Release() {
    if (native && g_backend) g_backend->ReleaseRenderTexture(*this);
    native.reset();
}

void RenderTexture::DestroyNow() {
    Release();
    Object::DestroyNow();
}

// A destroyed texture may still be referenced somewhere, so expiry of the weak pointer is not
// enough; both cases count as no active target.
Ref<RenderTexture> RenderTexture::active() {
    auto p = g_active.lock();
    return p && !p->IsDestroyed() ? Ref<RenderTexture>(p) : Ref<RenderTexture>();
}

void RenderTexture::SetActive(const Ref<RenderTexture>& texture) {
    g_active = texture.shared();
}

// Hands out a free pooled texture that matches in size, depth and format, or makes a new one. The
// pool shares ownership, so a texture stays there, marked in use, until ReleaseTemporary is called
// for it.
Ref<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depth,
                                               RenderTextureFormat format) {
    ++g_poolRequests;
    // Trim textures nobody asked for in a while.
    std::erase_if(g_pool, [](const Pooled& p) {
        return !p.inUse && g_poolRequests - p.releasedAt > kPoolKeep;
    });
    for (auto& p : g_pool) {
        const auto& t = *p.texture;
        if (!p.inUse && !t.IsDestroyed() && t.width() == width && t.height() == height &&
            t.depth() == depth && t.format() == format) {
            p.inUse = true;
            return p.texture;
        }
    }
    auto texture = std::make_shared<RenderTexture>(width, height, depth, format);
    texture->SetName("TempBuffer " + std::to_string(width) + "x" + std::to_string(height));
    g_pool.push_back({texture, true, g_poolRequests});
    return texture;
}

// Only marks the texture free for reuse; the memory goes later, by trimming or ClearTemporaryPool.
// Textures not from the pool, or already released, are ignored.
void RenderTexture::ReleaseTemporary(const Ref<RenderTexture>& texture) {
    for (auto& p : g_pool)
        if (p.texture == texture.shared() && p.inUse) {
            p.inUse = false;
            p.releasedAt = g_poolRequests;
            // Otherwise later reads would come from a texture that the next request may hand to
            // somebody else.
            if (active() == texture) SetActive({});
            return;
        }
}

std::shared_ptr<Sprite> RenderTexture::CreateSprite(Rect rect, Vector2 pivot, float pixelsPerUnit) {
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
        rect.x + rect.width > static_cast<float>(_width) + 1e-3f ||
        rect.y + rect.height > static_cast<float>(_height) + 1e-3f)
        throw ArgumentError("CreateSprite: the rectangle lies outside the render texture");
    // No Texture2D stands behind this sprite; the render texture is attached below as its image.
    auto sprite = std::make_shared<Sprite>(name(), nullptr, rect,
                                           Vector2{pivot.x * rect.width, pivot.y * rect.height});
    sprite->pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
    sprite->SetImage(RefTo<Object>(this));
    return sprite;
}

int RenderTexture::temporaryCount() {
    return static_cast<int>(g_pool.size());
}

// Textures in use stay, so that their later ReleaseTemporary still finds them.
void RenderTexture::ClearTemporaryPool() {
    std::erase_if(g_pool, [](const Pooled& p) { return !p.inUse; });
}

// --- cameras and lights ------------------------------------------------------------------------

namespace detail {
std::vector<Camera*>& EnabledCameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}
}  // namespace detail

void Camera::OnEnable() {
    AddUnique(detail::EnabledCameras(), this);
}

void Camera::OnDisable() {
    RemoveItem(detail::EnabledCameras(), this);
}

// The first match in order of enabling, regardless of depth; empty when no enabled camera has the
// tag.
Ref<Camera> Camera::main() {
    for (Camera* c : detail::EnabledCameras())
        if (c->gameObject() && c->gameObject()->tag == "MainCamera") return RefTo(c);
    return {};
}

// Enabled cameras by rising depth. The result is one shared buffer that the next call refills, so
// don't hold on to it across calls.
const std::vector<Camera*>& Camera::allCameras() {
    static std::vector<Camera*> sorted;
    sorted = detail::EnabledCameras();
    // Insertion sort: stable, in place (no buffer per frame), and camera lists are short.
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        Camera* c = sorted[i];
        std::size_t j = i;
        // Strictly greater, so cameras of equal depth keep their order of enabling. Depths 0, 2,
        // 1: the 2 moves right and the 1 lands between.
        for (; j > 0 && sorted[j - 1]->depth > c->depth; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = c;
    }
    return sorted;
}

int Camera::pixelWidth() const {
    return targetTexture ? targetTexture->width() : Screen::width();
}

int Camera::pixelHeight() const {
    return targetTexture ? targetTexture->height() : Screen::height();
}

float Camera::aspect() const {
    int h = pixelHeight();
    return h > 0 ? static_cast<float>(pixelWidth()) / static_cast<float>(h) : 1.0f;
}

Matrix4x4 Camera::projectionMatrix() const {
    if (orthographic) {
        // orthographicSize is half the visible height: size 5 at aspect 2 shows y from -5 to 5 and
        // x from -10 to 10.
        float h = orthographicSize, w = orthographicSize * aspect();
        return glm::ortho(-w, w, -h, h, nearClipPlane, farClipPlane);
    }
    return glm::perspective(glm::radians(fieldOfView), aspect(), nearClipPlane, farClipPlane);
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    Transform* t = transform();
    // Scale is fixed at 1 so that a scaled camera object does not distort the view.
    Matrix4x4 world = t ? Math::TRS(t->position(), t->rotation(), Vector3{1, 1, 1}) : Matrix4x4(1);
    // The camera looks along its +z, while the glm projections used here look along -z, so z is
    // flipped last: a point 5 units ahead gets view z -5.
    return glm::scale(Matrix4x4(1), Vector3{1, 1, -1}) * glm::inverse(world);
}

// Returns pixels from the bottom left, with z the distance along the view direction, negative
// behind the camera. The centre of an 800-pixel-wide view gives x = 400.
Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    Vector4 view = worldToCameraMatrix() * Vector4(world, 1);
    Vector4 clip = projectionMatrix() * view;
    // With a perspective projection w is 0 for points in the camera's own plane, which have no
    // screen position.
    if (clip.w == 0) return {0, 0, -view.z};
    Vector3 ndc = Vector3(clip) / clip.w;
    return {(ndc.x * 0.5f + 0.5f) * pixelWidth(), (ndc.y * 0.5f + 0.5f) * pixelHeight(), -view.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    // The point at distance z in front of the camera along the screen point's ray.
    float nx = screen.x / pixelWidth() * 2 - 1, ny = screen.y / pixelHeight() * 2 - 1;
    Matrix4x4 invProj = glm::inverse(projectionMatrix());
    Vector3 view;
    if (orthographic) {
        // Without perspective, depth does not affect x and y, so any clip depth will do and z is
        // set directly.
        Vector4 p = invProj * Vector4(nx, ny, 0, 1);
        view = {p.x / p.w, p.y / p.w, -screen.z};
    } else {
        Vector4 p = invProj * Vector4(nx, ny, 1, 1);
        Vector3 dir = Vector3(p) / p.w;
        // Stretches the ray's far point to the wanted depth: (100, 0, -1000) with screen.z = 10 is
        // scaled by 0.01 to (1, 0, -10).
        view = dir * (screen.z / -dir.z);
    }
    return Vector3(glm::inverse(worldToCameraMatrix()) * Vector4(view, 1));
}

// Starts on the near plane and takes its direction from a second point one unit deeper, which
// works for both projections.
Ray Camera::ScreenPointToRay(Vector3 screen) const {
    Vector3 a = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane});
    Vector3 b = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane + 1});
    return {a, glm::normalize(b - a)};
}

void Camera::Render() {
    if (g_backend) g_backend->RenderCamera(*this);
}

Color Light::ambientLight{0.25f, 0.25f, 0.25f, 1};

// The first enabled directional light, or null when there is none.
Light* Light::main() {
    for (Light* l : EnabledLights())
        if (l->type == LightType::Directional) return l;
    return nullptr;
}

const std::vector<Light*>& Light::all() {
    return EnabledLights();
}

void Light::OnEnable() {
    AddUnique(EnabledLights(), this);
}

void Light::OnDisable() {
    RemoveItem(EnabledLights(), this);
}

// --- backend and capture -----------------------------------------------------------------------

RenderBackend* RenderBackend::Current() {
    return g_backend;
}

void RenderBackend::Install(RenderBackend* backend) {
    g_backend = backend;
}

// Capturing throws without a backend, unlike ReadPixels, which would quietly leave a blank
// picture.
void ScreenCapture::RequireRendering(const std::string& what) {
    if (!g_backend)
        throw InvalidOperationError(what +
                                    ": rendering is off (no graphics context), so there is no "
                                    "picture to capture");
}

std::shared_ptr<Texture2D> ScreenCapture::CaptureScreenshotAsTexture() {
    RequireRendering("screen capture");
    auto texture = std::make_shared<Texture2D>(Screen::width(), Screen::height(),
                                               TextureFormat::RGBA32, false);
    texture->SetName("Screenshot");
    auto previous = RenderTexture::active();
    // With no active target, ReadPixels reads the screen. The previous target is put back below so
    // the caller's rendering state is unchanged.
    RenderTexture::SetActive({});
    texture->ReadPixels(
        {0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())}, 0, 0);
    RenderTexture::SetActive(previous);
    texture->Apply();
    return texture;
}

void ScreenCapture::CaptureScreenshotIntoRenderTexture(const Ref<RenderTexture>& texture) {
    if (!texture) throw ArgumentNullError("CaptureScreenshotIntoRenderTexture: no render texture");
    // Must come before the call below, which uses the backend without a null check.
    RequireRendering("screen capture");
    g_backend->CopyScreen(*texture);
}

}  // namespace Engine
