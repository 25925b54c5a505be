/*
 * Turns the raw payload of a bundle entry into an engine object in two steps. DecodePayload picks
 * a decoder by asset type, checks the data and fills a plain Decoded value, or returns nothing
 * with a message in the error text. MakeObject then consumes that value and builds the object,
 * looking up other assets by path where a material or an override controller refers to them. The
 * decoders may leave a half-filled Decoded behind on failure, which is harmless because
 * DecodePayload drops it. Payloads with an image share one layout, a length-prefixed JSON
 * description followed by the image bytes.
 */
#include "platform/engine/assets/detail/decode.h"
#include "platform/engine/assets/media_check.h"

#include <stb_image.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <glm/gtc/type_ptr.hpp>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/engine/assets/detail/template_data.h"
#include "platform/engine/bounded_json.h"
#include "platform/engine/log.h"

namespace Engine::detail {

namespace {

using nlohmann::json;

// Images larger than this are refused before decoding, so a crafted header cannot make the
// decoder allocate gigabytes.
constexpr int kMaxImageSide = 16384;
// Applies together with the side limit: 16384 x 4096 is exactly 67108864 pixels and passes, while
// 16384 x 16384 is refused although both sides are allowed. At four bytes per pixel a decoded
// image takes at most 256 MiB.
constexpr long long kMaxImagePixels = 64LL << 20;

// Reads a little-endian number whatever the byte order of the machine: the bytes 2C 01 00 00 give
// 300. The caller must have four readable bytes. The casts come before the shifts so that a high
// top byte is not shifted into the sign bit of an int.
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool ParseJson(const std::uint8_t* data, std::size_t size, json& out, std::string& error) {
    // A failed parse shows up as a discarded value here, so it has to be tested before the result
    // is used.
    out = ParseBoundedJson(data, data + size, false);
    if (out.is_discarded()) {
        error = "malformed JSON";
        return false;
    }
    return true;
}

// The length must match exactly. On failure the first elements of out may already be written, so
// callers use the array only after a true result.
bool NumberArray(const json& node, std::size_t n, float* out) {
    if (!node.is_array() || node.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!node[i].is_number()) return false;
        out[i] = node[i].get<float>();
    }
    return true;
}

// Description (u32 length + JSON) followed by image bytes.
bool SplitDescribed(const std::vector<std::uint8_t>& payload, json& desc, std::size_t& imageAt,
                    std::string& error) {
    if (payload.size() < 4) {
        error = "payload too short";
        return false;
    }
    std::uint32_t length = U32(payload.data());
    // Subtracting from the size, which is known to be at least 4, avoids a sum that could wrap for
    // a huge length. In a payload of 100 bytes a length of 60 puts the image at offset 64; a
    // length of 96 is still accepted and leaves an empty image, which DecodeImage refuses.
    if (length > payload.size() - 4) {
        error = "description length past the end of the payload";
        return false;
    }
    if (!ParseJson(payload.data() + 4, length, desc, error)) return false;
    if (!desc.is_object()) {
        error = "description is not a JSON object";
        return false;
    }
    imageAt = 4 + length;
    return true;
}

bool ReadRectPivot(const json& node, Rect& rect, Vector2& pivot) {
    float r[4];
    float p[2] = {0, 0};
    // The index operator of a const json value requires the key to exist, so contains is tested
    // first here and in the other readers.
    if (!node.contains("rect") || !NumberArray(node["rect"], 4, r)) return false;
    // A missing pivot means (0, 0), but one that is present in the wrong form makes the whole
    // description invalid.
    if (node.contains("pivot") && !NumberArray(node["pivot"], 2, p)) return false;
    rect = Rect{r[0], r[1], r[2], r[3]};
    pivot = Vector2{p[0], p[1]};
    return true;
}

// Edges may touch the border and empty rects pass. In a 64 x 64 image a rect at x 32 with width 32
// fits, because 32 + 32 is 64; at x 33 it does not.
bool RectInside(const Rect& r, int width, int height) {
    return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && r.x + r.width <= width &&
           r.y + r.height <= height;
}

bool ReadManifest(const json& root, std::vector<AssetBundleManifest::Entry>& out,
                  std::string& error) {
    if (!root.is_object() || !root.contains("bundles") || !root["bundles"].is_array()) {
        error = "manifest without a \"bundles\" array";
        return false;
    }
    for (const auto& b : root["bundles"]) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string()) {
            error = "manifest entry without a name";
            return false;
        }
        AssetBundleManifest::Entry e;
        e.name = b["name"].get<std::string>();
        // An entry without this member gets an empty dependency list. A member of another form is
        // an error, so a damaged manifest is not mistaken for a bundle without dependencies.
        if (b.contains("dependencies")) {
            if (!b["dependencies"].is_array()) {
                error = "dependencies of " + e.name + " are not an array";
                return false;
            }
            for (const auto& d : b["dependencies"]) {
                if (!d.is_string()) {
                    error = "dependency of " + e.name + " is not a text";
                    return false;
                }
                e.dependencies.push_back(d.get<std::string>());
            }
        }
        out.push_back(std::move(e));
    }
    return true;
}

}  // namespace

// Gives assets their names: "ui/star.png" becomes "star" and "a/pack.tar.gz" becomes "pack.tar".
// The dot is searched for after the last slash, so "v1.2/readme" gives "readme", and a leading dot
// is kept as part of the name, as in ".hidden".
std::string StemOf(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = file.find_last_of('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

bool DecodeImage(const std::uint8_t* data, std::size_t size, int& width, int& height,
                 std::vector<std::uint8_t>& pixels, std::string& error) {
    // The decoder takes its length as an int, so a larger size would not survive the cast below.
    if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) {
        error = "no image data";
        return false;
    }
    // Only PNG and JPEG reach the decoder: its readers of the other formats it knows (PNM, PSD,
    // HDR, ...) read past the end of malformed data.
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
    // The size is compared first so that memcmp does not read past short data.
    const bool png = size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0;
    const bool jpeg = size >= sizeof kJpeg && std::memcmp(data, kJpeg, sizeof kJpeg) == 0;
    if (!png && !jpeg) {
        error = "unreadable image: not a PNG or JPEG image";
        return false;
    }
    // The image decoder ignores PNG checksums: a damaged chunk is refused here.
    if (std::string fault = PngChunkFault(data, size); !fault.empty()) {
        error = "damaged PNG image: " + fault;
        return false;
    }
    int w = 0, h = 0, comp = 0;
    const int len = static_cast<int>(size);
    // Reads the dimensions without decoding the pixels, so that the limits below are applied
    // before the large allocation is made.
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
        error = std::string("unreadable image: ") + stbi_failure_reason();
        return false;
    }
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide ||
        static_cast<long long>(w) * h > kMaxImagePixels) {
        error = "image too large (" + std::to_string(w) + "x" + std::to_string(h) + ")";
        return false;
    }
    // The last argument asks for four channels whatever the file holds, while comp receives the
    // channel count of the source. The buffer is therefore width * height * 4 bytes: 24 for a 2 x
    // 3 image.
    stbi_uc* decoded = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
    if (!decoded) {
        error = std::string("unreadable image: ") + stbi_failure_reason();
        return false;
    }
    // The outputs are set after the last failure point, so a refused image leaves the caller's
    // size and pixels as they were.
    width = w;
    height = h;
    pixels.assign(decoded, decoded + static_cast<std::size_t>(w) * h * 4);
    // The decoder owns its buffer, which must be released with its own function once the pixels
    // are copied.
    stbi_image_free(decoded);
    return true;
}

namespace {

// A sprite: its description (rect and pivot within the image), then the image.
bool DecodeSprite(const std::vector<std::uint8_t>& payload, Decoded& d, std::string& error) {
    json root;
    std::size_t imageAt = 0;
    if (!SplitDescribed(payload, root, imageAt, error)) return false;
    if (!ReadRectPivot(root, d.rect, d.pivot)) {
        error = "sprite without a valid rect";
        return false;
    }
    if (!DecodeImage(payload.data() + imageAt, payload.size() - imageAt, d.width, d.height,
                     d.pixels, error))
        return false;
    // Has to wait until the image is decoded, as the description does not carry the image size.
    if (!RectInside(d.rect, d.width, d.height)) {
        error = "sprite rect lies outside its image";
        return false;
    }
    return true;
}

// An atlas page: its description (tag, named sprites within the page), then the page image.
bool DecodeAtlas(const std::vector<std::uint8_t>& payload, Decoded& d, std::string& error) {
    json root;
    std::size_t imageAt = 0;
    if (!SplitDescribed(payload, root, imageAt, error)) return false;
    // The tag is optional and a value that is not text is ignored; MakeObject uses the asset name
    // in place of an empty tag.
    if (root.contains("tag") && root["tag"].is_string()) d.tag = root["tag"];
    // Checked before the image so that a page without its sprite list fails without the cost of
    // decoding. An empty array is accepted.
    if (!root.contains("sprites") || !root["sprites"].is_array()) {
        error = "atlas without a sprites array";
        return false;
    }
    if (!DecodeImage(payload.data() + imageAt, payload.size() - imageAt, d.width, d.height,
                     d.pixels, error))
        return false;
    // One bad sprite refuses the whole page. The rects are checked against the decoded page size,
    // which is why this loop follows DecodeImage.
    for (const auto& s : root["sprites"]) {
        AssetPayload::SpriteInfo info;
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string() ||
            !ReadRectPivot(s, info.rect, info.pivot) || !RectInside(info.rect, d.width, d.height)) {
            error = "atlas sprite without a valid name and rect";
            return false;
        }
        info.name = s["name"];
        d.sprites.push_back(std::move(info));
    }
    return true;
}

bool DecodeForm(const std::vector<std::uint8_t>& payload, Decoded& d, std::string& error) {
    json root;
    if (!ParseJson(payload.data(), payload.size(), root, error)) return false;
    const bool scene = d.type == AssetType::Scene;
    // Scenes and object templates have different checks but are stored in the same form, told
    // apart later by isScene.
    if (scene ? !CheckSceneForm(root, error) : !CheckObjectForm(root, error)) return false;
    auto form = std::make_shared<ObjectTemplate::Data>();
    form->root = std::move(root);
    form->isScene = scene;
    d.form = std::move(form);
    return true;
}

// A texture member of a material: {"asset": path} or the path as text. False when it is there
// in another form.
bool MaterialTexture(const json& root, const char* key, std::string& out, std::string& error) {
    // A missing member and a null both leave out untouched, which keeps the default. Just the path
    // is stored here; MakeObject looks the texture up.
    if (!root.contains(key)) return true;
    const json& t = root[key];
    if (t.is_object() && t.contains("asset") && t["asset"].is_string()) {
        out = t["asset"];
    } else if (t.is_string()) {
        out = t.get<std::string>();
    } else if (!t.is_null()) {
        error = std::string("material member \"") + key + "\" is not an asset reference";
        return false;
    }
    return true;
}

bool MaterialNumber(const json& root, const char* key, float& out, std::string& error) {
    if (!root.contains(key)) return true;
    const json& v = root[key];
    // The value is tested as a double, before narrowing: 1e39 is finite there but beyond the
    // largest float, about 3.4e38, and is refused instead of becoming infinite. Unlike for
    // textures, a null is an error.
    if (!v.is_number() || !std::isfinite(v.get<double>()) ||
        std::fabs(v.get<double>()) > std::numeric_limits<float>::max()) {
        error = std::string("material member \"") + key + "\" is not a finite number";
        return false;
    }
    out = v.get<float>();
    return true;
}

// A colour member: three or four finite numbers (alpha 1 when left out).
bool MaterialColor(const json& root, const char* key, Color& out, std::string& error) {
    if (!root.contains(key)) return true;
    const json& v = root[key];
    float c[4] = {0, 0, 0, 1};
    bool ok = v.is_array() && (v.size() == 3 || v.size() == 4);
    // The loop is entered only when the length is 3 or 4, which keeps the index inside c, and it
    // stops at the first bad element. [1, 0.5, 0] gives alpha 1. Values above 1 are accepted.
    for (std::size_t i = 0; ok && i < v.size(); ++i) {
        ok = v[i].is_number() && std::isfinite(v[i].get<double>()) &&
             std::fabs(v[i].get<double>()) <= std::numeric_limits<float>::max();
        if (ok) c[i] = v[i].get<float>();
    }
    if (!ok) {
        error = std::string("material member \"") + key + "\" is not a colour of 3 or 4 numbers";
        return false;
    }
    out = Color{c[0], c[1], c[2], c[3]};
    return true;
}

// A material: "shader", "mainTexture" and "color", then the inputs of metallic-roughness
// shading (docs/content.md). Members a reader does not know are ignored, so materials of a
// newer build load with what this reader knows.
bool DecodeMaterial(const std::vector<std::uint8_t>& payload, Decoded& d, std::string& error) {
    json root;
    if (!ParseJson(payload.data(), payload.size(), root, error)) return false;
    if (!root.is_object()) {
        error = "material is not a JSON object";
        return false;
    }
    // These first three members are read leniently: a value of the wrong form is skipped and the
    // default stays. The members read after them make the whole material fail instead.
    if (root.contains("shader") && root["shader"].is_string()) d.shader = root["shader"];
    if (root.contains("mainTexture")) {
        const json& t = root["mainTexture"];
        if (t.is_object() && t.contains("asset") && t["asset"].is_string()) {
            d.mainTexture = t["asset"];
        } else if (t.is_string()) {
            d.mainTexture = t.get<std::string>();
        }
    }
    float c[4];
    // Needs exactly four numbers, unlike the emissive colour, which may leave out alpha. The array
    // c is read only after NumberArray has filled it.
    if (root.contains("color") && NumberArray(root["color"], 4, c))
        d.color = Color{c[0], c[1], c[2], c[3]};
    auto& m = d.material;
    // Evaluation stops at the first failing member, so the error text names that one.
    if (!MaterialNumber(root, "metallic", m.metallic, error) ||
        !MaterialNumber(root, "roughness", m.roughness, error) ||
        !MaterialTexture(root, "metallicRoughnessTexture", m.metallicRoughnessTexture, error) ||
        !MaterialTexture(root, "normalTexture", m.normalTexture, error) ||
        !MaterialNumber(root, "normalScale", m.normalScale, error) ||
        !MaterialTexture(root, "occlusionTexture", m.occlusionTexture, error) ||
        !MaterialNumber(root, "occlusionStrength", m.occlusionStrength, error) ||
        !MaterialColor(root, "emissive", m.emissive, error) ||
        !MaterialTexture(root, "emissiveTexture", m.emissiveTexture, error) ||
        !MaterialNumber(root, "alphaCutoff", m.alphaCutoff, error))
        return false;
    if (root.contains("alphaMode")) {
        const json& mode = root["alphaMode"];
        // A value that is not text becomes an empty name, which matches no mode and ends in the
        // error below.
        const std::string name = mode.is_string() ? mode.get<std::string>() : "";
        if (name == "Opaque") {
            m.alphaMode = AlphaMode::Opaque;
        } else if (name == "Mask") {
            m.alphaMode = AlphaMode::Mask;
        } else if (name == "Blend") {
            m.alphaMode = AlphaMode::Blend;
        } else {
            error = "material member \"alphaMode\" is none of \"Opaque\", \"Mask\" and \"Blend\"";
            return false;
        }
    }
    if (root.contains("doubleSided")) {
        if (!root["doubleSided"].is_boolean()) {
            error = "material member \"doubleSided\" is not true or false";
            return false;
        }
        m.doubleSided = root["doubleSided"].get<bool>();
    }
    return true;
}

// Skinned meshes: four bone indices and weights per vertex, 16 floats (column by column) per
// bind pose.
bool DecodeSkin(const json& root, Decoded& d, std::string& error,
                const std::function<bool(const char*, std::size_t, std::vector<float>&)>& floats) {
    std::vector<float> weights, poses;
    // The reader passed in by DecodeMesh accepts a missing key and leaves the list empty, so a
    // mesh without skinning passes. When weights are present, 10 vertices need exactly 40 of them.
    if (!floats("boneWeights", 4, weights) || !floats("bindposes", 16, poses) ||
        (!weights.empty() && weights.size() != d.vertices.size() * 4)) {
        error = "mesh bone weights or bind poses are malformed";
        return false;
    }
    // The reader has made sure that the count is a multiple of 16, so make_mat4 can read a full
    // matrix at each step. The poses are stored before the indices are read because their number
    // is the upper limit for a bone index.
    for (std::size_t i = 0; i < poses.size(); i += 16)
        d.bindposes.push_back(glm::make_mat4(&poses[i]));
    // Bind poses without weights are accepted, and bone indices without weights are ignored.
    if (weights.empty()) return true;
    // A missing member becomes a null value, which fails the array test below. The conditional
    // yields a temporary, kept alive by the const reference.
    const json& idx = root.contains("boneIndices") ? root["boneIndices"] : json();
    if (!idx.is_array() || idx.size() != weights.size()) {
        error = "mesh bone indices are missing or of the wrong length";
        return false;
    }
    d.boneWeights.resize(d.vertices.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const json& b = idx[i];
        if (!b.is_number_integer() || b.get<long long>() < 0 ||
            b.get<long long>() >= static_cast<long long>(d.bindposes.size())) {
            error = "mesh bone index out of range";
            return false;
        }
        // Weights and indices are flat lists in the same order: element 6 belongs to vertex 1,
        // slot 2.
        d.boneWeights[i / 4].boneIndex[i % 4] = b.get<int>();
        d.boneWeights[i / 4].weight[i % 4] = weights[i];
    }
    return true;
}

bool DecodeMesh(const std::vector<std::uint8_t>& payload, Decoded& d, std::string& error) {
    json root;
    if (!ParseJson(payload.data(), payload.size(), root, error)) return false;
    // A missing array counts as success and leaves out empty. Otherwise the length must be a
    // multiple of group: with group 3, six numbers pass and seven do not. It calls contains on
    // root, so the object test has to come before its first use.
    auto floats = [&](const char* key, std::size_t group, std::vector<float>& out) {
        if (!root.contains(key)) return true;
        const json& a = root[key];
        if (!a.is_array() || a.size() % group != 0) return false;
        for (const auto& v : a) {
            if (!v.is_number()) return false;
            out.push_back(v.get<float>());
        }
        return true;
    };
    std::vector<float> v, n, t, tangents;
    if (!root.is_object() || !floats("vertices", 3, v) || !floats("normals", 3, n) ||
        !floats("uv", 2, t)) {
        error = "mesh arrays are malformed";
        return false;
    }
    // Regroups the flat list, so [0,0,0, 1,0,0] becomes two vertices. The length test above
    // ensures that i + 2 stays inside the list.
    for (std::size_t i = 0; i < v.size(); i += 3)
        d.vertices.emplace_back(v[i], v[i + 1], v[i + 2]);
    for (std::size_t i = 0; i < n.size(); i += 3)
        d.normals.emplace_back(n[i], n[i + 1], n[i + 2]);
    for (std::size_t i = 0; i < t.size(); i += 2)
        d.uv.emplace_back(t[i], t[i + 1]);
    // Tangents are optional, but when present there is one per vertex.
    if (!floats("tangents", 4, tangents) ||
        (!tangents.empty() && tangents.size() != d.vertices.size() * 4)) {
        error = "mesh tangents are malformed";
        return false;
    }
    for (std::size_t i = 0; i < tangents.size(); i += 4)
        d.tangents.emplace_back(tangents[i], tangents[i + 1], tangents[i + 2], tangents[i + 3]);
    if (root.contains("triangles")) {
        const json& tri = root["triangles"];
        if (!tri.is_array() || tri.size() % 3 != 0) {
            error = "mesh triangles are malformed";
            return false;
        }
        // Indices are checked against the vertices stored above, so the vertices must be decoded
        // first. With four vertices the indices 0 to 3 pass, and -1, 4 and 1.5 are refused.
        for (const auto& i : tri) {
            if (!i.is_number_integer() || i.get<long long>() < 0 ||
                i.get<long long>() >= static_cast<long long>(d.vertices.size())) {
                error = "mesh triangle index out of range";
                return false;
            }
            d.triangles.push_back(i.get<int>());
        }
    }
    // Runs last because the skin data is measured against d.vertices. It borrows the reader, which
    // refers to the local root, and does not keep it after returning.
    return DecodeSkin(root, d, error, floats);
}

// Checked here (off the main thread); built in `MakeObject`, where the base controller of an
// override can be looked up.
bool DecodeController(std::vector<std::uint8_t>& payload, Decoded& d, std::string& error) {
    json root;
    if (!ParseJson(payload.data(), payload.size(), root, error)) return false;
    // A view into payload and not a copy, so payload must stay in place until the FromJson calls
    // below are done.
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (root.is_object() && root.contains("controller")) {
        const json& base = root["controller"];
        if (!base.is_object() || !base.contains("asset") || !base["asset"].is_string()) {
            error = "\"controller\" must be an asset reference";
            return false;
        }
        d.baseController = base["asset"];
        // No base controller is passed here, so the error kNoBaseController is expected and counts
        // as success. Any other error is a real fault in the data and refuses the asset.
        if (!AnimatorOverrideController::FromJson(d.name, text, nullptr, error) &&
            error != AnimatorOverrideController::kNoBaseController)
            return false;
        // Removes the expected message so that a successful decode does not return with an error
        // text.
        error.clear();
    } else if (!AnimatorController::FromJson(d.name, text, error)) {
        return false;
    }
    // The text is kept because the controller made above serves as a check and is thrown away;
    // MakeObject parses these bytes again.
    d.bytes = std::move(payload);
    return true;
}

// Decodes the payload by its type into `d`.
bool DecodeByType(std::vector<std::uint8_t>& payload, Decoded& d, std::string& error) {
    json root;
    // There is no default case, so a type number outside the enumerators falls through to the
    // error at the end.
    switch (d.type) {
        case AssetType::Text:
            d.bytes = std::move(payload);
            return true;
        case AssetType::Texture:
            return DecodeImage(payload.data(), payload.size(), d.width, d.height, d.pixels, error);
        case AssetType::Sprite:
            return DecodeSprite(payload, d, error);
        case AssetType::SpriteAtlas:
            return DecodeAtlas(payload, d, error);
        case AssetType::AudioClip:
            return DecodeAudio(payload.data(), payload.size(), d.channels, d.frequency, d.samples,
                               error);
        case AssetType::Template:
        case AssetType::Scene:
            return DecodeForm(payload, d, error);
        case AssetType::Material:
            return DecodeMaterial(payload, d, error);
        case AssetType::Mesh:
            return DecodeMesh(payload, d, error);
        case AssetType::Manifest:
            return ParseJson(payload.data(), payload.size(), root, error) &&
                   ReadManifest(root, d.manifest, error);
        case AssetType::NavMeshData:
            // The object itself is made during decoding, since Deserialize is its own loader;
            // MakeObject then just hands it over.
            d.navigation = std::make_shared<NavMeshData>(d.name);
            return d.navigation->Deserialize(payload.data(), payload.size(), error);
        case AssetType::AnimatorController:
            return DecodeController(payload, d, error);
    }
    error = "unknown asset type";
    return false;
}

}  // namespace

std::optional<Decoded> DecodePayload(const TableEntry& entry, std::vector<std::uint8_t> payload,
                                     std::string& error) {
    Decoded d;
    // Type and name must be set before DecodeByType, which switches on the type and passes the
    // name to the controller and navigation loaders.
    d.type = entry.type;
    d.name = StemOf(entry.path);
    // The linear flag is honoured for plain textures; on other asset types the same bit has no
    // effect here.
    d.linear = entry.type == AssetType::Texture && (entry.flags & BundleFormat::kFlagLinear) != 0;
    if (!DecodeByType(payload, d, error)) return std::nullopt;
    return d;
}

// Moves the contents out of d, so d must not be used again. Helper objects that the returned one
// depends on are added to owned for the caller to hold.
std::shared_ptr<Object> MakeObject(Decoded&& d, const std::shared_ptr<AssetBundle>& bundle,
                                   std::vector<std::shared_ptr<Object>>& owned) {
    switch (d.type) {
        case AssetType::Text:
            return std::make_shared<TextAsset>(d.name, std::move(d.bytes));
        case AssetType::Texture: {
            auto t = std::make_shared<Texture2D>(0, 0, d.name);
            t->SetPixels(d.width, d.height, std::move(d.pixels));
            t->linear = d.linear;
            return t;
        }
        case AssetType::Sprite: {
            auto t = std::make_shared<Texture2D>(0, 0, d.name);
            t->SetPixels(d.width, d.height, std::move(d.pixels));
            // The sprite is what gets returned, so its texture is handed over separately through
            // owned.
            owned.push_back(t);
            return std::make_shared<Sprite>(d.name, t, d.rect, d.pivot);
        }
        case AssetType::SpriteAtlas: {
            auto t = std::make_shared<Texture2D>(0, 0, d.name);
            t->SetPixels(d.width, d.height, std::move(d.pixels));
            owned.push_back(t);
            std::vector<std::shared_ptr<Sprite>> sprites;
            // The sprites share the one page texture and differ in rect and pivot. Each is put in
            // owned as well as in the atlas.
            for (auto& s : d.sprites) {
                sprites.push_back(std::make_shared<Sprite>(s.name, t, s.rect, s.pivot));
                owned.push_back(sprites.back());
            }
            return std::make_shared<SpriteAtlas>(d.name, d.tag.empty() ? d.name : d.tag, t,
                                                 std::move(sprites));
        }
        case AssetType::AudioClip:
            return std::make_shared<AudioClip>(d.name, d.channels, d.frequency,
                                               std::move(d.samples));
        case AssetType::Template:
            return std::make_shared<ObjectTemplate>(d.name, std::move(d.form), bundle);
        case AssetType::Material: {
            auto m = std::make_shared<Material>(d.name);
            m->shader = d.shader;
            m->color = d.color;
            // An empty path gives a none reference. A path that leads to a sprite yields the
            // sprite's texture, and a failed lookup does not stop the material from being made.
            auto texture = [&](const std::string& path) {
                return path.empty() ? Ref<Texture2D>()
                                    : RefCast<Texture2D>(TextureOfSprite(
                                          AssetReferences::Find(path, bundle.get())));
            };
            m->mainTexture = texture(d.mainTexture);
            const auto& in = d.material;
            m->metallic = in.metallic;
            m->roughness = in.roughness;
            m->metallicRoughnessTexture = texture(in.metallicRoughnessTexture);
            m->normalTexture = texture(in.normalTexture);
            m->normalScale = in.normalScale;
            m->occlusionTexture = texture(in.occlusionTexture);
            m->occlusionStrength = in.occlusionStrength;
            m->emissive = in.emissive;
            m->emissiveTexture = texture(in.emissiveTexture);
            m->alphaMode = in.alphaMode;
            m->alphaCutoff = in.alphaCutoff;
            m->doubleSided = in.doubleSided;
            return m;
        }
        case AssetType::Mesh: {
            auto m = std::make_shared<Mesh>(d.name);
            m->vertices = std::move(d.vertices);
            m->normals = std::move(d.normals);
            m->uv = std::move(d.uv);
            m->tangents = std::move(d.tangents);
            m->triangles = std::move(d.triangles);
            m->boneWeights = std::move(d.boneWeights);
            m->bindposes = std::move(d.bindposes);
            return m;
        }
        case AssetType::Manifest:
            return std::make_shared<AssetBundleManifest>(d.name, std::move(d.manifest));
        case AssetType::NavMeshData:
            return std::move(d.navigation);
        case AssetType::Scene:
            // A scene has no object of its own, so null is the normal result here and not a sign
            // of failure. The parsed form stays in d.
            return nullptr;
        case AssetType::AnimatorController: {
            const std::string_view text(reinterpret_cast<const char*>(d.bytes.data()),
                                        d.bytes.size());
            std::string error;
            std::shared_ptr<Object> made;
            if (d.baseController.empty()) {
                made = AnimatorController::FromJson(d.name, text, error);
            } else {
                // An asset of another kind becomes null in the cast, and FromJson then runs
                // without a base as it did during decoding. This time its error is not forgiven.
                auto base = std::dynamic_pointer_cast<RuntimeAnimatorController>(
                    AssetReferences::Find(d.baseController, bundle.get()).shared());
                made = AnimatorOverrideController::FromJson(d.name, text, base, error);
                // Puts the path of the base in front, so the log shows which reference was
                // involved.
                if (!made) error = d.baseController + ": " + error;
            }
            // Failure at this stage is logged and returned as null, as this function has no error
            // output.
            if (!made) Log::Error("[Engine] controller {0}: {1}", d.name, error);
            return made;
        }
    }
    return nullptr;
}

}  // namespace Engine::detail
