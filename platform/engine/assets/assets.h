#pragma once
// The engine's asset types: text assets, textures, sprites, sprite atlases, audio clips, object
// templates, materials, meshes and the bundle manifest. Assets are engine objects: they have an
// instance identifier and can be destroyed (a bundle unloaded with its objects destroys the
// assets loaded from it). Assets own their data, so an asset stays usable after its bundle was
// unloaded without its objects.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/object.h"

namespace Engine {

class AssetBundle;
class GameObject;
class Transform;

/// Text or binary data: the payload as it was packed.
class TextAsset : public Object {
public:
    /// A text asset named `name` holding `bytes`.
    TextAsset(std::string name, std::vector<std::uint8_t> bytes);
    /// The bytes read as UTF-8 text (a leading UTF-8 byte-order mark is left out).
    std::string text() const;
    /// The raw bytes.
    const std::vector<std::uint8_t>& bytes() const { return _bytes; }

private:
    std::vector<std::uint8_t> _bytes;
};

/// A 32-bit RGBA colour.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color32&) const = default;
};

/// The pixel format a texture was made with (pixels are kept as 8-bit RGBA in every case; an
/// RGB24 texture reads its alpha as 255).
enum class TextureFormat { RGBA32, ARGB32, RGB24 };

/// A texture of 8-bit RGBA pixels, rows from the top of the image down. Changes made with
/// `SetPixel`/`SetPixels` reach the GPU at `Apply`; `LoadImage` and whole-image `SetPixels`
/// apply at once.
class Texture2D : public Object {
public:
    /// A texture of `width` by `height` transparent black pixels.
    Texture2D(int width, int height, std::string name = {});
    /// A texture of `width` by `height` of `format` (mipmaps are not kept).
    Texture2D(int width, int height, TextureFormat format, bool mipChain);
    /// Holds data, not colour: sampled without the sRGB conversion.
    bool linear = false;
    TextureFormat format() const { return _format; }
    /// Counts the applied changes; the renderer uploads a texture again when it changed.
    std::uint64_t version() const { return _version; }
    /// Makes the pixel changes visible to the renderer.
    void Apply() { ++_version; }
    /// Every pixel as a colour, rows from the bottom up (the order of `SetPixels(colors)`).
    std::vector<Color> GetPixels() const;
    /// Sets every pixel from colours, rows from the bottom up; the count must be width × height.
    void SetPixels(const std::vector<Color>& colors);
    /// Reads `source` (pixels, origin bottom left) of the active render texture (or of the
    /// screen when none is active) into this texture at (`destX`, `destY`) (origin bottom left).
    /// Call `Apply` to show the result.
    void ReadPixels(Rect source, int destX, int destY);
    /// The texture as PNG bytes.
    std::vector<std::uint8_t> EncodeToPNG() const;
    int width() const { return _width; }
    int height() const { return _height; }
    /// width × height × 4 bytes, row by row from the top.
    const std::vector<std::uint8_t>& pixels() const { return _pixels; }
    /// The pixel at column `x`, row `y` (0 = top); transparent black outside the texture.
    Color32 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color32 c);
    /// Replaces the texture by the decoded PNG or JPEG `bytes` (size included). Returns false,
    /// logs an error and leaves the texture unchanged when the bytes are not a readable image.
    bool LoadImage(std::span<const std::uint8_t> bytes);
    /// The pixel bytes for writing in place (readers of render targets); call `Apply` after.
    std::span<std::uint8_t> pixelsForWriting() { return _pixels; }
    /// Replaces size and pixels (`pixels` must hold width × height × 4 bytes).
    void SetPixels(int width, int height, std::vector<std::uint8_t> pixels);
    /// The shared 4 by 4 white texture.
    static std::shared_ptr<Texture2D> whiteTexture();

private:
    int _width;
    int _height;
    std::vector<std::uint8_t> _pixels;
    TextureFormat _format = TextureFormat::RGBA32;
    std::uint64_t _version = 1;
};

/// A rectangle of a texture with a pivot, both in pixels of the texture.
class Sprite : public Object {
public:
    Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot);
    /// A sprite over `rect` of `texture` (pixels of the texture, origin top left) with its pivot
    /// given relative to the rect ((0.5, 0.5) is the centre). Fails with `ArgumentNullError`
    /// without a texture and `ArgumentError` when the rect leaves the texture.
    static std::shared_ptr<Sprite> Create(const Ref<Texture2D>& texture, Rect rect,
                                          Vector2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100);
    /// Texture pixels per world unit when a sprite renderer draws it.
    float pixelsPerUnit = 100;
    Ref<Texture2D> texture() const { return _texture; }
    /// Area of the texture in pixels (x, y from the top-left corner of the texture).
    Rect rect() const { return _rect; }
    /// Pivot in pixels, relative to the rect's top-left corner.
    Vector2 pivot() const { return _pivot; }
    /// The picture the sprite shows when it is not a texture (a render texture; see
    /// `RenderTexture::CreateSprite`), or none.
    Ref<Object> image() const { return _image; }
    /// Shows `image` (a render texture of `width` × `height`) in place of a texture.
    void SetImage(Ref<Object> image) { _image = std::move(image); }

private:
    std::shared_ptr<Texture2D> _texture;
    Rect _rect;
    Vector2 _pivot;
    Ref<Object> _image;
};

/// A page of packed sprites sharing one texture, found by tag.
class SpriteAtlas : public Object {
public:
    SpriteAtlas(std::string name, std::string tag, std::shared_ptr<Texture2D> texture,
                std::vector<std::shared_ptr<Sprite>> sprites);
    const std::string& tag() const { return _tag; }
    /// The sprite of that name (exact match), or none.
    Ref<Sprite> GetSprite(std::string_view name) const;
    int spriteCount() const { return static_cast<int>(_sprites.size()); }
    /// Names of all sprites in packing order.
    std::vector<std::string> GetSpriteNames() const;
    Ref<Texture2D> texture() const { return _texture; }

private:
    std::string _tag;
    std::shared_ptr<Texture2D> _texture;
    std::vector<std::shared_ptr<Sprite>> _sprites;
};

/// Decoded audio: interleaved samples in -1..1.
class AudioClip : public Object {
public:
    AudioClip(std::string name, int channels, int frequency, std::vector<float> data);
    int channels() const { return _channels; }
    /// Samples per second of one channel.
    int frequency() const { return _frequency; }
    /// Samples per channel.
    int samples() const { return _channels > 0 ? static_cast<int>(_data.size()) / _channels : 0; }
    float length() const {
        return _frequency > 0 ? static_cast<float>(samples()) / _frequency : 0.0f;
    }
    const std::vector<float>& data() const { return _data; }
    /// Decodes WAV (PCM 8/16/24/32-bit or 32-bit float) or Ogg Vorbis bytes. None plus a logged
    /// error for anything else.
    static std::shared_ptr<AudioClip> Decode(std::string name, std::span<const std::uint8_t> bytes);

private:
    int _channels;
    int _frequency;
    std::vector<float> _data;
};

/// How a material's alpha is used: ignored, a cut-off test, or blending.
enum class AlphaMode { Opaque, Mask, Blend };

/// A material: a shader name, a main texture and a colour, and the inputs of the lit program's
/// metallic-roughness shading (the colour and main texture are its base colour).
class Material : public Object {
public:
    explicit Material(std::string name) : Object(std::move(name)) {}
    std::string shader;
    Ref<Texture2D> mainTexture;
    Color color = Color::White();
    /// 0 a dielectric, 1 a metal; scaled by the blue channel of `metallicRoughnessTexture`.
    float metallic = 0;
    /// 0 a mirror, 1 fully rough; scaled by the green channel of `metallicRoughnessTexture`.
    float roughness = 1;
    Ref<Texture2D> metallicRoughnessTexture;
    /// A tangent-space normal map and the scale of its x and y.
    Ref<Texture2D> normalTexture;
    float normalScale = 1;
    /// Ambient occlusion in the red channel, mixed in by `occlusionStrength`.
    Ref<Texture2D> occlusionTexture;
    float occlusionStrength = 1;
    /// Light the surface gives off, multiplied by `emissiveTexture` when set.
    Color emissive = Color::Black();
    Ref<Texture2D> emissiveTexture;
    AlphaMode alphaMode = AlphaMode::Opaque;
    /// Alpha below this is cut away in `AlphaMode::Mask`.
    float alphaCutoff = 0.5f;
    /// Back faces are drawn too (and lit from their own side).
    bool doubleSided = false;
    /// A main texture that is not a `Texture2D` (a render texture); drawn in place of
    /// `mainTexture` while set.
    Ref<Object> mainImage;
    /// Sets the main texture: a `Texture2D` goes to `mainTexture`, anything else (a render
    /// texture) to `mainImage`; none clears both.
    void SetMainTexture(const Ref<Object>& texture) {
        mainTexture = RefCast<Texture2D>(texture);
        mainImage = mainTexture ? Ref<Object>() : texture;
    }
    /// What the material shows: `mainImage` when set, else `mainTexture`.
    Ref<Object> GetMainTexture() const { return mainImage ? mainImage : Ref<Object>(mainTexture); }
};

/// Triangle mesh data.
/// An axis-aligned box.
struct Bounds {
    Vector3 center{0, 0, 0};
    Vector3 size{0, 0, 0};
    Vector3 min() const { return center - size * 0.5f; }
    Vector3 max() const { return center + size * 0.5f; }
};

/// Triangle mesh data. After changing the arrays, call `RecalculateBounds` (or
/// `MarkModified`) so the renderer uploads the mesh again.
/// Up to four bones that move a vertex of a skinned mesh, with their weights (indices into the
/// renderer's bone array; weights of 0 are unused).
struct BoneWeight {
    std::array<int, 4> boneIndex{0, 0, 0, 0};
    std::array<float, 4> weight{0, 0, 0, 0};
};

class Mesh : public Object {
public:
    explicit Mesh(std::string name) : Object(std::move(name)) {}
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> uv;
    /// Optional, one per vertex: the direction of increasing u in xyz and in w the sign (±1) of
    /// the bitangent; without them the renderer derives tangents from the uvs for normal maps.
    std::vector<Vector4> tangents;
    std::vector<int> triangles;
    /// Skinned meshes: one entry per vertex, and per bone the matrix from the mesh's space into
    /// the bone's space in the bind pose.
    std::vector<BoneWeight> boneWeights;
    std::vector<Matrix4x4> bindposes;
    /// The box around the vertices, as of the last `RecalculateBounds`.
    Bounds bounds;
    void RecalculateBounds();
    /// Smooth normals from the triangles.
    void RecalculateNormals();
    void MarkModified() { ++_version; }
    std::uint64_t version() const { return _version; }

private:
    std::uint64_t _version = 1;
};

/// Every bundle name of a content build and each bundle's complete dependency list.
class AssetBundleManifest : public Object {
public:
    /// One bundle and everything it depends on, directly or indirectly.
    struct Entry {
        std::string name;
        std::vector<std::string> dependencies;
    };
    AssetBundleManifest(std::string name, std::vector<Entry> entries);
    /// All bundle names in manifest order.
    std::vector<std::string> GetAllAssetBundles() const;
    /// The complete dependency list of `bundleName` (empty for an unknown name).
    std::vector<std::string> GetAllDependencies(const std::string& bundleName) const;

private:
    std::vector<Entry> _entries;
};

/// A serialized scene-object hierarchy (see docs/content.md for the JSON form), instantiated
/// through the component registry.
class ObjectTemplate : public Object {
public:
    struct Data;
    ObjectTemplate(std::string name, std::shared_ptr<const Data> data,
                   std::weak_ptr<AssetBundle> bundle);
    ~ObjectTemplate() override;
    /// Creates the hierarchy under `parent` (at the root of the active scene when null) and
    /// returns its top object. Components get their fields before `Awake` runs. Fails with
    /// `InvalidOperationError` when no player runs.
    Ref<GameObject> Instantiate(Transform* parent = nullptr) const;
    /// Parses a template from JSON text; none plus a logged error when it is malformed.
    static std::shared_ptr<ObjectTemplate> FromJson(std::string name, std::string_view json);

private:
    std::shared_ptr<const Data> _data;
    std::weak_ptr<AssetBundle> _bundle;
};

/// How asset references in templates, scenes and materials are found: the path inside a bundle
/// ("Assets/App/Arts/hero.png"). By default the bundle that holds the referring asset is asked
/// first, then every loaded bundle. A host may replace the lookup.
class AssetReferences {
public:
    using Resolver = std::function<Ref<Object>(const std::string& path)>;
    /// Replaces the lookup of references that the default search does not find (empty: none).
    static void SetFallback(Resolver resolver);
    /// Finds the asset at `path`: in `hint` first, then in every loaded bundle, then through the
    /// fallback. None when nothing has it.
    static Ref<Object> Find(const std::string& path, const AssetBundle* hint);
};

}  // namespace Engine
