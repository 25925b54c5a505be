#include "corvane/pack/detail/gltf.h"

#include <tiny_gltf.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "corvane/pack/detail/json_text.h"
#include "corvane/pack/pack.h"
#include "platform/engine/math.h"

namespace Corvane::Pack::detail {

namespace {

using Model = tinygltf::Model;

// The deepest level below a root that the build reads a node at.
constexpr int kMaxNodeDepth = 64;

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
    if (nodeIndex < 0 || nodeIndex >= static_cast<int>(model.nodes.size()) || depth > kMaxNodeDepth)
        return;
    const auto& node = model.nodes[static_cast<std::size_t>(nodeIndex)];
    const glm::mat4 world = parent * LocalMatrix(node);
    if (node.mesh >= 0 && node.mesh < static_cast<int>(model.meshes.size()))
        AddMesh(model, model.meshes[static_cast<std::size_t>(node.mesh)], world, out, shown);
    for (int child : node.children)
        Walk(model, child, world, out, depth + 1, shown);
}

// Fails for a node hierarchy deeper than the build reads (`kMaxNodeDepth` levels below a root):
// such nodes would otherwise be left out of the model without a word. A loop of nodes counts
// as too deep.
void CheckNodeDepth(const Model& model, const std::string& shown) {
    const std::size_t count = model.nodes.size();
    std::vector<bool> isChild(count, false);
    for (const auto& node : model.nodes)
        for (int child : node.children)
            if (child >= 0 && static_cast<std::size_t>(child) < count)
                isChild[static_cast<std::size_t>(child)] = true;
    std::vector<std::pair<int, int>> stack;  // node, its depth
    for (const auto& scene : model.scenes)
        for (int root : scene.nodes)
            stack.emplace_back(root, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (!isChild[i]) stack.emplace_back(static_cast<int>(i), 0);
    // Each node is walked again only when reached deeper than before: at most
    // `kMaxNodeDepth` + 1 times.
    std::vector<int> deepest(count, -1);
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        if (index < 0 || static_cast<std::size_t>(index) >= count) continue;
        if (depth > kMaxNodeDepth)
            throw PackError(shown + ": node " + std::to_string(index) + " lies deeper than " +
                            std::to_string(kMaxNodeDepth) +
                            " levels below its root (or the nodes form a loop)");
        if (deepest[static_cast<std::size_t>(index)] >= depth) continue;
        deepest[static_cast<std::size_t>(index)] = depth;
        for (int child : model.nodes[static_cast<std::size_t>(index)].children)
            stack.emplace_back(child, depth + 1);
    }
}

// Reads the model; buffers and images must travel inside it.
Model LoadModel(const std::vector<std::uint8_t>& bytes, bool binary, const std::string& shown) {
    if (!binary) {
        // Buffers and images must travel inside the model: a content build reads no other
        // files on the model's say-so.
        const auto j = ParseJsonBytes<nlohmann::json>(bytes, shown);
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
    if (binary) {
        // The JSON chunk of a binary model is read by the glTF reader, which follows its
        // nesting (the "extras" included) on the stack: it is bounded as every JSON the build
        // reads.
        const auto u32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(bytes[at]) |
                   static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                   static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                   static_cast<std::uint32_t>(bytes[at + 3]) << 24;
        };
        if (bytes.size() >= 20 && u32(16) == 0x4E4F534Au) {  // "JSON"
            const std::size_t length = std::min<std::size_t>(u32(12), bytes.size() - 20);
            CheckJsonDepth(
                std::string_view(reinterpret_cast<const char*>(bytes.data()) + 20, length), shown);
        }
    }
    tinygltf::TinyGLTF loader;
    // A binary model names its outside files inside itself, past the check above: the loader
    // gets no file system at all, so any outside file is refused by name.
    tinygltf::FsCallbacks noFiles{};
    noFiles.FileExists = [](const std::string&, void*) { return true; };
    noFiles.ExpandFilePath = [](const std::string& path, void*) { return path; };
    noFiles.ReadWholeFile = [](std::vector<unsigned char>*, std::string* error,
                               const std::string& path, void*) {
        if (error) *error += "refers to the file " + path;
        return false;
    };
    noFiles.WriteWholeFile = [](std::string*, const std::string&, const std::vector<unsigned char>&,
                                void*) { return false; };
    loader.SetFsCallbacks(noFiles);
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
    if (!ok) {
        if (const auto at = error.find("refers to the file "); at != std::string::npos)
            throw PackError(shown + ": " + error.substr(at, error.find('\n', at) - at) +
                            "; embed its buffers or keep them in the .glb");
        throw PackError(shown + " is not a readable glTF model: " + error);
    }
    CheckNodeDepth(model, shown);
    return model;
}

}  // namespace

std::string GltfToMeshJson(const std::vector<std::uint8_t>& bytes, bool binary,
                           const std::string& shown) {
    const Model model = LoadModel(bytes, binary, shown);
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

namespace {

using nlohmann::json;

// glTF is right-handed with +Z towards the viewer; the engine is left-handed with +Z forward.
// Mirroring z turns a position (x, y, z) into (x, y, −z) and a rotation (x, y, z, w) into
// (−x, −y, z, w); a matrix M becomes S·M·S with S = diag(1, 1, −1, 1).
glm::vec3 Mirror(glm::vec3 v) {
    return {v.x, v.y, -v.z};
}
glm::quat Mirror(glm::quat q) {
    return glm::quat(q.w, -q.x, -q.y, q.z);
}
glm::mat4 Mirror(const glm::mat4& m) {
    const glm::mat4 s = glm::scale(glm::mat4(1), glm::vec3(1, 1, -1));
    return s * m * s;
}

bool ReadInts(const Model& model, const tinygltf::Accessor& accessor, std::size_t i, int n,
              int* out) {
    const std::vector<unsigned char>* bytes = nullptr;
    const tinygltf::BufferView* view = ViewOf(model, accessor, bytes);
    if (!view) return false;
    const int size =
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    if (size != 1 && size != 2) return false;
    const std::size_t stride =
        view->byteStride ? view->byteStride : static_cast<std::size_t>(size) * n;
    const std::size_t at = view->byteOffset + accessor.byteOffset + i * stride;
    const std::size_t end = at + static_cast<std::size_t>(size) * n;
    if (end > bytes->size() || end > view->byteOffset + view->byteLength) return false;
    for (int k = 0; k < n; ++k) {
        std::uint16_t v = 0;
        std::memcpy(&v, bytes->data() + at + static_cast<std::size_t>(k * size),
                    static_cast<std::size_t>(size));
        out[k] = v;
    }
    return true;
}

const tinygltf::Accessor* AccessorAt(const Model& model, int index) {
    if (index < 0 || index >= static_cast<int>(model.accessors.size())) return nullptr;
    return &model.accessors[static_cast<std::size_t>(index)];
}

const tinygltf::Accessor* Attribute(const Model& model, const tinygltf::Primitive& prim,
                                    const char* name) {
    auto it = prim.attributes.find(name);
    return it == prim.attributes.end() ? nullptr : AccessorAt(model, it->second);
}

struct CharacterBuild {
    const Model& model;
    const std::string& shown;
    const std::string& stem;
    std::vector<std::string> names;  // per node, unique among its siblings
    std::vector<std::string> paths;  // per node, below the template's top object
    GltfCharacter out;
    std::map<int, std::string> materialPaths;
};

std::string FileSafe(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '.' || c == ' ') c = '_';
    return name;
}

json TransformOf(const tinygltf::Node& node) {
    glm::vec3 t(0), scale(1), skew;
    glm::quat r(1, 0, 0, 0);
    glm::vec4 perspective;
    if (node.matrix.size() == 16) {
        glm::decompose(LocalMatrix(node), scale, r, t, skew, perspective);
    } else {
        if (node.translation.size() == 3)
            t = glm::vec3(node.translation[0], node.translation[1], node.translation[2]);
        if (node.rotation.size() == 4)
            r = glm::quat(
                static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2]));
        if (node.scale.size() == 3) scale = glm::vec3(node.scale[0], node.scale[1], node.scale[2]);
    }
    const glm::vec3 p = Mirror(t);
    const glm::vec3 e = Engine::Math::EulerAngles(glm::normalize(Mirror(r)));
    return {{"position", {p.x, p.y, p.z}},
            {"rotation", {e.x, e.y, e.z}},
            {"scale", {scale.x, scale.y, scale.z}}};
}

json Ref(const std::string& path) {
    return {{"ref", path}, {"component", "Transform"}};
}

// The skinned mesh asset of a node's mesh (vertices in the mesh's own space).
std::string SkinnedMesh(CharacterBuild& b, const tinygltf::Mesh& mesh, const tinygltf::Skin& skin) {
    const Model& model = b.model;
    std::vector<float> vertices, normals, uv, weights, bindposes;
    std::vector<int> bones;
    std::vector<std::uint32_t> triangles;
    for (const auto& prim : mesh.primitives) {
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
        const tinygltf::Accessor* pos = Attribute(model, prim, "POSITION");
        if (!pos) continue;
        auto same = [&](const tinygltf::Accessor* a) {
            return a && a->count == pos->count ? a : nullptr;
        };
        const tinygltf::Accessor* nrm = same(Attribute(model, prim, "NORMAL"));
        const tinygltf::Accessor* tex = same(Attribute(model, prim, "TEXCOORD_0"));
        const tinygltf::Accessor* joints = same(Attribute(model, prim, "JOINTS_0"));
        const tinygltf::Accessor* wts = same(Attribute(model, prim, "WEIGHTS_0"));
        const auto base = static_cast<std::uint32_t>(vertices.size() / 3);
        for (std::size_t i = 0; i < pos->count; ++i) {
            float p[3], n[3] = {0, 1, 0}, t[2] = {0, 0}, w[4] = {0, 0, 0, 0};
            int j[4] = {0, 0, 0, 0};
            if (!ReadFloats(model, *pos, i, 3, p))
                throw PackError(b.shown + ": a vertex position lies outside its buffer");
            if (nrm) ReadFloats(model, *nrm, i, 3, n);
            if (tex) ReadFloats(model, *tex, i, 2, t);
            if (joints && wts) {
                if (!ReadInts(model, *joints, i, 4, j) || !ReadFloats(model, *wts, i, 4, w))
                    throw PackError(b.shown + ": joints or weights lie outside their buffer");
                for (int k = 0; k < 4; ++k)
                    if (w[k] != 0 && (j[k] < 0 || j[k] >= static_cast<int>(skin.joints.size())))
                        throw PackError(b.shown + ": a vertex names joint " + std::to_string(j[k]) +
                                        " of a skin with " + std::to_string(skin.joints.size()));
            }
            vertices.insert(vertices.end(), {p[0], p[1], -p[2]});
            normals.insert(normals.end(), {n[0], n[1], -n[2]});
            uv.insert(uv.end(), {t[0], 1 - t[1]});
            bones.insert(bones.end(), {j[0], j[1], j[2], j[3]});
            weights.insert(weights.end(), {w[0], w[1], w[2], w[3]});
        }
        std::vector<std::uint32_t> idx;
        if (const tinygltf::Accessor* ia = AccessorAt(model, prim.indices)) {
            idx.resize(ia->count);
            for (std::size_t i = 0; i < ia->count; ++i)
                if (!ReadIndex(model, *ia, i, idx[i]) || idx[i] >= pos->count)
                    throw PackError(b.shown + ": a triangle index lies outside its mesh");
        } else {
            for (std::size_t i = 0; i < pos->count; ++i)
                idx.push_back(static_cast<std::uint32_t>(i));
        }
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
            triangles.insert(triangles.end(),
                             {base + idx[i], base + idx[i + 2], base + idx[i + 1]});
    }
    const tinygltf::Accessor* inverse = AccessorAt(model, skin.inverseBindMatrices);
    for (std::size_t k = 0; k < skin.joints.size(); ++k) {
        glm::mat4 m(1);
        if (inverse && !ReadFloats(model, *inverse, k, 16, &m[0][0]))
            throw PackError(b.shown + ": an inverse bind matrix lies outside its buffer");
        m = Mirror(m);
        bindposes.insert(bindposes.end(), &m[0][0], &m[0][0] + 16);
    }
    json j = {{"vertices", vertices},   {"normals", normals},   {"uv", uv},
              {"triangles", triangles}, {"boneIndices", bones}, {"boneWeights", weights},
              {"bindposes", bindposes}};
    return j.dump();
}

std::string MaterialOf(CharacterBuild& b, const tinygltf::Mesh& mesh) {
    int index = -1;
    for (const auto& prim : mesh.primitives)
        if (prim.material >= 0 && prim.material < static_cast<int>(b.model.materials.size())) {
            index = prim.material;
            break;
        }
    if (index < 0) return {};
    auto found = b.materialPaths.find(index);
    if (found != b.materialPaths.end()) return found->second;
    const auto& m = b.model.materials[static_cast<std::size_t>(index)];
    const auto& c = m.pbrMetallicRoughness.baseColorFactor;
    std::string path = b.stem + "_" +
                       FileSafe(m.name.empty() ? "material" + std::to_string(index) : m.name) +
                       ".mat";
    // Materials marked unlit keep their colour whatever the lights.
    const bool unlit = m.extensions.count("KHR_materials_unlit") > 0;
    json mat = {{"shader", unlit ? "Unlit/Color" : "Standard"},
                {"color", c.size() == 4 ? json{c[0], c[1], c[2], c[3]} : json{1, 1, 1, 1}}};
    b.out.materials.push_back({path, mat.dump()});
    b.materialPaths[index] = path;
    return path;
}

json NodeObject(CharacterBuild& b, int index, int depth) {
    const Model& model = b.model;
    const auto& node = model.nodes[static_cast<std::size_t>(index)];
    json object = {{"name", b.names[static_cast<std::size_t>(index)]},
                   {"transform", TransformOf(node)}};
    if (node.mesh >= 0 && node.mesh < static_cast<int>(model.meshes.size()) && node.skin >= 0 &&
        node.skin < static_cast<int>(model.skins.size())) {
        const auto& mesh = model.meshes[static_cast<std::size_t>(node.mesh)];
        const auto& skin = model.skins[static_cast<std::size_t>(node.skin)];
        const std::string meshPath =
            b.stem + "_" + FileSafe(b.names[static_cast<std::size_t>(index)]) + ".mesh";
        b.out.meshes.push_back({meshPath, SkinnedMesh(b, mesh, skin)});
        json bones = json::array();
        std::set<int> joints(skin.joints.begin(), skin.joints.end());
        int root = skin.skeleton;
        for (int joint : skin.joints) {
            if (joint < 0 || joint >= static_cast<int>(model.nodes.size()) ||
                b.paths[static_cast<std::size_t>(joint)].empty())
                throw PackError(b.shown + ": a joint of skin " + std::to_string(node.skin) +
                                " is not in the scene");
            bones.push_back(Ref(b.paths[static_cast<std::size_t>(joint)]));
            // The root bone: the joint with the shortest path.
            if (skin.skeleton < 0 &&
                (root < 0 || b.paths[static_cast<std::size_t>(joint)].size() <
                                 b.paths[static_cast<std::size_t>(root)].size()))
                root = joint;
        }
        json fields = {{"sharedMesh", {{"asset", meshPath}}}, {"bones", bones}};
        if (root >= 0 && root < static_cast<int>(model.nodes.size()))
            fields["rootBone"] = Ref(b.paths[static_cast<std::size_t>(root)]);
        const std::string material = MaterialOf(b, mesh);
        if (!material.empty()) fields["material"] = {{"asset", material}};
        object["components"] = json::array({{{"type", "SkinnedMeshRenderer"}, {"fields", fields}}});
    }
    if (depth < kMaxNodeDepth) {
        json children = json::array();
        for (int child : node.children)
            if (child >= 0 && child < static_cast<int>(model.nodes.size()))
                children.push_back(NodeObject(b, child, depth + 1));
        if (!children.empty()) object["children"] = children;
    }
    return object;
}

void NamePaths(CharacterBuild& b, const std::vector<int>& level, const std::string& prefix,
               int depth) {
    std::set<std::string> taken;
    for (int index : level) {
        if (index < 0 || index >= static_cast<int>(b.model.nodes.size()) || depth > kMaxNodeDepth ||
            !b.paths[static_cast<std::size_t>(index)].empty())
            continue;
        const auto& node = b.model.nodes[static_cast<std::size_t>(index)];
        std::string name = node.name.empty() ? "node" + std::to_string(index) : node.name;
        // Paths find the first child of a name: later namesakes get a suffix.
        for (int k = 2; !taken.insert(name).second; ++k)
            name = (node.name.empty() ? "node" : node.name) + "_" + std::to_string(k);
        b.names[static_cast<std::size_t>(index)] = name;
        b.paths[static_cast<std::size_t>(index)] = prefix + name;
        NamePaths(b, node.children, prefix + name + "/", depth + 1);
    }
}

json ClipOf(CharacterBuild& b, const tinygltf::Animation& animation, const std::string& name) {
    const Model& model = b.model;
    std::map<std::string, json> curves;  // by path, in path order
    float length = 0;
    for (const auto& channel : animation.channels) {
        const int node = channel.target_node;
        if (node < 0 || node >= static_cast<int>(model.nodes.size()) ||
            b.paths[static_cast<std::size_t>(node)].empty() || channel.sampler < 0 ||
            channel.sampler >= static_cast<int>(animation.samplers.size()))
            continue;
        const auto& sampler = animation.samplers[static_cast<std::size_t>(channel.sampler)];
        const tinygltf::Accessor* input = AccessorAt(model, sampler.input);
        const tinygltf::Accessor* output = AccessorAt(model, sampler.output);
        const char* key = channel.target_path == "translation" ? "position"
                          : channel.target_path == "rotation"  ? "rotation"
                          : channel.target_path == "scale"     ? "scale"
                                                               : nullptr;
        if (!input || !output || !key) continue;  // morph weights are not taken over
        const int n = std::string(key) == "rotation" ? 4 : 3;
        // Cubic splines store in-tangent, value, out-tangent per key: the value is kept.
        const bool cubic = sampler.interpolation == "CUBICSPLINE";
        const std::size_t per = cubic ? 3 : 1;
        if (output->count < input->count * per)
            throw PackError(b.shown + ": animation " + name + " has fewer values than times");
        json times = json::array(), values = json::array();
        for (std::size_t i = 0; i < input->count; ++i) {
            float t = 0, v[4] = {0, 0, 0, 1};
            if (!ReadFloats(model, *input, i, 1, &t) ||
                !ReadFloats(model, *output, i * per + (cubic ? 1 : 0), n, v))
                throw PackError(b.shown + ": animation " + name + " lies outside its buffer");
            times.push_back(t);
            length = std::max(length, t);
            if (n == 4) {
                glm::quat q = Mirror(glm::quat(v[3], v[0], v[1], v[2]));
                values.insert(values.end(), {q.x, q.y, q.z, q.w});
            } else if (std::string(key) == "position") {
                values.insert(values.end(), {v[0], v[1], -v[2]});
            } else {
                values.insert(values.end(), {v[0], v[1], v[2]});
            }
        }
        json& curve = curves[b.paths[static_cast<std::size_t>(node)]];
        curve["path"] = b.paths[static_cast<std::size_t>(node)];
        curve[key] = {{"times", times}, {"values", values}};
    }
    json list = json::array();
    for (auto& [path, curve] : curves)
        list.push_back(std::move(curve));
    return {{"name", name}, {"length", length}, {"loop", true}, {"curves", list}};
}

}  // namespace

std::optional<GltfCharacter> GltfToCharacter(const std::vector<std::uint8_t>& bytes, bool binary,
                                             const std::string& shown, const std::string& stem,
                                             const std::string& templateExtension) {
    const Model model = LoadModel(bytes, binary, shown);
    if (model.skins.empty()) return std::nullopt;
    CharacterBuild b{model, shown, stem, {}, {}, {}, {}};
    b.names.resize(model.nodes.size());
    b.paths.resize(model.nodes.size());
    const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (sceneIndex >= static_cast<int>(model.scenes.size()))
        throw PackError(shown + ": a skinned model needs a scene");
    const auto& roots = model.scenes[static_cast<std::size_t>(sceneIndex)].nodes;
    NamePaths(b, roots, "", 0);
    const std::string top = stem.substr(stem.rfind('/') + 1);
    json children = json::array();
    for (int index : roots)
        if (index >= 0 && index < static_cast<int>(model.nodes.size()))
            children.push_back(NodeObject(b, index, 0));
    json object = {{"name", top}, {"children", children}};
    if (!model.animations.empty()) {
        json clips = json::array(), states = json::array();
        std::set<std::string> taken;
        for (std::size_t i = 0; i < model.animations.size(); ++i) {
            const auto& a = model.animations[i];
            std::string name = a.name.empty() ? "anim" + std::to_string(i) : a.name;
            for (int k = 2; !taken.insert(name).second; ++k)
                name = (a.name.empty() ? "anim" : a.name) + "_" + std::to_string(k);
            clips.push_back(ClipOf(b, a, name));
            states.push_back({{"name", name}, {"clip", name}});
        }
        json controller = {{"clips", clips},
                           {"layers", json::array({{{"name", "Base Layer"},
                                                    {"states", states},
                                                    {"defaultState", states[0]["name"]}}})}};
        b.out.controller = {stem + ".controller", controller.dump()};
        object["components"] = json::array(
            {{{"type", "Animator"},
              {"fields", {{"runtimeAnimatorController", {{"asset", stem + ".controller"}}}}}}});
    }
    b.out.objectTemplate = {stem + templateExtension, object.dump()};
    return std::move(b.out);
}

}  // namespace Corvane::Pack::detail
