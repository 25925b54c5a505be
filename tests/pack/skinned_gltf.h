#pragma once
// Small skinned glTF models written at test time: a body (a quad on the bones Bip001 and Arm,
// with the animation "wave" that moves Arm sideways) and a hat (a quad on the bone Head, which
// sits under Arm and which the body lacks). Buffers travel as data URIs.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/foundation/base64.h"

namespace Corvane::Testing {

class GltfWriter {
public:
    /// Appends `values` and returns the accessor's index.
    int Floats(const std::vector<float>& values, const char* type) {
        return Add(values.data(), values.size() * 4, 5126, values.size() / Width(type), type);
    }
    int Shorts(const std::vector<std::uint16_t>& values, const char* type) {
        return Add(values.data(), values.size() * 2, 5123, values.size() / Width(type), type);
    }
    nlohmann::json doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
    std::string Text() {
        doc["buffers"] = {
            {{"byteLength", _bytes.size()},
             {"uri", "data:application/octet-stream;base64," + Utils::EncodeBase64(_bytes)}}};
        return doc.dump();
    }

private:
    static std::size_t Width(const std::string& type) {
        return type == "SCALAR" ? 1
               : type == "VEC2" ? 2
               : type == "VEC3" ? 3
               : type == "VEC4" ? 4
                                : 16;
    }
    int Add(const void* data, std::size_t size, int componentType, std::size_t count,
            const char* type) {
        while (_bytes.size() % 4)
            _bytes.push_back(0);
        const std::size_t at = _bytes.size();
        _bytes.resize(at + size);
        std::memcpy(_bytes.data() + at, data, size);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", size}});
        doc["accessors"].push_back({{"bufferView", doc["bufferViews"].size() - 1},
                                    {"componentType", componentType},
                                    {"count", count},
                                    {"type", type}});
        return static_cast<int>(doc["accessors"].size()) - 1;
    }
    std::vector<std::uint8_t> _bytes;
};

/// One mesh of one triangle primitive with joints and weights and material 0.
inline nlohmann::json SkinnedMeshList(int pos, int joints, int weights, int indices) {
    nlohmann::json attributes = {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}};
    nlohmann::json primitive = {{"attributes", attributes}, {"indices", indices}, {"material", 0}};
    nlohmann::json mesh = {{"primitives", nlohmann::json::array({primitive})}};
    return nlohmann::json::array({mesh});
}

/// Column-major 4×4 translation, as glTF stores matrices.
inline std::vector<float> Translation(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

/// The body: Bip001 at the origin, Arm at (0, 1, 0) under it; a quad x −0.5..0.5, y 0..2 whose
/// bottom follows Bip001 and top Arm; "wave" moves Arm from x 0 to x 1.5 over one second. Its
/// unlit material is red.
inline std::string BodyGltf() {
    GltfWriter w;
    const int pos = w.Floats({-0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 2, 0, -0.5f, 2, 0}, "VEC3");
    const int joints = w.Shorts({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int weights = w.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int idx = w.Shorts({0, 1, 2, 0, 2, 3}, "SCALAR");
    std::vector<float> ibm = Translation(0, 0, 0), arm = Translation(0, -1, 0);
    ibm.insert(ibm.end(), arm.begin(), arm.end());
    const int inverse = w.Floats(ibm, "MAT4");
    const int times = w.Floats({0, 1}, "SCALAR");
    const int moves = w.Floats({0, 1, 0, 1.5f, 1, 0}, "VEC3");
    w.doc["scenes"] = {{{"nodes", {0, 2}}}};
    w.doc["nodes"] = {{{"name", "Bip001"}, {"children", {1}}},
                      {{"name", "Arm"}, {"translation", {0, 1, 0}}},
                      {{"name", "BodyMesh"}, {"mesh", 0}, {"skin", 0}}};
    w.doc["skins"] = {{{"joints", {0, 1}}, {"inverseBindMatrices", inverse}}};
    w.doc["meshes"] = SkinnedMeshList(pos, joints, weights, idx);
    w.doc["materials"] = {{{"name", "skin"},
                           {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}},
                           {"extensions", {{"KHR_materials_unlit", nlohmann::json::object()}}}}};
    nlohmann::json sampler = {{"input", times}, {"output", moves}, {"interpolation", "LINEAR"}};
    nlohmann::json channel = {{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}};
    nlohmann::json wave = {{"name", "wave"},
                           {"samplers", nlohmann::json::array({sampler})},
                           {"channels", nlohmann::json::array({channel})}};
    w.doc["animations"] = nlohmann::json::array({wave});
    return w.Text();
}

/// The hat: Bip001 → Arm → Head at (0, 1, 0) under Arm (world y 2); a quad x −0.3..0.3,
/// y 2..2.6 on Head. Its unlit material is blue.
inline std::string HatGltf() {
    GltfWriter w;
    const int pos = w.Floats({-0.3f, 2, 0, 0.3f, 2, 0, 0.3f, 2.6f, 0, -0.3f, 2.6f, 0}, "VEC3");
    const int joints = w.Shorts(std::vector<std::uint16_t>(16, 0), "VEC4");
    const int weights = w.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int idx = w.Shorts({0, 1, 2, 0, 2, 3}, "SCALAR");
    const int inverse = w.Floats(Translation(0, -2, 0), "MAT4");
    w.doc["scenes"] = {{{"nodes", {0, 3}}}};
    w.doc["nodes"] = {{{"name", "Bip001"}, {"children", {1}}},
                      {{"name", "Arm"}, {"translation", {0, 1, 0}}, {"children", {2}}},
                      {{"name", "Head"}, {"translation", {0, 1, 0}}},
                      {{"name", "HatMesh"}, {"mesh", 0}, {"skin", 0}}};
    w.doc["skins"] = {{{"joints", {2}}, {"inverseBindMatrices", inverse}}};
    w.doc["meshes"] = SkinnedMeshList(pos, joints, weights, idx);
    w.doc["materials"] = {{{"name", "cloth"},
                           {"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 1, 1}}}},
                           {"extensions", {{"KHR_materials_unlit", nlohmann::json::object()}}}}};
    return w.Text();
}

}  // namespace Corvane::Testing
