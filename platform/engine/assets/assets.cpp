/*
 * Builds the in-memory asset objects out of bytes, pixels, samples or JSON, and answers lookups on
 * them. Encoded input goes through a decoder or a form check into local values first, so an asset
 * is created or changed only once that step succeeded; a failure is logged and reported as false
 * or null. Misuse by the caller throws instead: pixel data of the wrong size, or instantiating a
 * template without a player or after its destruction. Texture contents pass through SetPixels,
 * whose version count tells the renderer to upload again. A template holds its bundle weakly and
 * so does not keep it open.
 */
#include "platform/engine/assets/assets.h"

#include <nlohmann/json.hpp>

#include "platform/engine/assets/bundle_format.h"
#include "platform/engine/assets/detail/decode.h"
#include "platform/engine/assets/detail/template_data.h"
#include "platform/engine/bounded_json.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"

namespace Engine {

// The switch has no default label, which lets compilers that check enum switches point out an
// unhandled type. A value that matches no enumerator leaves the switch and gives "Unknown".
const char* AssetTypeName(AssetType type) {
    switch (type) {
        case AssetType::Text:
            return "Text";
        case AssetType::Texture:
            return "Texture";
        case AssetType::Sprite:
            return "Sprite";
        case AssetType::SpriteAtlas:
            return "SpriteAtlas";
        case AssetType::AudioClip:
            return "AudioClip";
        case AssetType::Template:
            return "Template";
        case AssetType::Material:
            return "Material";
        case AssetType::Mesh:
            return "Mesh";
        case AssetType::Scene:
            return "Scene";
        case AssetType::Manifest:
            return "Manifest";
        case AssetType::NavMeshData:
            return "NavMeshData";
        case AssetType::AnimatorController:
            return "AnimatorController";
    }
    return "Unknown";
}

// A range test on the raw code, so it depends on Text and AnimatorController being the lowest and
// highest codes. A type added above AnimatorController is rejected until the upper bound here is
// moved.
bool IsKnownAssetType(std::uint8_t code) {
    return code >= static_cast<std::uint8_t>(AssetType::Text) &&
           code <= static_cast<std::uint8_t>(AssetType::AnimatorController);
}

TextAsset::TextAsset(std::string name, std::vector<std::uint8_t> bytes)
    : Object(std::move(name)), _bytes(std::move(bytes)) {}

std::string TextAsset::text() const {
    // The size test comes first so that payloads under three bytes are never indexed. The bytes EF
    // BB BF 68 69 give "hi", and a payload that is just the mark gives an empty string; bytes()
    // still returns the mark.
    std::size_t skip =
        _bytes.size() >= 3 && _bytes[0] == 0xEF && _bytes[1] == 0xBB && _bytes[2] == 0xBF ? 3 : 0;
    return std::string(_bytes.begin() + static_cast<std::ptrdiff_t>(skip), _bytes.end());
}

// Negative sizes become 0 and give an empty texture. The pixel count uses the clamped members,
// which works because they are declared before _pixels and are therefore initialized first.
Texture2D::Texture2D(int width, int height, std::string name)
    : Object(std::move(name)),
      _width(std::max(width, 0)),
      _height(std::max(height, 0)),
      _pixels(static_cast<std::size_t>(_width) * _height * 4, 0) {}

Texture2D::Texture2D(int width, int height, TextureFormat format, bool) : Texture2D(width, height) {
    _format = format;
    // The delegated constructor has zeroed every byte, alpha included. RGB24 must read as opaque,
    // so bytes 3, 7, 11 and so on are set to 255; the other formats stay transparent black.
    if (format == TextureFormat::RGB24)
        for (std::size_t i = 3; i < _pixels.size(); i += 4)
            _pixels[i] = 255;
}

Color32 Texture2D::GetPixel(int x, int y) const {
    // Both axes are tested separately: x equal to the width would otherwise land on the first
    // pixel of the next row.
    if (x < 0 || y < 0 || x >= _width || y >= _height) return {0, 0, 0, 0};
    // Four bytes per pixel, row by row: in a texture 4 wide, x = 1 and y = 2 start at byte (2 * 4
    // + 1) * 4 = 36. The cast makes the arithmetic run in size_t rather than int.
    const std::uint8_t* p = &_pixels[(static_cast<std::size_t>(y) * _width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel(int x, int y, Color32 c) {
    // Writes outside the texture are dropped silently. A write inside leaves the version alone, so
    // many pixels can be set before one Apply.
    if (x < 0 || y < 0 || x >= _width || y >= _height) return;
    std::uint8_t* p = &_pixels[(static_cast<std::size_t>(y) * _width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

bool Texture2D::LoadImage(std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    std::string error;
    if (!detail::DecodeImage(bytes.data(), bytes.size(), w, h, pixels, error)) {
        Log::Error("[Engine] Texture2D.LoadImage: {0}", error);
        return false;
    }
    // Reached only after a successful decode, so a failed one leaves size, pixels and version as
    // they were.
    SetPixels(w, h, std::move(pixels));
    return true;
}

void Texture2D::SetPixels(int width, int height, std::vector<std::uint8_t> pixels) {
    // Negative sizes are refused before the cast, which would turn them into huge unsigned values.
    // A 4 by 4 image needs exactly 64 bytes. Throwing before any assignment keeps the old image
    // intact.
    if (width < 0 || height < 0 || pixels.size() != static_cast<std::size_t>(width) * height * 4)
        throw ArgumentError("pixel data does not match the texture size");
    _width = width;
    _height = height;
    _pixels = std::move(pixels);
    ++_version;
}

std::shared_ptr<Texture2D> Texture2D::whiteTexture() {
    // Built on the first call and shared by all callers afterwards, so a change made through one
    // pointer shows everywhere. The 64 bytes are 4 * 4 pixels of 4 channels, all 255: opaque
    // white.
    static std::shared_ptr<Texture2D> white = [] {
        auto t = std::make_shared<Texture2D>(4, 4, "white");
        t->SetPixels(4, 4, std::vector<std::uint8_t>(64, 255));
        return t;
    }();
    return white;
}

// Rect and pivot are stored as given. The pivot is in pixels here, whereas Create takes it
// relative to the rect: the centre of a 32 by 16 rect is (16, 8).
Sprite::Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot)
    : Object(std::move(name)), _texture(std::move(texture)), _rect(rect), _pivot(pivot) {}

SpriteAtlas::SpriteAtlas(std::string name, std::string tag, std::shared_ptr<Texture2D> texture,
                         std::vector<std::shared_ptr<Sprite>> sprites)
    : Object(std::move(name)),
      _tag(std::move(tag)),
      _texture(std::move(texture)),
      _sprites(std::move(sprites)) {}

// A linear search in packing order; when names repeat, the first sprite wins. The entries are
// dereferenced directly, so the list must not hold null pointers.
Ref<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
    for (const auto& s : _sprites) {
        if (s->name() == name) return Ref<Sprite>(s);
    }
    return {};
}

std::vector<std::string> SpriteAtlas::GetSpriteNames() const {
    std::vector<std::string> out;
    for (const auto& s : _sprites)
        out.push_back(s->name());
    return out;
}

AudioClip::AudioClip(std::string name, int channels, int frequency, std::vector<float> data)
    : Object(std::move(name)), _channels(channels), _frequency(frequency), _data(std::move(data)) {}

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name,
                                             std::span<const std::uint8_t> bytes) {
    int channels = 0, frequency = 0;
    std::vector<float> samples;
    std::string error;
    if (!detail::DecodeAudio(bytes.data(), bytes.size(), channels, frequency, samples, error)) {
        Log::Error("[Engine] audio {0}: {1}", name, error);
        return nullptr;
    }
    // The name is moved only here, because the failure branch above still needs it for its log
    // message.
    return std::make_shared<AudioClip>(std::move(name), channels, frequency, std::move(samples));
}

AssetBundleManifest::AssetBundleManifest(std::string name, std::vector<Entry> entries)
    : Object(std::move(name)), _entries(std::move(entries)) {}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    out.reserve(_entries.size());
    for (const auto& e : _entries)
        out.push_back(e.name);
    return out;
}

// Returns the stored list without following dependencies further, so the entries must already be
// complete. The name must match exactly, letter case included.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(
    const std::string& bundleName) const {
    for (const auto& e : _entries) {
        if (e.name == bundleName) return e.dependencies;
    }
    return {};
}

ObjectTemplate::ObjectTemplate(std::string name, std::shared_ptr<const Data> data,
                               std::weak_ptr<AssetBundle> bundle)
    : Object(std::move(name)), _data(std::move(data)), _bundle(std::move(bundle)) {}

ObjectTemplate::~ObjectTemplate() = default;

Ref<GameObject> ObjectTemplate::Instantiate(Transform* parent) const {
    if (!Player::Current()) throw InvalidOperationError("instantiating a template needs a player");
    if (IsDestroyed()) throw NullReferenceError("the template was destroyed");
    // Locking keeps the bundle alive for the whole instantiation. The result is null when the
    // bundle is gone or the template came from FromJson, and the form is then instantiated without
    // a bundle.
    auto bundle = _bundle.lock();
    return detail::InstantiateForm(_data->root, parent, bundle.get());
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromJson(std::string name, std::string_view json) {
    auto data = std::make_shared<Data>();
    data->root = ParseBoundedJson(json, false);
    std::string error;
    bool ok = false;
    // A parse failure arrives as a discarded JSON value, not as an exception. It is sorted out
    // before the form check, and both kinds of failure share the one log line below.
    if (data->root.is_discarded()) {
        error = "malformed JSON";
    } else {
        ok = detail::CheckObjectForm(data->root, error);
    }
    if (!ok) {
        Log::Error("[Engine] template {0}: {1}", name, error);
        return nullptr;
    }
    // From here on the data is held as const, so instantiating cannot alter the parsed form. The
    // empty weak pointer marks a template that belongs to no bundle.
    return std::make_shared<ObjectTemplate>(std::move(name), std::move(data),
                                            std::weak_ptr<AssetBundle>());
}

}  // namespace Engine
