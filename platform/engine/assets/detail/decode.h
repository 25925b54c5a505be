#pragma once
// Internal: turning payload bytes into asset data (safe on a worker thread) and asset data into
// engine objects (main thread).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/bundle_writer.h"
#include "platform/engine/assets/detail/bundle_state.h"
#include "platform/engine/assets/navigation_data.h"

namespace Engine::detail {

/// Decoded payload of one asset; which members are used depends on `type`.
struct Decoded {
    AssetType type = AssetType::Text;
    std::string name;
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    Rect rect;
    Vector2 pivot{0, 0};
    std::string tag;
    std::vector<AssetPayload::SpriteInfo> sprites;
    int channels = 0;
    int frequency = 0;
    std::vector<float> samples;
    std::shared_ptr<const ObjectTemplate::Data> form;  // template or scene
    std::string shader;
    std::string mainTexture;
    Color color = Color::White();
    /// A material's further inputs: numbers and flags as on `Material`, textures as asset paths.
    struct MaterialInputs {
        float metallic = 0;
        float roughness = 1;
        std::string metallicRoughnessTexture;
        std::string normalTexture;
        float normalScale = 1;
        std::string occlusionTexture;
        float occlusionStrength = 1;
        Color emissive = Color::Black();
        std::string emissiveTexture;
        AlphaMode alphaMode = AlphaMode::Opaque;
        float alphaCutoff = 0.5f;
        bool doubleSided = false;
    } material;
    bool linear = false;  // a texture holding data
    std::vector<Vector4> tangents;
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> uv;
    std::vector<int> triangles;
    std::vector<BoneWeight> boneWeights;
    std::vector<Matrix4x4> bindposes;
    std::vector<AssetBundleManifest::Entry> manifest;
    // Plain data without registrations, so it is made and filled on the worker.
    std::shared_ptr<NavMeshData> navigation;
    std::string baseController;  // an override controller's base (asset path)
};

/// The file name of `path` without folder and extension.
std::string StemOf(std::string_view path);

/// Decodes a payload. None with `error` set when it is malformed.
std::optional<Decoded> DecodePayload(const TableEntry& entry, std::vector<std::uint8_t> payload,
                                     std::string& error);

/// Creates the engine object for decoded data. Sub-objects (a sprite's texture) are appended to
/// `owned`. References to other assets are looked up with `bundle` as the first place.
std::shared_ptr<Object> MakeObject(Decoded&& d, const std::shared_ptr<AssetBundle>& bundle,
                                   std::vector<std::shared_ptr<Object>>& owned);

/// Decodes PNG or JPEG bytes to RGBA8. False with `error` set for unreadable or oversized images.
[[nodiscard]] bool DecodeImage(const std::uint8_t* data, std::size_t size, int& width, int& height,
                               std::vector<std::uint8_t>& pixels, std::string& error);

/// Decodes WAV or Ogg Vorbis bytes. False with `error` set for anything else.
[[nodiscard]] bool DecodeAudio(const std::uint8_t* data, std::size_t size, int& channels,
                               int& frequency, std::vector<float>& samples, std::string& error);

}  // namespace Engine::detail
