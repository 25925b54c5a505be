/*
 * Builds the serialized navigation data of one scene from its JSON. The object tree is walked from
 * the roots, or from the ground objects the rule names, multiplying local matrices on the way
 * down. Each mesh filter found adds a build source made of its mesh and world matrix. The
 * collected sources then go to the navigation mesh builder in one call, and the result is returned
 * as bytes. Missing objects, meshes or walkable area raise a PackError.
 */
#include "corvane/pack/detail/navigation.h"

#include <nlohmann/json.hpp>

#include "corvane/pack/detail/json_text.h"
#include "corvane/pack/pack.h"
#include "platform/engine/assets/graphics.h"
#include "platform/nav/nav_builder.h"

namespace Corvane::Pack::detail {

namespace {

using nlohmann::json;

// The fallback replaces the whole vector: a missing key, a wrong length or one entry that is not a
// number discards the other entries too. The key is tested first because operator[] on a const
// json needs it to exist.
Engine::Vector3 Vec3(const json& node, const char* key, Engine::Vector3 fallback) {
    if (!node.contains(key)) return fallback;
    const json& v = node[key];
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() ||
        !v[2].is_number())
        return fallback;
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

// The local-to-parent matrix of a scene-object form: translation, Euler rotation, scale.
Engine::Matrix4x4 LocalMatrix(const json& object) {
    const json* t = nullptr;
    if (object.contains("transform") && object["transform"].is_object()) t = &object["transform"];
    // Without a transform the object sits exactly where its parent does.
    if (!t) return Engine::Matrix4x4(1.0f);
    const Engine::Vector3 position = Vec3(*t, "position", {0, 0, 0});
    const Engine::Vector3 rotation = Vec3(*t, "rotation", {0, 0, 0});
    const Engine::Vector3 scale = Vec3(*t, "scale", {1, 1, 1});
    // Applied to a point from right to left: scale, then rotation, then translation. With scale 2,
    // no rotation and position (10, 0, 0), the point (1, 0, 0) lands at (12, 0, 0); translating
    // first would give (22, 0, 0).
    return glm::translate(Engine::Matrix4x4(1.0f), position) *
           glm::mat4_cast(Engine::Math::Euler(rotation)) *
           glm::scale(Engine::Matrix4x4(1.0f), scale);
}

std::string NameOf(const json& object) {
    return object.contains("name") && object["name"].is_string() ? object["name"].get<std::string>()
                                                                 : std::string();
}

// The pointer refers into `object`, so it is valid only while that document lives unchanged. Null
// means there is no array to walk.
const json* Children(const json& object) {
    if (object.contains("children") && object["children"].is_array()) return &object["children"];
    return nullptr;
}

// The asset path of the object's mesh filter, or empty.
std::string MeshFilterPath(const json& object) {
    if (!object.contains("components") || !object["components"].is_array()) return {};
    // The first MeshFilter with a usable mesh wins; malformed components are passed over.
    for (const json& c : object["components"]) {
        if (!c.is_object() || c.value("type", "") != "MeshFilter") continue;
        if (!c.contains("fields") || !c["fields"].is_object()) continue;
        const json& fields = c["fields"];
        if (!fields.contains("mesh")) continue;
        const json& mesh = fields["mesh"];
        // The mesh may be an object with an "asset" string or the path itself as a string.
        if (mesh.is_object() && mesh.contains("asset") && mesh["asset"].is_string())
            return mesh["asset"].get<std::string>();
        if (mesh.is_string()) return mesh.get<std::string>();
    }
    return {};
}

// Gathers build sources over any number of Walk and Find calls. It holds `rule` and `meshJson` by
// reference, so both must outlive it.
struct Collector {
    const NavigationRule& rule;
    const std::function<const std::vector<std::uint8_t>*(const std::string&)>& meshJson;
    std::map<std::string, std::shared_ptr<Engine::Mesh>> meshes;  // by asset path
    std::vector<Engine::NavMeshBuildSource> sources;

    std::shared_ptr<Engine::Mesh> MeshOf(const std::string& path, const std::string& object) {
        // Objects with the same mesh path share one loaded Mesh. The lookup inserts a null entry
        // on first use, and the reference to it is filled in once the JSON has parsed.
        auto& mesh = meshes[path];
        if (mesh) return mesh;
        const std::vector<std::uint8_t>* bytes = meshJson(path);
        if (!bytes)
            throw PackError(rule.scene + ": the mesh " + path + " of object " + object +
                            " is not a mesh of the project");
        json j = ParseJsonBytes<json>(*bytes, path);
        mesh = std::make_shared<Engine::Mesh>(path);
        // An entry that is not a number becomes 0 instead of being skipped, so the values after it
        // keep their positions. A missing array reads as empty.
        auto floats = [&](const char* key) {
            std::vector<float> out;
            if (!j.is_object() || !j.contains(key) || !j[key].is_array()) return out;
            for (const json& v : j[key])
                out.push_back(v.is_number() ? v.get<float>() : 0.0f);
            return out;
        };
        const std::vector<float> v = floats("vertices");
        // Three numbers make a vertex and an incomplete tail is dropped: 7 numbers give two
        // vertices.
        for (std::size_t i = 0; i + 2 < v.size(); i += 3)
            mesh->vertices.emplace_back(v[i], v[i + 1], v[i + 2]);
        for (float t : floats("triangles"))
            mesh->triangles.push_back(static_cast<int>(t));
        return mesh;
    }

    // Adds the meshes of `object` and everything below it; `world` is its parent's matrix.
    void Walk(const json& object, const Engine::Matrix4x4& parent, const std::string& path) {
        if (!object.is_object()) return;
        // `world` takes this object's own space to the scene's, and the children receive it as
        // their `parent`.
        const Engine::Matrix4x4 world = parent * LocalMatrix(object);
        const std::string mesh = MeshFilterPath(object);
        if (!mesh.empty()) {
            Engine::NavMeshBuildSource source;
            source.sourceObject = MeshOf(mesh, path);
            source.transform = world;
            sources.push_back(std::move(source));
        }
        if (const json* children = Children(object)) {
            for (const json& child : *children)
                Walk(child, world, path + "/" + NameOf(child));
        }
    }

    // Finds the object at `path` below `list` (names separated by "/"); walks it with the
    // matrix of its parents.
    bool Find(const json& list, const std::string& path, const Engine::Matrix4x4& parent,
              const std::string& prefix) {
        // "Level/Floor" splits into the head "Level" and the rest "Floor"; without a slash the
        // head is the whole path.
        const std::size_t slash = path.find('/');
        const std::string head = path.substr(0, slash);
        for (const json& object : list) {
            if (!object.is_object() || NameOf(object) != head) continue;
            const std::string shown = prefix.empty() ? head : prefix + "/" + head;
            if (slash == std::string::npos) {
                // Walk multiplies in the object's own matrix, so it gets only the parents' here.
                // The descent below has to include it.
                Walk(object, parent, shown);
                return true;
            }
            const json* children = Children(object);
            // A failed descent does not end the search: with two siblings named "Level", the
            // second is tried when the first has no "Floor". The first full match ends it.
            if (children &&
                Find(*children, path.substr(slash + 1), parent * LocalMatrix(object), shown))
                return true;
        }
        return false;
    }
};

}  // namespace

std::string NavigationAssetPath(const std::string& scenePath) {
    const std::size_t slash = scenePath.find_last_of('/');
    const std::size_t dot = scenePath.find_last_of('.');
    // A dot counts as an extension only after the last slash: "maps/yard.scene" gives
    // "maps/yard.navmesh", while "maps.v2/yard" gives "maps.v2/yard.navmesh".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? scenePath.substr(0, dot) : scenePath) + ".navmesh";
}

std::vector<std::uint8_t> BuildSceneNavigation(
    const NavigationRule& rule, const std::vector<std::uint8_t>& sceneJson,
    const std::function<const std::vector<std::uint8_t>*(const std::string&)>& meshJson) {
    json scene = ParseJsonBytes<json>(sceneJson, rule.scene);
    if (!scene.is_object() || !scene.contains("objects") || !scene["objects"].is_array())
        throw PackError(rule.scene + " has no \"objects\" array");
    Collector collector{rule, meshJson, {}, {}};
    const json& roots = scene["objects"];
    // An empty ground list means the whole scene is ground.
    if (rule.ground.empty()) {
        for (const json& object : roots)
            collector.Walk(object, Engine::Matrix4x4(1.0f), NameOf(object));
    } else {
        for (const std::string& path : rule.ground) {
            // Every listed path must match an object; one miss stops the build.
            if (!collector.Find(roots, path, Engine::Matrix4x4(1.0f), ""))
                throw PackError(rule.scene + " has no object " + path + " (navigation ground)");
        }
    }
    // Also reached when the ground objects exist but neither they nor their descendants name a
    // mesh.
    if (collector.sources.empty())
        throw PackError(rule.scene + ": no ground meshes for its navigation data");
    auto data = std::make_shared<Engine::NavMeshData>(NavigationAssetPath(rule.scene));
    if (!Engine::NavMeshBuilder::UpdateNavMeshData(data, rule.settings, collector.sources, {}))
        throw PackError(rule.scene + ": its navigation data could not be built (see the log)");
    // Tested apart from the build result, so data with an empty tile is rejected instead of being
    // serialized.
    if (data->tile().empty())
        throw PackError(rule.scene + ": its ground meshes hold no walkable area");
    return data->Serialize();
}

}  // namespace Corvane::Pack::detail
