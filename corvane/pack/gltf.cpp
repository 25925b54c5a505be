#include "corvane/pack/detail/gltf.h"

#include <tiny_gltf.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "corvane/pack/pack.h"

namespace Corvane::Pack::detail {

namespace {

using Model = tinygltf::Model;

// The buffer view behind an accessor and the bytes of its buffer; null when it names none.
const tinygltf::BufferView* ViewOf(const Model& model, const tinygltf::Accessor& accessor,
                                   const std::vector<unsigned char>*& data) {
    if (accessor.bufferView < 0 ||
        accessor.bufferView >= static_cast<int>(model.bufferViews.size()))
        return nullptr;
    const auto& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size())) return nullptr;
    data = &model.buffers[static_cast<std::size_t>(view.buffer)].data;
    return &view;
}

// Reads element `i` of an accessor as `n` floats (normalised integers are scaled to 0..1).
bool ReadFloats(const Model& model, const tinygltf::Accessor& accessor, std::size_t i, int n,
                float* out) {
    const std::vector<unsigned char>* bytes = nullptr;
    const tinygltf::BufferView* found = ViewOf(model, accessor, bytes);
    if (!found) return false;
    const auto& view = *found;
    const auto& data = *bytes;
    const int componentSize =
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    if (componentSize <= 0) return false;
    const std::size_t stride =
        view.byteStride ? view.byteStride : static_cast<std::size_t>(componentSize) * n;
    const std::size_t at = view.byteOffset + accessor.byteOffset + i * stride;
    if (at + static_cast<std::size_t>(componentSize) * n > data.size() ||
        at + static_cast<std::size_t>(componentSize) * n > view.byteOffset + view.byteLength)
        return false;
    const unsigned char* p = data.data() + at;
    for (int k = 0; k < n; ++k) {
        const unsigned char* c = p + k * componentSize;
        switch (accessor.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT:
                std::memcpy(&out[k], c, 4);
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                out[k] = *c / 255.0f;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t v;
                std::memcpy(&v, c, 2);
                out[k] = v / 65535.0f;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

bool ReadIndex(const Model& model, const tinygltf::Accessor& accessor, std::size_t i,
               std::uint32_t& out) {
    const std::vector<unsigned char>* bytes = nullptr;
    const tinygltf::BufferView* found = ViewOf(model, accessor, bytes);
    if (!found) return false;
    const auto& view = *found;
    const auto& data = *bytes;
    const int size =
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    if (size != 1 && size != 2 && size != 4) return false;
    const std::size_t stride = view.byteStride ? view.byteStride : static_cast<std::size_t>(size);
    const std::size_t at = view.byteOffset + accessor.byteOffset + i * stride;
    if (at + static_cast<std::size_t>(size) > data.size() ||
        at + static_cast<std::size_t>(size) > view.byteOffset + view.byteLength)
        return false;
    out = 0;
    std::memcpy(&out, data.data() + at, static_cast<std::size_t>(size));
    return true;
}

glm::mat4 LocalMatrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        glm::mat4 m;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                m[c][r] = static_cast<float>(node.matrix[static_cast<std::size_t>(c * 4 + r)]);
        return m;
    }
    glm::mat4 m(1);
    if (node.translation.size() == 3)
        m = glm::translate(
            m, glm::vec3(node.translation[0], node.translation[1], node.translation[2]));
    if (node.rotation.size() == 4)
        m *= glm::mat4_cast(
            glm::quat(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                      static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2])));
    if (node.scale.size() == 3)
        m = glm::scale(m, glm::vec3(node.scale[0], node.scale[1], node.scale[2]));
    return m;
}

struct Out {
    std::vector<float> vertices, normals, uv;
    std::vector<std::uint32_t> triangles;
};

void AddMesh(const Model& model, const tinygltf::Mesh& mesh, const glm::mat4& world, Out& out,
             const std::string& shown) {
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(world)));
    for (const auto& prim : mesh.primitives) {
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
        auto pos = prim.attributes.find("POSITION");
        if (pos == prim.attributes.end() || pos->second < 0 ||
            pos->second >= static_cast<int>(model.accessors.size()))
            continue;
        const auto& positions = model.accessors[static_cast<std::size_t>(pos->second)];
        auto accessorOf = [&](const char* name) -> const tinygltf::Accessor* {
            auto it = prim.attributes.find(name);
            if (it == prim.attributes.end() || it->second < 0 ||
                it->second >= static_cast<int>(model.accessors.size()))
                return nullptr;
            const auto& a = model.accessors[static_cast<std::size_t>(it->second)];
            return a.count == positions.count ? &a : nullptr;
        };
        const tinygltf::Accessor* normals = accessorOf("NORMAL");
        const tinygltf::Accessor* uvs = accessorOf("TEXCOORD_0");
        const std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size() / 3);
        for (std::size_t i = 0; i < positions.count; ++i) {
            float p[3] = {0, 0, 0}, n[3] = {0, 1, 0}, t[2] = {0, 0};
            if (!ReadFloats(model, positions, i, 3, p))
                throw PackError(shown + ": a vertex position lies outside its buffer");
            glm::vec3 wp = glm::vec3(world * glm::vec4(p[0], p[1], p[2], 1));
            out.vertices.insert(out.vertices.end(), {wp.x, wp.y, -wp.z});
            if (normals && ReadFloats(model, *normals, i, 3, n)) {
                glm::vec3 wn = normalMatrix * glm::vec3(n[0], n[1], n[2]);
                if (glm::length(wn) > 0) wn = glm::normalize(wn);
                out.normals.insert(out.normals.end(), {wn.x, wn.y, -wn.z});
            } else {
                out.normals.insert(out.normals.end(), {0, 1, 0});
            }
            if (uvs && ReadFloats(model, *uvs, i, 2, t))
                out.uv.insert(out.uv.end(), {t[0], 1 - t[1]});
            else
                out.uv.insert(out.uv.end(), {0, 0});
        }
        std::vector<std::uint32_t> idx;
        if (prim.indices >= 0 && prim.indices < static_cast<int>(model.accessors.size())) {
            const auto& ia = model.accessors[static_cast<std::size_t>(prim.indices)];
            idx.resize(ia.count);
            for (std::size_t i = 0; i < ia.count; ++i)
                if (!ReadIndex(model, ia, i, idx[i]) || idx[i] >= positions.count)
                    throw PackError(shown + ": a triangle index lies outside its mesh");
        } else {
            for (std::size_t i = 0; i < positions.count; ++i)
                idx.push_back(static_cast<std::uint32_t>(i));
        }
        // Mirroring z turns the winding around: swap two corners of each triangle.
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
            out.triangles.insert(out.triangles.end(),
                                 {base + idx[i], base + idx[i + 2], base + idx[i + 1]});
    }
}

void Walk(const Model& model, int nodeIndex, const glm::mat4& parent, Out& out, int depth,
          const std::string& shown) {
    if (nodeIndex < 0 || nodeIndex >= static_cast<int>(model.nodes.size()) || depth > 64) return;
    const auto& node = model.nodes[static_cast<std::size_t>(nodeIndex)];
    const glm::mat4 world = parent * LocalMatrix(node);
    if (node.mesh >= 0 && node.mesh < static_cast<int>(model.meshes.size()))
        AddMesh(model, model.meshes[static_cast<std::size_t>(node.mesh)], world, out, shown);
    for (int child : node.children)
        Walk(model, child, world, out, depth + 1, shown);
}

}  // namespace

std::string GltfToMeshJson(const std::vector<std::uint8_t>& bytes, bool binary,
                           const std::string& shown) {
    if (!binary) {
        // Buffers and images must travel inside the model: a content build reads no other
        // files on the model's say-so.
        auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (j.is_discarded()) throw PackError(shown + " is not a readable glTF file");
        for (const char* list : {"buffers", "images"}) {
            if (!j.contains(list) || !j[list].is_array()) continue;
            for (const auto& item : j[list]) {
                if (item.contains("uri") && item["uri"].is_string() &&
                    item["uri"].get<std::string>().rfind("data:", 0) != 0)
                    throw PackError(shown + ": refers to the file " +
                                    item["uri"].get<std::string>() +
                                    "; embed its buffers (data URIs) or save the model as .glb");
            }
        }
    }
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int,
                             const unsigned char*, int, void*) { return true; },
                          nullptr);
    Model model;
    std::string error, warning;
    const bool ok = binary
                        ? loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(),
                                                      static_cast<unsigned int>(bytes.size()))
                        : loader.LoadASCIIFromString(&model, &error, &warning,
                                                     reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<unsigned int>(bytes.size()), "");
    if (!ok) throw PackError(shown + " is not a readable glTF model: " + error);
    Out out;
    const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (sceneIndex < static_cast<int>(model.scenes.size())) {
        for (int node : model.scenes[static_cast<std::size_t>(sceneIndex)].nodes)
            Walk(model, node, glm::mat4(1), out, 0, shown);
    } else {
        for (const auto& mesh : model.meshes)
            AddMesh(model, mesh, glm::mat4(1), out, shown);
    }
    if (out.triangles.empty()) throw PackError(shown + " holds no triangles");
    nlohmann::json mesh = {{"vertices", out.vertices},
                           {"normals", out.normals},
                           {"uv", out.uv},
                           {"triangles", out.triangles}};
    return mesh.dump();
}

}  // namespace Corvane::Pack::detail
