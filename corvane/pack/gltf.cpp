/*
 * Turns a glTF model held in memory into engine assets, either as one flattened mesh or as an
 * object template with separate meshes, materials, textures and animations. Both entry points
 * first go through `LoadModel`, which checks the raw JSON, parses it without file access and
 * bounds the node depth. The flat path then walks the scene and bakes world transforms into one
 * shared set of vertex arrays. The object path collects its results in a `ModelBuild`, whose node
 * paths must be filled in before objects or clips are made, because bones and curves name nodes by
 * path. Geometry is changed to the engine's frame as it is written out, and faults leave as
 * `PackError`.
 */
#include "corvane/pack/detail/gltf.h"

#include <stb_image.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "corvane/pack/detail/json_text.h"
#include "corvane/pack/pack.h"
#include "platform/engine/assets/media_check.h"
#include "platform/engine/math.h"

namespace Corvane::Pack::detail {

namespace {

using Model = tinygltf::Model;

// The deepest level below a root that the build reads a node at.
constexpr int kMaxNodeDepth = 64;

// The buffer view behind an accessor and the bytes of its buffer; null when it names none.
const tinygltf::BufferView* ViewOf(const Model& model, const tinygltf::Accessor& accessor,
                                   const std::vector<unsigned char>*& data) {
    // `data` is set only when a view is returned, so callers test the result before they use it.
    // Both pointers lead into `model` and last as long as it does. An accessor without a view (-1)
    // ends here too, so its elements count as unreadable.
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
    // On failure `out` keeps what it held: the range is checked before the first write, and an
    // unsupported type already fails at the first component. `MeshAsset` relies on this to keep
    // its default normals and texture coordinates.
    const std::vector<unsigned char>* bytes = nullptr;
    const tinygltf::BufferView* found = ViewOf(model, accessor, bytes);
    if (!found) return false;
    const auto& view = *found;
    const auto& data = *bytes;
    const int componentSize =
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    if (componentSize <= 0) return false;
    // A stride of 0 means the elements are tightly packed, so three floats are 12 bytes apart.
    // With a view at byte 100 and no accessor offset, element 5 then starts at byte 160.
    const std::size_t stride =
        view.byteStride ? view.byteStride : static_cast<std::size_t>(componentSize) * n;
    const std::size_t at = view.byteOffset + accessor.byteOffset + i * stride;
    // The element must end within both the buffer and its own view. Only the bytes of the element
    // itself count, not a full stride, so the last vertex of interleaved data passes although no
    // padding follows it.
    if (at + static_cast<std::size_t>(componentSize) * n > data.size() ||
        at + static_cast<std::size_t>(componentSize) * n > view.byteOffset + view.byteLength)
        return false;
    const unsigned char* p = data.data() + at;
    for (int k = 0; k < n; ++k) {
        const unsigned char* c = p + k * componentSize;
        switch (accessor.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT:
                // Copied rather than read through a float pointer, since nothing guarantees that
                // the offset is aligned for a float.
                std::memcpy(&out[k], c, 4);
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                // The scaling goes by the component type: byte 255 becomes 1.0 and byte 51 becomes
                // 0.2. Whole numbers such as joint indices must therefore be read with `ReadInts`.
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

// Reads one index of 1, 2 or 4 bytes, chosen by the size of the component type, and widens it to
// 32 bits. The value is not compared with a vertex count here; `ReadIndices` does that.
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
    // Cleared first because the copy may fill just one or two of the four bytes. On a
    // little-endian host these are the low ones, so the bytes 34 12 (hex) give 0x1234.
    out = 0;
    std::memcpy(&out, data.data() + at, static_cast<std::size_t>(size));
    return true;
}

// The indices of an accessor, each below `vertexCount`. Read one by one: the count an accessor
// claims is only believed as far as its buffer holds the indices.
std::vector<std::uint32_t> ReadIndices(const Model& model, const tinygltf::Accessor& accessor,
                                       std::size_t vertexCount, const std::string& shown) {
    std::vector<std::uint32_t> idx;
    for (std::size_t i = 0; i < accessor.count; ++i) {
        std::uint32_t v = 0;
        // Indices count from the start of their own primitive, so the limit is that primitive's
        // vertex count: with 4 vertices, 3 passes and 4 throws. This has to happen before callers
        // add their base offset, after which a bad index could land on another primitive's vertex.
        if (!ReadIndex(model, accessor, i, v) || v >= vertexCount)
            throw PackError(shown + ": a triangle index lies outside its mesh");
        idx.push_back(v);
    }
    return idx;
}

// The node's transform relative to its parent, still in glTF's right-handed frame; callers mirror
// the result themselves. A full matrix wins over separate parts. Otherwise the parts are
// multiplied as translation, rotation, scale, so a point is scaled first and moved last, and a
// missing part changes nothing.
glm::mat4 LocalMatrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        glm::mat4 m;
        // Both glTF and glm store matrices column by column, so no transposing is needed: element
        // 12 of the list lands in `m[3][0]`, the x translation.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                m[c][r] = static_cast<float>(node.matrix[static_cast<std::size_t>(c * 4 + r)]);
        return m;
    }
    glm::mat4 m(1);
    if (node.translation.size() == 3)
        m = glm::translate(
            m, glm::vec3(node.translation[0], node.translation[1], node.translation[2]));
    // glTF stores a rotation as x, y, z, w while this glm constructor takes w first, hence index 3
    // in front.
    if (node.rotation.size() == 4)
        m *= glm::mat4_cast(
            glm::quat(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                      static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2])));
    if (node.scale.size() == 3)
        m = glm::scale(m, glm::vec3(node.scale[0], node.scale[1], node.scale[2]));
    return m;
}

// Vertex data gathered over a whole model. The arrays grow in step, with 3 floats per vertex in
// `vertices` and `normals`, 2 in `uv` and 4 in `tangents`. An attribute a primitive lacks is
// therefore filled with a default rather than left out, or later vertices would read their
// neighbours' values.
struct Out {
    std::vector<float> vertices, normals, uv, tangents;
    std::vector<std::uint32_t> triangles;
    bool allTangents = true;  // every primitive so far had tangents
};

// A glTF tangent (xyz, then the bitangent sign w) turned into the engine's frame: z mirrored,
// and w turned around, since the mirror turns the frame's handedness and the row flip of the
// texture turns the direction of v. `flip` turns it once more (a node scale that mirrors).
void PushTangent(std::vector<float>& out, glm::vec3 t, float w, bool flip) {
    // A zero vector is kept as it is, since normalising it would divide by zero and put NaN into
    // the mesh.
    if (glm::length(t) > 0) t = glm::normalize(t);
    // The comparison works as an exclusive or. Without `flip`, w = 1 is stored as -1 and w = -1 as
    // 1; with `flip`, w = 1 stays 1.
    const bool negative = (w < 0) != flip;
    out.insert(out.end(), {t.x, t.y, -t.z, negative ? 1.0f : -1.0f});
}

// Appends the triangles of `mesh`, already moved to world space, to `out`. A mesh used by two
// nodes is added twice, once per transform. Primitives that are not plain triangle lists, or have
// no usable positions, are skipped without an error.
void AddMesh(const Model& model, const tinygltf::Mesh& mesh, const glm::mat4& world, Out& out,
             const std::string& shown) {
    // Normals need the inverse transpose to stay perpendicular to their surface under uneven
    // scaling. A scale of (2, 1, 1) stretches positions along x but multiplies the x of a normal
    // by 0.5.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(world)));
    for (const auto& prim : mesh.primitives) {
        // A mode of -1 is taken as not set, for which glTF's default is a triangle list. Strips
        // and fans would need their own index expansion, so they are not read.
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
            // An attribute whose count differs from the positions' is treated as absent, because
            // the loop below reads all attributes with the same vertex number.
            return a.count == positions.count ? &a : nullptr;
        };
        const tinygltf::Accessor* normals = accessorOf("NORMAL");
        const tinygltf::Accessor* uvs = accessorOf("TEXCOORD_0");
        const tinygltf::Accessor* tangents = accessorOf("TANGENT");
        // One primitive without tangents clears this for the whole model. Placeholder tangents are
        // still pushed for it to keep the arrays in step, and `GltfToMeshJson` then leaves the
        // list out.
        out.allTangents = out.allTangents && tangents;
        // The determinant is negative when an odd number of axes is mirrored: a scale of (-1, 1,
        // 1) gives -1, while (-1, -1, 1) gives 1 and is merely a half turn.
        const bool mirrors = glm::determinant(glm::mat3(world)) < 0;
        // The number of vertices already gathered, taken before this primitive adds its own. After
        // a first primitive of 24 vertices, index 3 of the next one becomes 27.
        const std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size() / 3);
        for (std::size_t i = 0; i < positions.count; ++i) {
            float p[3] = {0, 0, 0}, n[3] = {0, 1, 0}, t[2] = {0, 0};
            // Positions have no sensible default, so an unreadable one fails the build. This also
            // stops a model that claims more vertices than it stores at the first missing one.
            if (!ReadFloats(model, positions, i, 3, p))
                throw PackError(shown + ": a vertex position lies outside its buffer");
            // The whole node chain is applied in glTF's own frame and z is mirrored only at the
            // end. Mirroring earlier would require mirrored matrices as well.
            glm::vec3 wp = glm::vec3(world * glm::vec4(p[0], p[1], p[2], 1));
            out.vertices.insert(out.vertices.end(), {wp.x, wp.y, -wp.z});
            float tg[4] = {1, 0, 0, 1};
            if (tangents && !ReadFloats(model, *tangents, i, 4, tg))
                throw PackError(shown + ": a vertex tangent lies outside its buffer");
            // A tangent runs along the surface, so it takes the plain world matrix and not the
            // inverse transpose used for normals.
            PushTangent(out.tangents, glm::mat3(world) * glm::vec3(tg[0], tg[1], tg[2]), tg[3],
                        mirrors);
            if (normals && ReadFloats(model, *normals, i, 3, n)) {
                glm::vec3 wn = normalMatrix * glm::vec3(n[0], n[1], n[2]);
                if (glm::length(wn) > 0) wn = glm::normalize(wn);
                out.normals.insert(out.normals.end(), {wn.x, wn.y, -wn.z});
            } else {
                out.normals.insert(out.normals.end(), {0, 1, 0});
            }
            // glTF counts v from the top row of the image and the engine from the bottom, so v =
            // 0.25 becomes 0.75.
            if (uvs && ReadFloats(model, *uvs, i, 2, t))
                out.uv.insert(out.uv.end(), {t[0], 1 - t[1]});
            else
                out.uv.insert(out.uv.end(), {0, 0});
        }
        std::vector<std::uint32_t> idx;
        if (prim.indices >= 0 && prim.indices < static_cast<int>(model.accessors.size())) {
            idx = ReadIndices(model, model.accessors[static_cast<std::size_t>(prim.indices)],
                              positions.count, shown);
        } else {
            // Without an index list the vertices are taken in stored order, three per triangle: 6
            // vertices give the triangles 0-1-2 and 3-4-5 before their winding is reversed.
            for (std::size_t i = 0; i < positions.count; ++i)
                idx.push_back(static_cast<std::uint32_t>(i));
        }
        // Mirroring z turns the winding around: swap two corners of each triangle.
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
            out.triangles.insert(out.triangles.end(),
                                 {base + idx[i], base + idx[i + 2], base + idx[i + 1]});
    }
}

// Goes through the node tree depth first and hands each mesh the product of the transforms above
// it. A node reached from two parents adds its mesh once for each. The depth limit matches
// `CheckNodeDepth`, which has already failed deeper models, so nothing is cut off here unnoticed.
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
    // Uses a stack of its own instead of recursion, so that a very deep hierarchy ends in an error
    // message and not in a call stack overflow. It has to pass before the recursive functions
    // below visit the nodes.
    const std::size_t count = model.nodes.size();
    std::vector<bool> isChild(count, false);
    for (const auto& node : model.nodes)
        for (int child : node.children)
            if (child >= 0 && static_cast<std::size_t>(child) < count)
                isChild[static_cast<std::size_t>(child)] = true;
    // The walk starts from two sets. A scene may list a node that is also someone's child, so
    // scene roots are pushed in their own right; nodes that nobody names as a child cover the
    // parts outside the scenes. A node pushed twice costs little, as the second visit ends at the
    // `deepest` test.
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
        // Depth 64 passes and 65 fails. In a loop of two nodes the depths run 0, 1, 2 and so on,
        // each deeper than the last visit, until 65 is reached and the loop is reported.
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

// The JSON of a binary model's first chunk; null when it has none (the glTF reader says why).
nlohmann::json GlbJson(const std::vector<std::uint8_t>& bytes, const std::string& shown) {
    // Puts a little-endian number together byte by byte, so it works for any alignment and host
    // byte order. Each byte is widened to unsigned before the shift, since a high byte shifted by
    // 24 would not fit a signed int. It checks no bounds itself.
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) |
               static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    // A binary glTF starts with a 12-byte header, then the first chunk's length at byte 12, its
    // type at byte 16 and its content at byte 20. The size test must stand first, because
    // `u32(16)` reads up to byte 19.
    if (bytes.size() < 20 || u32(16) != 0x4E4F534Au) return nullptr;  // "JSON"
    // The claimed length is cut to what is there: a file of 100 bytes that claims a chunk of 500
    // yields 80.
    const std::size_t length = std::min<std::size_t>(u32(12), bytes.size() - 20);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + 20, length);
    // The glTF reader follows the nesting (the "extras" included) on the stack: it is bounded
    // as every JSON the build reads.
    CheckJsonDepth(text, shown);
    // Parsed without exceptions. Broken text gives null, which `CheckImageViews` lets through, and
    // the loader then reports the fault in its own words.
    auto j = nlohmann::json::parse(text, nullptr, false);
    return j.is_discarded() ? nlohmann::json() : j;
}

// Buffers and images must travel inside the model: a content build reads no other files on the
// model's say-so.
void CheckNoOutsideFiles(const nlohmann::json& j, const std::string& shown) {
    for (const char* list : {"buffers", "images"}) {
        if (!j.contains(list) || !j[list].is_array()) continue;
        for (const auto& item : j[list]) {
            // `rfind` with position 0 tests the start of the string only.
            // "data:application/octet-stream;base64,..." passes, while "hero.bin" fails the build
            // with its name in the message.
            if (item.is_object() && item.contains("uri") && item["uri"].is_string() &&
                item["uri"].get<std::string>().rfind("data:", 0) != 0)
                throw PackError(shown + ": refers to the file " + item["uri"].get<std::string>() +
                                "; embed its buffers (data URIs) or save the model as .glb");
        }
    }
}

// The glTF reader hands an image's buffer view to the image reader without checking that the
// view lies within its buffer: each is checked here against the buffer's declared length (which
// the reader holds the buffer's data to).
void CheckImageViews(const nlohmann::json& j, const std::string& shown) {
    // Works on the raw JSON because it has to be done before the loader runs. A document that is
    // no object, or has no image list, has nothing to check.
    if (!j.is_object() || !j.contains("images") || !j["images"].is_array()) return;
    // A missing or mistyped list becomes an empty array, so that an index into it is simply out of
    // range.
    const auto list = [&](const char* name) {
        return j.contains(name) && j[name].is_array() ? j[name] : nlohmann::json::array();
    };
    const nlohmann::json views = list("bufferViews"), buffers = list("buffers");
    // A missing or unfit number reads as 0. For "byteOffset" that is glTF's default; for
    // "byteLength" it makes the view fail the size test below.
    const auto number = [](const nlohmann::json& o, const char* key) -> std::uint64_t {
        return o.is_object() && o.contains(key) && o[key].is_number_unsigned()
                   ? o[key].get<std::uint64_t>()
                   : 0;
    };
    const auto& images = j["images"];
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& image = images[i];
        if (!image.is_object() || !image.contains("bufferView")) continue;
        const std::string member = "images[" + std::to_string(i) + "].bufferView";
        const auto& index = image["bufferView"];
        if (!index.is_number_unsigned() || index.get<std::uint64_t>() >= views.size())
            throw PackError(shown + ": " + member + " " + index.dump() + " out of range");
        const auto& view = views[index.get<std::size_t>()];
        // A view that names no buffer gets the first index past the list, so one test below
        // catches both a missing and an out-of-range buffer.
        const std::uint64_t buffer =
            view.is_object() && view.contains("buffer") && view["buffer"].is_number_unsigned()
                ? view["buffer"].get<std::uint64_t>()
                : buffers.size();
        if (buffer >= buffers.size())
            throw PackError(shown + ": " + member + " names a view without a buffer");
        const std::uint64_t offset = number(view, "byteOffset"), size = number(view, "byteLength");
        const std::uint64_t length = number(buffers[buffer], "byteLength");
        // Written with a subtraction because `offset + size` could wrap around in 64 bits. In a
        // buffer of 100 bytes, offset 90 with size 10 passes, and size 20 fails since only 10
        // bytes are left.
        if (offset > length || size > length - offset || size == 0)
            throw PackError(shown + ": " + member + " names a view outside its buffer");
    }
}

// Reads the model; buffers and images must travel inside it. Each image keeps its stored
// (encoded) bytes in `image`.
Model LoadModel(const std::vector<std::uint8_t>& bytes, bool binary, const std::string& shown) {
    // The steps depend on their order: nesting, outside files and image views are checked on the
    // JSON before the loader sees the bytes, and node depth once the model exists. The document is
    // parsed a second time by the loader; `j` serves the checks alone.
    const nlohmann::json j =
        binary ? GlbJson(bytes, shown) : ParseJsonBytes<nlohmann::json>(bytes, shown);
    if (!binary) CheckNoOutsideFiles(j, shown);
    CheckImageViews(j, shown);
    tinygltf::TinyGLTF loader;
    // A binary model names its outside files inside itself, past the check above: the loader
    // gets no file system at all, so any outside file is refused by name.
    tinygltf::FsCallbacks noFiles{};
    // Claims that the file exists so that the loader goes on to `ReadWholeFile`, where the refusal
    // can name the path.
    noFiles.FileExists = [](const std::string&, void*) { return true; };
    noFiles.ExpandFilePath = [](const std::string& path, void*) { return path; };
    // The words "refers to the file " are searched for after loading to build the final message,
    // so the two places must change together.
    noFiles.ReadWholeFile = [](std::vector<unsigned char>*, std::string* error,
                               const std::string& path, void*) {
        if (error) *error += "refers to the file " + path;
        return false;
    };
    noFiles.WriteWholeFile = [](std::string*, const std::string&, const std::vector<unsigned char>&,
                                void*) { return false; };
    loader.SetFsCallbacks(noFiles);
    // Images are kept as stored: the build checks them and packs them as they are. An image of
    // a buffer view is taken from its buffer below, past the view checks.
    loader.SetImageLoader(
        [](tinygltf::Image* image, const int, std::string*, std::string*, int, int,
           const unsigned char* data, int size, void*) {
            // Takes the encoded bytes of an image that came as a data URI. Returning true even for
            // unusable data leaves the verdict to `TextureRef`, which can name the image and say
            // what is wrong with it.
            if (image->bufferView < 0 && data && size > 0) image->image.assign(data, data + size);
            return true;
        },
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
        // Cuts the one relevant line out of the loader's collected errors. If no newline follows,
        // the computed length is huge and `substr` stops at the end of the text.
        if (const auto at = error.find("refers to the file "); at != std::string::npos)
            throw PackError(shown + ": " + error.substr(at, error.find('\n', at) - at) +
                            "; embed its buffers or keep them in the .glb");
        throw PackError(shown + " is not a readable glTF model: " + error);
    }
    CheckNodeDepth(model, shown);
    for (auto& image : model.images) {
        if (image.bufferView < 0) continue;
        const auto& view = model.bufferViews[static_cast<std::size_t>(image.bufferView)];
        const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
        // `CheckImageViews` compared the view with the declared buffer length; this compares it
        // with the bytes actually loaded. If they do not suffice the image stays empty, and
        // `TextureRef` refuses it when a material uses it.
        if (view.byteOffset <= data.size() && view.byteLength <= data.size() - view.byteOffset)
            image.image.assign(
                data.begin() + static_cast<std::ptrdiff_t>(view.byteOffset),
                data.begin() + static_cast<std::ptrdiff_t>(view.byteOffset + view.byteLength));
    }
    return model;
}

}  // namespace

// Flattens the model into a single mesh: node transforms end up in the vertices, and materials,
// skins and animations play no part.
std::string GltfToMeshJson(const std::vector<std::uint8_t>& bytes, bool binary,
                           const std::string& shown) {
    const Model model = LoadModel(bytes, binary, shown);
    Out out;
    // Without a default scene the first one is used. If the model has no scenes at all, the test
    // below fails and each mesh is added once, untransformed.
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
    if (out.allTangents) mesh["tangents"] = out.tangents;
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
// The glm constructor takes w first. A quarter turn about x, (0.707, 0, 0, 0.707) as x, y, z, w,
// becomes (-0.707, 0, 0, 0.707), while a turn about z stays the same.
glm::quat Mirror(glm::quat q) {
    return glm::quat(q.w, -q.x, -q.y, q.z);
}
// The mirror is its own inverse, so the product of two mirrored matrices equals the mirrored
// product. That is why local transforms and bind matrices can be converted one at a time and still
// combine correctly. A translation by (1, 2, 3) becomes one by (1, 2, -3).
glm::mat4 Mirror(const glm::mat4& m) {
    const glm::mat4 s = glm::scale(glm::mat4(1), glm::vec3(1, 1, -1));
    return s * m * s;
}

// Reads `n` small unsigned integers without scaling, as joint indices need. Only 1-byte and 2-byte
// components are accepted, and on failure `out` is left untouched.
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

// Gives null for -1, glTF readers' mark for an absent accessor, and for an index past the list, so
// optional data needs just one test. The pointer leads into `model`.
const tinygltf::Accessor* AccessorAt(const Model& model, int index) {
    if (index < 0 || index >= static_cast<int>(model.accessors.size())) return nullptr;
    return &model.accessors[static_cast<std::size_t>(index)];
}

const tinygltf::Accessor* Attribute(const Model& model, const tinygltf::Primitive& prim,
                                    const char* name) {
    auto it = prim.attributes.find(name);
    return it == prim.attributes.end() ? nullptr : AccessorAt(model, it->second);
}

// The state of one `GltfToObject` call. It refers to the model and the two strings without owning
// them, so they must outlive it. `names` and `paths` are indexed by node and sized before use; an
// empty path marks a node that the scene does not reach.
struct ModelBuild {
    const Model& model;
    const std::string& shown;
    const std::string& stem;
    std::vector<std::string> names;  // per node, unique among its siblings
    std::vector<std::string> paths;  // per node, below the template's top object
    GltfObject out;
    // Remembers what has been made, so a material shared by several meshes becomes one asset and
    // later uses only refer to it.
    std::map<int, std::string> materialPaths;
    std::map<std::pair<int, bool>, std::string> texturePaths;  // (image, linear) → content path
    std::set<std::string> taken;                               // lower-case content paths made
};

// Changes A to Z only and leaves other bytes alone, so UTF-8 names stay intact and the result does
// not depend on the locale.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// `path` + `extension`, or with a numeric suffix when another asset of the model took it.
std::string UniquePath(ModelBuild& b, const std::string& path, const std::string& extension) {
    // The set insertion tests and claims a name in one step. A second "hero_Body.mesh" becomes
    // "hero_Body_2.mesh", and "hero_body.mesh" counts as the same name, since file systems may
    // ignore case. The returned path keeps its own spelling.
    std::string made = path + extension;
    for (int k = 2; !b.taken.insert(LowerAscii(made)).second; ++k)
        made = path + "_" + std::to_string(k) + extension;
    return made;
}

// Keeps a name from adding folders or a second extension to a path: "Arm.L" becomes "Arm_L".
// Different names can become equal this way, which `UniquePath` sorts out.
std::string FileSafe(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '.' || c == ' ') c = '_';
    return name;
}

// The node's local transform in the engine's frame, as position, Euler angles and scale. Parts the
// node does not give keep the identity values set here.
json TransformOf(const tinygltf::Node& node) {
    glm::vec3 t(0), scale(1), skew;
    glm::quat r(1, 0, 0, 0);
    glm::vec4 perspective;
    if (node.matrix.size() == 16) {
        // A matrix has to be split into parts because the template stores them separately. Skew
        // and perspective have no place there and are dropped.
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
    // The rotation is normalised first, since stored quaternions can be slightly off unit length.
    // Scale needs no mirroring: negating z before and after a scale along the axes cancels out.
    const glm::vec3 e = Engine::Math::EulerAngles(glm::normalize(Mirror(r)));
    return {{"position", {p.x, p.y, p.z}},
            {"rotation", {e.x, e.y, e.z}},
            {"scale", {scale.x, scale.y, scale.z}}};
}

// Refers to the transform of another object in the same template by its path from `NamePaths`;
// used for bones and the root bone.
json Ref(const std::string& path) {
    return {{"ref", path}, {"component", "Transform"}};
}

// The mesh asset of the primitives `prims` of `mesh` (vertices in the mesh's own space), with
// bone weights when `skin` is set and tangents when every primitive has them.
std::string MeshAsset(ModelBuild& b, const tinygltf::Mesh& mesh, const std::vector<int>& prims,
                      const tinygltf::Skin* skin) {
    // Unlike `AddMesh`, this applies no node transform, because the node's object in the template
    // carries it. The arrays of the primitives are joined into one mesh, with defaults where an
    // attribute is missing.
    const Model& model = b.model;
    std::vector<float> vertices, normals, uv, tangents, weights, bindposes;
    std::vector<int> bones;
    std::vector<std::uint32_t> triangles;
    bool allTangents = true;
    for (int p : prims) {
        const auto& prim = mesh.primitives[static_cast<std::size_t>(p)];
        // Used without a null test: `prims` must come from `PrimitivesByMaterial`, which leaves
        // out primitives without positions.
        const tinygltf::Accessor* pos = Attribute(model, prim, "POSITION");
        auto same = [&](const tinygltf::Accessor* a) {
            return a && a->count == pos->count ? a : nullptr;
        };
        const tinygltf::Accessor* nrm = same(Attribute(model, prim, "NORMAL"));
        const tinygltf::Accessor* tex = same(Attribute(model, prim, "TEXCOORD_0"));
        const tinygltf::Accessor* tan = same(Attribute(model, prim, "TANGENT"));
        const tinygltf::Accessor* joints =
            skin ? same(Attribute(model, prim, "JOINTS_0")) : nullptr;
        const tinygltf::Accessor* wts = skin ? same(Attribute(model, prim, "WEIGHTS_0")) : nullptr;
        allTangents = allTangents && tan;
        const auto base = static_cast<std::uint32_t>(vertices.size() / 3);
        for (std::size_t i = 0; i < pos->count; ++i) {
            float p3[3], n[3] = {0, 1, 0}, t[2] = {0, 0}, w[4] = {0, 0, 0, 0}, tg[4] = {1, 0, 0, 1};
            int j[4] = {0, 0, 0, 0};
            if (!ReadFloats(model, *pos, i, 3, p3))
                throw PackError(b.shown + ": a vertex position lies outside its buffer");
            // The result is ignored on purpose, as an unreadable normal or texture coordinate
            // leaves the default in place. Positions, tangents and bone data throw instead.
            if (nrm) ReadFloats(model, *nrm, i, 3, n);
            if (tex) ReadFloats(model, *tex, i, 2, t);
            if (tan && !ReadFloats(model, *tan, i, 4, tg))
                throw PackError(b.shown + ": a vertex tangent lies outside its buffer");
            // Joints and weights make sense only as a pair. If either is missing, four zeros of
            // each are stored, so a skinned mesh keeps four bone slots per vertex.
            if (joints && wts) {
                if (!ReadInts(model, *joints, i, 4, j) || !ReadFloats(model, *wts, i, 4, w))
                    throw PackError(b.shown + ": joints or weights lie outside their buffer");
                // A slot with weight 0 has no effect, so its joint number may be anything. The
                // numbers refer to the skin's joint list, not to the model's nodes.
                for (int k = 0; k < 4; ++k)
                    if (w[k] != 0 && (j[k] < 0 || j[k] >= static_cast<int>(skin->joints.size())))
                        throw PackError(b.shown + ": a vertex names joint " + std::to_string(j[k]) +
                                        " of a skin with " + std::to_string(skin->joints.size()));
            }
            vertices.insert(vertices.end(), {p3[0], p3[1], -p3[2]});
            normals.insert(normals.end(), {n[0], n[1], -n[2]});
            // A vertex without texture coordinates starts from (0, 0) and so ends up at (0, 1)
            // here.
            uv.insert(uv.end(), {t[0], 1 - t[1]});
            // No flip is needed, because no node scale has been applied to these vertices.
            PushTangent(tangents, glm::vec3(tg[0], tg[1], tg[2]), tg[3], false);
            if (skin) {
                bones.insert(bones.end(), {j[0], j[1], j[2], j[3]});
                weights.insert(weights.end(), {w[0], w[1], w[2], w[3]});
            }
        }
        std::vector<std::uint32_t> idx;
        if (const tinygltf::Accessor* ia = AccessorAt(model, prim.indices)) {
            idx = ReadIndices(model, *ia, pos->count, b.shown);
        } else {
            for (std::size_t i = 0; i < pos->count; ++i)
                idx.push_back(static_cast<std::uint32_t>(i));
        }
        // Swapping the last two corners reverses the winding that mirroring z turned around: (0,
        // 1, 2) becomes (0, 2, 1). One or two indices left over at the end are dropped, so 7
        // indices give two triangles.
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
            triangles.insert(triangles.end(),
                             {base + idx[i], base + idx[i + 2], base + idx[i + 1]});
    }
    json j = {{"vertices", vertices}, {"normals", normals}, {"uv", uv}, {"triangles", triangles}};
    // The flag is still true when `prims` is empty, hence the extra test against writing an empty
    // list.
    if (allTangents && !vertices.empty()) j["tangents"] = tangents;
    if (skin) {
        // Without this accessor the bind matrices are the identity, as glTF defines. They are
        // written in the order of the skin's joints, which the bone indices and the renderer's
        // bone list share.
        const tinygltf::Accessor* inverse = AccessorAt(model, skin->inverseBindMatrices);
        for (std::size_t k = 0; k < skin->joints.size(); ++k) {
            glm::mat4 m(1);
            // The 16 floats go straight into the matrix, since both sides store columns one after
            // another.
            if (inverse && !ReadFloats(model, *inverse, k, 16, &m[0][0]))
                throw PackError(b.shown + ": an inverse bind matrix lies outside its buffer");
            m = Mirror(m);
            bindposes.insert(bindposes.end(), &m[0][0], &m[0][0] + 16);
        }
        j["boneIndices"] = bones;
        j["boneWeights"] = weights;
        j["bindposes"] = bindposes;
    }
    return j.dump();
}

// The triangle primitives of a mesh that have positions, by material (−1: none) in the order
// the materials first appear.
std::vector<std::pair<int, std::vector<int>>> PrimitivesByMaterial(const Model& model,
                                                                   const tinygltf::Mesh& mesh) {
    // Uses a list with a linear search instead of a map, which would sort by material number.
    // Primitives with materials 2, 0, 2 give the groups (2: 0, 2) and (0: 1). A material index
    // past the list is treated as no material.
    std::vector<std::pair<int, std::vector<int>>> groups;
    for (std::size_t i = 0; i < mesh.primitives.size(); ++i) {
        const auto& prim = mesh.primitives[i];
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
        if (!Attribute(model, prim, "POSITION")) continue;
        const int material =
            prim.material >= 0 && prim.material < static_cast<int>(model.materials.size())
                ? prim.material
                : -1;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return g.first == material; });
        if (it == groups.end()) it = groups.insert(groups.end(), {material, {}});
        it->second.push_back(static_cast<int>(i));
    }
    return groups;
}

// Fails unless `index` names an entry of a list of `count`: "<file>: <member> <index> out of
// range".
void CheckIndex(const ModelBuild& b, int index, std::size_t count, const std::string& member) {
    if (index < 0 || static_cast<std::size_t>(index) >= count)
        throw PackError(b.shown + ": " + member + " " + std::to_string(index) + " out of range");
}

// Fails for a factor that is not a finite number.
double Finite(const ModelBuild& b, double v, const std::string& member) {
    // JSON has no NaN or infinity, and the JSON library would write them as null, so they are
    // caught here where the member can still be named.
    if (!std::isfinite(v)) throw PackError(b.shown + ": " + member + " is not a finite number");
    return v;
}

// Copies a list of exactly `n` numbers. An error for a single number names its place, such as
// "baseColorFactor[2]".
json Factors(const ModelBuild& b, const std::vector<double>& values, std::size_t n,
             const std::string& member) {
    if (values.size() != n)
        throw PackError(b.shown + ": " + member + " must hold " + std::to_string(n) + " numbers");
    json out = json::array();
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(Finite(b, values[i], member + "[" + std::to_string(i) + "]"));
    return out;
}

// The texture asset of glTF texture `index` (read as data when `linear`), made on first use.
json TextureRef(ModelBuild& b, int index, bool linear, const std::string& member) {
    const Model& model = b.model;
    CheckIndex(b, index, model.textures.size(), member + ".index");
    const std::string textureMember = "textures[" + std::to_string(index) + "]";
    const auto& texture = model.textures[static_cast<std::size_t>(index)];
    // A texture can store its image through an extension alone, and then it has no plain source to
    // read.
    if (texture.source < 0)
        throw PackError(b.shown + ": " + textureMember +
                        " has no \"source\" image (only PNG and JPEG images are read)");
    CheckIndex(b, texture.source, model.images.size(), textureMember + ".source");
    const int source = texture.source;
    // Looked up by image and colour space, not by texture number, so two textures over the same
    // image share one asset.
    auto found = b.texturePaths.find({source, linear});
    if (found != b.texturePaths.end()) return {{"asset", found->second}};
    const auto& image = model.images[static_cast<std::size_t>(source)];
    const std::string imageMember = "images[" + std::to_string(source) + "]";
    const std::vector<unsigned char>& bytes = image.image;
    // The kind of image is decided by its first bytes, not by what the model claims about it. The
    // same result picks the file extension below.
    static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
    const bool png =
        bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0;
    const bool jpeg =
        bytes.size() >= sizeof kJpeg && std::memcmp(bytes.data(), kJpeg, sizeof kJpeg) == 0;
    if (!png && !jpeg)
        throw PackError(b.shown + ": " + imageMember + " is not a PNG or JPEG image");
    if (png) {
        if (std::string fault = Engine::PngChunkFault(bytes.data(), bytes.size()); !fault.empty())
            throw PackError(b.shown + ": " + imageMember + ": damaged PNG image: " + fault);
    }
    // The image library takes its length as an int, so the size is tested first and the conversion
    // is not reached for larger data. Only the header is read for the dimensions; no pixels are
    // decoded.
    int w = 0, h = 0, comp = 0;
    if (bytes.size() > 0x7FFFFFFF ||
        !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp))
        throw PackError(b.shown + ": " + imageMember + " is not a readable PNG or JPEG image");
    if (w > kMaxModelImageSide || h > kMaxModelImageSide)
        throw PackError(b.shown + ": " + imageMember + " is " + std::to_string(w) + "x" +
                        std::to_string(h) + ", larger than " + std::to_string(kMaxModelImageSide) +
                        "x" + std::to_string(kMaxModelImageSide));
    // Named after the image; an image read both as colour and as data is packed twice.
    std::string name =
        b.stem + "_" + FileSafe(image.name.empty() ? "image" + std::to_string(source) : image.name);
    // Only the second use gets a suffix. An image "skin" of "hero" read first as colour is
    // "hero_skin.png", and its data version "hero_skin_linear.png"; in the opposite order the
    // colour version becomes "hero_skin_srgb.png".
    if (b.texturePaths.count({source, !linear})) name += linear ? "_linear" : "_srgb";
    const std::string path = UniquePath(b, name, png ? ".png" : ".jpg");
    b.out.textures.push_back({path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), linear});
    b.texturePaths[{source, linear}] = path;
    return {{"asset", path}};
}

// The material asset JSON of glTF material `index` (docs/content.md describes its members).
json MaterialJson(ModelBuild& b, int index) {
    // The index must be valid. Base colour and emissive textures are asked for as colour and the
    // others as data, which decides the variant `TextureRef` makes. Textures the material names
    // are added to the output along the way.
    const auto& m = b.model.materials[static_cast<std::size_t>(index)];
    const std::string at = "materials[" + std::to_string(index) + "]";
    const auto& pbr = m.pbrMetallicRoughness;
    // Materials marked unlit keep their colour whatever the lights.
    const bool unlit = m.extensions.count("KHR_materials_unlit") > 0;
    json mat = {
        {"shader", unlit ? "Unlit/Color" : "Standard"},
        {"color", Factors(b, pbr.baseColorFactor, 4, at + ".pbrMetallicRoughness.baseColorFactor")},
        {"metallic", Finite(b, pbr.metallicFactor, at + ".pbrMetallicRoughness.metallicFactor")},
        {"roughness",
         Finite(b, pbr.roughnessFactor, at + ".pbrMetallicRoughness.roughnessFactor")}};
    if (pbr.baseColorTexture.index >= 0)
        mat["mainTexture"] = TextureRef(b, pbr.baseColorTexture.index, false,
                                        at + ".pbrMetallicRoughness.baseColorTexture");
    if (pbr.metallicRoughnessTexture.index >= 0)
        mat["metallicRoughnessTexture"] =
            TextureRef(b, pbr.metallicRoughnessTexture.index, true,
                       at + ".pbrMetallicRoughness.metallicRoughnessTexture");
    if (m.normalTexture.index >= 0) {
        mat["normalTexture"] = TextureRef(b, m.normalTexture.index, true, at + ".normalTexture");
        mat["normalScale"] = Finite(b, m.normalTexture.scale, at + ".normalTexture.scale");
    }
    if (m.occlusionTexture.index >= 0) {
        mat["occlusionTexture"] =
            TextureRef(b, m.occlusionTexture.index, true, at + ".occlusionTexture");
        mat["occlusionStrength"] =
            Finite(b, m.occlusionTexture.strength, at + ".occlusionTexture.strength");
    }
    json emissive = m.emissiveFactor.empty()
                        ? json{0, 0, 0}
                        : Factors(b, m.emissiveFactor, 3, at + ".emissiveFactor");
    // glTF gives three emissive numbers while the asset holds a four-part colour, so (1, 0.5, 0)
    // is written as (1, 0.5, 0, 1).
    emissive.push_back(1);
    mat["emissive"] = emissive;
    if (m.emissiveTexture.index >= 0)
        mat["emissiveTexture"] =
            TextureRef(b, m.emissiveTexture.index, false, at + ".emissiveTexture");
    // An empty mode stands for glTF's default, OPAQUE. An unknown mode fails the build and is not
    // replaced by a guess.
    const std::string mode = m.alphaMode.empty() ? "OPAQUE" : m.alphaMode;
    if (mode == "OPAQUE") {
        mat["alphaMode"] = "Opaque";
    } else if (mode == "MASK") {
        mat["alphaMode"] = "Mask";
    } else if (mode == "BLEND") {
        mat["alphaMode"] = "Blend";
    } else {
        throw PackError(b.shown + ": " + at + ".alphaMode \"" + mode +
                        "\" is none of OPAQUE, MASK and BLEND");
    }
    mat["alphaCutoff"] = Finite(b, m.alphaCutoff, at + ".alphaCutoff");
    mat["doubleSided"] = m.doubleSided;
    return mat;
}

// The content path of the material asset of glTF material `index` (empty for −1), made on first
// use.
std::string MaterialPath(ModelBuild& b, int index) {
    // The empty path tells `Renderer` to leave out the material field. There is no upper bound
    // check: callers pass -1 or an index already known to lie in the list.
    if (index < 0) return {};
    auto found = b.materialPaths.find(index);
    if (found != b.materialPaths.end()) return found->second;
    const auto& m = b.model.materials[static_cast<std::size_t>(index)];
    // Built before a path is claimed, so a faulty material throws without leaving a name or a
    // half-made entry behind.
    json mat = MaterialJson(b, index);
    const std::string path = UniquePath(
        b, b.stem + "_" + FileSafe(m.name.empty() ? "material" + std::to_string(index) : m.name),
        ".mat");
    b.out.materials.push_back({path, mat.dump()});
    b.materialPaths[index] = path;
    return path;
}

json Renderer(const std::string& type, json fields, const std::string& material) {
    if (!material.empty()) fields["material"] = {{"asset", material}};
    return {{"type", type}, {"fields", std::move(fields)}};
}

// The components of a node's skinned mesh: its mesh asset and a skinned renderer over the
// skin's joints, with the material of the mesh's first primitive that has one.
json SkinnedComponents(ModelBuild& b, const tinygltf::Node& node, int index) {
    // Puts all triangle primitives into one mesh with one material, unlike a rigid mesh, which is
    // split by material. The indices of mesh and skin must have been checked by the caller.
    const Model& model = b.model;
    const auto& mesh = model.meshes[static_cast<std::size_t>(node.mesh)];
    const auto& skin = model.skins[static_cast<std::size_t>(node.skin)];
    std::vector<int> prims;
    int material = -1;
    for (const auto& [m, group] : PrimitivesByMaterial(model, mesh)) {
        prims.insert(prims.end(), group.begin(), group.end());
        if (material < 0) material = m;
    }
    // Grouping by material changed the order: groups (0, 2) and (1) become 0, 1, 2 again, the
    // order in the model.
    std::sort(prims.begin(), prims.end());
    const std::string meshPath =
        UniquePath(b, b.stem + "_" + FileSafe(b.names[static_cast<std::size_t>(index)]), ".mesh");
    b.out.meshes.push_back({meshPath, MeshAsset(b, mesh, prims, &skin)});
    json bones = json::array();
    // A skin may name its root; otherwise the joint with the fewest characters in its path is
    // taken. A parent's path is the beginning of its child's, as in "Hips" and "Hips/Spine", so a
    // parent joint beats its descendants. On a tie the first stays.
    int root = skin.skeleton;
    for (int joint : skin.joints) {
        // An empty path means the scene does not reach the joint. Joints may lie anywhere in the
        // tree, even after this node, which is why all paths are assigned in a pass of their own
        // beforehand.
        if (joint < 0 || joint >= static_cast<int>(model.nodes.size()) ||
            b.paths[static_cast<std::size_t>(joint)].empty())
            throw PackError(b.shown + ": a joint of skin " + std::to_string(node.skin) +
                            " is not in the scene");
        bones.push_back(Ref(b.paths[static_cast<std::size_t>(joint)]));
        // The root bone: the joint with the shortest path.
        if (skin.skeleton < 0 && (root < 0 || b.paths[static_cast<std::size_t>(joint)].size() <
                                                  b.paths[static_cast<std::size_t>(root)].size()))
            root = joint;
    }
    json fields = {{"sharedMesh", {{"asset", meshPath}}}, {"bones", bones}};
    if (root >= 0 && root < static_cast<int>(model.nodes.size()))
        fields["rootBone"] = Ref(b.paths[static_cast<std::size_t>(root)]);
    return json::array({Renderer("SkinnedMeshRenderer", fields, MaterialPath(b, material))});
}

// A rigid mesh node: a mesh filter and renderer per material of its mesh, the first on the
// node's object and each further one on a child object at the node's place ("<node>_<k>").
void AddRigidMesh(ModelBuild& b, const tinygltf::Node& node, int index, json& object) {
    // With three materials, node "Body" carries the first mesh itself and gets the children
    // "Body_2" and "Body_3". The children have no transform of their own, so they stay at the
    // node's place.
    const auto& mesh = b.model.meshes[static_cast<std::size_t>(node.mesh)];
    const std::string& name = b.names[static_cast<std::size_t>(index)];
    int k = 0;
    json extra = json::array();
    for (const auto& [material, prims] : PrimitivesByMaterial(b.model, mesh)) {
        // Named after the node, not the mesh, so two nodes that share a mesh each get their own
        // mesh asset.
        const std::string meshPath = UniquePath(b, b.stem + "_" + FileSafe(name), ".mesh");
        b.out.meshes.push_back({meshPath, MeshAsset(b, mesh, prims, nullptr)});
        json components =
            json::array({{{"type", "MeshFilter"}, {"fields", {{"mesh", {{"asset", meshPath}}}}}},
                         Renderer("MeshRenderer", json::object(), MaterialPath(b, material))});
        if (k++ == 0)
            object["components"] = components;
        else
            extra.push_back({{"name", name + "_" + std::to_string(k)}, {"components", components}});
    }
    // Appended after the node's real children. If the node has none, the list is created by the
    // first push.
    for (auto& child : extra)
        object["children"].push_back(std::move(child));
}

// Builds the object of one node and, by recursion, those below it. Meshes and materials are added
// to the build as their nodes are met, which sets the order in which names are claimed.
json NodeObject(ModelBuild& b, int index, int depth) {
    const Model& model = b.model;
    const auto& node = model.nodes[static_cast<std::size_t>(index)];
    json object = {{"name", b.names[static_cast<std::size_t>(index)]},
                   {"transform", TransformOf(node)}};
    if (depth < kMaxNodeDepth) {
        json children = json::array();
        for (int child : node.children)
            if (child >= 0 && child < static_cast<int>(model.nodes.size()))
                children.push_back(NodeObject(b, child, depth + 1));
        if (!children.empty()) object["children"] = children;
    }
    // Must come after the children are stored: `AddRigidMesh` appends to the "children" list, and
    // assigning that list later would wipe out its additions.
    if (node.mesh >= 0 && node.mesh < static_cast<int>(model.meshes.size())) {
        if (node.skin >= 0 && node.skin < static_cast<int>(model.skins.size()))
            object["components"] = SkinnedComponents(b, node, index);
        else
            AddRigidMesh(b, node, index, object);
    }
    return object;
}

// Checks every material's texture references, so a fault shows whether or not a mesh uses
// the material.
void CheckMaterials(ModelBuild& b) {
    // Materials made earlier are found again and cost nothing. Those no mesh uses are made here
    // and join the output too, after the used ones have claimed their names.
    for (std::size_t i = 0; i < b.model.materials.size(); ++i)
        MaterialPath(b, static_cast<int>(i));
}

// Gives the nodes of one level and those below them their names and paths. Only siblings need
// different names, so `taken` is new for each level. A node that already has a path is skipped and
// keeps its first one.
void NamePaths(ModelBuild& b, const std::vector<int>& level, const std::string& prefix, int depth) {
    std::set<std::string> taken;
    for (int index : level) {
        if (index < 0 || index >= static_cast<int>(b.model.nodes.size()) || depth > kMaxNodeDepth ||
            !b.paths[static_cast<std::size_t>(index)].empty())
            continue;
        const auto& node = b.model.nodes[static_cast<std::size_t>(index)];
        // Two siblings called "Arm" become "Arm" and "Arm_2". An unnamed node 5 becomes "node5",
        // or "node_2" if a sibling has that name already.
        std::string name = node.name.empty() ? "node" + std::to_string(index) : node.name;
        // Paths find the first child of a name: later namesakes get a suffix.
        for (int k = 2; !taken.insert(name).second; ++k)
            name = (node.name.empty() ? "node" : node.name) + "_" + std::to_string(k);
        b.names[static_cast<std::size_t>(index)] = name;
        // Stored before going down, since a filled path is also the mark of a visited node. Paths
        // such as "Hips/Spine" start below the template's top object, whose own name is not part
        // of them.
        b.paths[static_cast<std::size_t>(index)] = prefix + name;
        NamePaths(b, node.children, prefix + name + "/", depth + 1);
    }
}

// Turns an animation into a clip with one curve entry per animated node. Channels for position,
// rotation and scale of the same node meet in that entry.
json ClipOf(ModelBuild& b, const tinygltf::Animation& animation, const std::string& name) {
    const Model& model = b.model;
    std::map<std::string, json> curves;  // by path, in path order
    float length = 0;
    for (const auto& channel : animation.channels) {
        const int node = channel.target_node;
        // A channel whose node is outside the scene has no path to animate, so it is left out
        // rather than treated as an error.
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
        // With three stored elements per key the value is the middle one, so key 2 is read from
        // element 2 * 3 + 1 = 7. Ten keys of a cubic spline therefore need at least 30 elements.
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
            // The clip lasts until the latest key of any channel taken over. Keys from second 1 to
            // second 3 give a length of 3, not 2.
            length = std::max(length, t);
            if (n == 4) {
                // The file's x, y, z, w is reordered for glm, mirrored, and written back as x, y,
                // z, w. Positions get only their z negated, and scales stay as they are.
                glm::quat q = Mirror(glm::quat(v[3], v[0], v[1], v[2]));
                values.insert(values.end(), {q.x, q.y, q.z, q.w});
            } else if (std::string(key) == "position") {
                values.insert(values.end(), {v[0], v[1], -v[2]});
            } else {
                values.insert(values.end(), {v[0], v[1], v[2]});
            }
        }
        // Created by the first channel of the node and extended by later ones. A second channel
        // for the same property replaces the first.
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

std::optional<GltfObject> GltfToObject(const std::vector<std::uint8_t>& bytes, bool binary,
                                       const std::string& shown, const std::string& stem,
                                       const std::string& templateExtension) {
    const Model model = LoadModel(bytes, binary, shown);
    const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    // None tells the caller that no object can be made. A skinned model fails instead, since its
    // bones are nodes and would have nothing to refer to.
    if (sceneIndex >= static_cast<int>(model.scenes.size())) {
        if (!model.skins.empty()) throw PackError(shown + ": a skinned model needs a scene");
        return std::nullopt;
    }
    ModelBuild b{model, shown, stem, {}, {}, {}, {}, {}, {}};
    b.names.resize(model.nodes.size());
    b.paths.resize(model.nodes.size());
    // The template's and controller's paths are fixed, so they are claimed before anything else
    // can take them, the controller's even when there are no animations.
    b.taken.insert(LowerAscii(stem + templateExtension));
    b.taken.insert(LowerAscii(stem + ".controller"));
    const auto& roots = model.scenes[static_cast<std::size_t>(sceneIndex)].nodes;
    // Has to run over the whole scene before the first object is built, because a skinned mesh may
    // refer to joints that come later in the tree.
    NamePaths(b, roots, "", 0);
    // "Prefabs/hero" gives "hero". Without a slash `rfind` returns the largest value, adding 1
    // wraps it to 0, and the whole stem is used.
    const std::string top = stem.substr(stem.rfind('/') + 1);
    json children = json::array();
    for (int index : roots)
        if (index >= 0 && index < static_cast<int>(model.nodes.size()))
            children.push_back(NodeObject(b, index, 0));
    CheckMaterials(b);
    json object = {{"name", top}, {"children", children}};
    if (!model.animations.empty()) {
        json clips = json::array(), states = json::array();
        // States refer to their clips by name, so two animations called "Run" become "Run" and
        // "Run_2".
        std::set<std::string> taken;
        for (std::size_t i = 0; i < model.animations.size(); ++i) {
            const auto& a = model.animations[i];
            std::string name = a.name.empty() ? "anim" + std::to_string(i) : a.name;
            for (int k = 2; !taken.insert(name).second; ++k)
                name = (a.name.empty() ? "anim" : a.name) + "_" + std::to_string(k);
            clips.push_back(ClipOf(b, a, name));
            states.push_back({{"name", name}, {"clip", name}});
        }
        // The first animation in the model becomes the state the controller starts in.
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
    // A member is not moved on return by itself, so this avoids copying the texture bytes. The
    // result owns its data and does not depend on `model`, which ends here.
    return std::move(b.out);
}

}  // namespace Corvane::Pack::detail
