#pragma once
// Constants of the engine's content bundle format, shared by the reader (`AssetBundle`) and the
// writer (`BundleWriter`). docs/content.md describes the layout byte by byte.
//
//   header (32 bytes, little endian)
//     0  magic "CVBN"            4  format version (u32)      8  total length (u64)
//     16 name length (u32)       20 asset count (u32)         24 table length (u32)
//     28 reserved, 0 (u32)
//   bundle name (UTF-8), then the asset table, then the payloads
//   table entry: path length (u16), path (UTF-8), type (u8), flags (u8), offset (u64, from the
//   start of the bundle), size (u64)

#include <cstddef>
#include <cstdint>

namespace Engine {

/// What a table entry's payload holds and which engine object it loads as.
enum class AssetType : std::uint8_t {
    Text = 1,         ///< raw bytes, loads as `TextAsset`
    Texture = 2,      ///< a PNG or JPEG image, loads as `Texture2D` (RGBA8)
    Sprite = 3,       ///< sprite description + image, loads as `Sprite` (or its `Texture2D`)
    SpriteAtlas = 4,  ///< atlas description + page image, loads as `SpriteAtlas`
    AudioClip = 5,    ///< WAV or Ogg Vorbis bytes, loads as `AudioClip` (PCM)
    Template = 6,     ///< JSON scene-object form, loads as `ObjectTemplate`
    Material = 7,     ///< JSON material, loads as `Material`
    Mesh = 8,         ///< JSON mesh, loads as `Mesh`
    Scene = 9,        ///< JSON scene, loadable by name through `SceneManager`
    Manifest = 10,    ///< JSON bundle manifest, loads as `AssetBundleManifest`
    /// Built navigation data (navigation_data.h), loads as `NavMeshData`.
    NavMeshData = 11,
    AnimatorController = 12,  ///< JSON controller (or override), loads as `AnimatorController`
                              ///< or `AnimatorOverrideController`
};

/// English name of an asset type ("Text", "Texture", ...); "Unknown" for other codes.
const char* AssetTypeName(AssetType type);
/// Whether `code` is one of the defined asset type codes.
bool IsKnownAssetType(std::uint8_t code);

namespace BundleFormat {

/// The first four bytes of every bundle.
inline constexpr char kMagic[4] = {'C', 'V', 'B', 'N'};
/// The format version this engine reads and writes.
inline constexpr std::uint32_t kVersion = 1;
/// Size of the fixed header in bytes.
inline constexpr std::size_t kHeaderSize = 32;
/// Size of a table entry without its path.
inline constexpr std::size_t kEntryFixedSize = 2 + 1 + 1 + 8 + 8;
/// Longest bundle name and asset path accepted, in bytes.
inline constexpr std::uint32_t kMaxNameLength = 4096;
/// Largest asset table accepted, in bytes.
inline constexpr std::uint32_t kMaxTableLength = 64u << 20;
/// Flag bit of the bundle's main asset (the manifest, or the scene of a scene bundle).
inline constexpr std::uint8_t kFlagMain = 1;
/// Flag bit of a texture that holds data (normals, metallic-roughness, occlusion) rather than
/// colour: it loads with `Texture2D::linear` set. A high bit, clear of the low bits kept for the
/// whole format.
inline constexpr std::uint8_t kFlagLinear = 0x40;
/// Path of the manifest asset inside the manifest bundle.
inline constexpr const char* kManifestAssetName = "AssetBundleManifest";

}  // namespace BundleFormat

}  // namespace Engine
