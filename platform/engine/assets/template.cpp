// Object templates and scenes: checking the JSON scene-object form and creating objects from it.

#include <unordered_map>

#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/engine/assets/detail/template_data.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/transform.h"

namespace Engine::detail {

namespace {

using nlohmann::json;

// Deeper hierarchies are refused so that a crafted template cannot exhaust the stack.
constexpr int kMaxDepth = 128;

// Integers and fractions both pass; Vec3 reads the three entries without checking them again.
bool IsVec3(const json& v) {
    if (!v.is_array() || v.size() != 3) return false;
    for (const auto& x : v) {
        if (!x.is_number()) return false;
    }
    return true;
}

Vector3 Vec3(const json& v) {
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

// A component whose fields are still to be set. `fields` points into the template's JSON, so that
// JSON has to outlive the list.
struct Pending {
    Component* component;
    std::string type;
    const json* fields;
};

// State shared by one instantiation: Build fills it, then ToField reads it to resolve references.
// `byObject` lists each object's components under the type names the template used, in creation
// order.
struct Context {
    GameObject* root = nullptr;
    const AssetBundle* bundle = nullptr;
    std::vector<Pending> pending;
    std::unordered_map<GameObject*, std::vector<std::pair<std::string, Component*>>> byObject;
};

// Creates the object for `node`, then its components, then its children by recursion, so `pending`
// lists a parent's components before those of its children. A null `parent` marks the root. The
// form is expected to have passed CheckObjectForm, since types are not checked here.
GameObject* Build(const json& node, Transform* parent, Context& ctx) {
    // `node` is const, and reading a missing key of a const JSON object is undefined, so optional
    // keys are tested with `contains` first.
    std::string name = node.contains("name") ? node["name"].get<std::string>() : "GameObject";
    Ref<GameObject> go = GameObject::Create(name);
    bool active = !node.contains("active") || node["active"].get<bool>();
    if (!parent) {
        go->SetActive(false);  // fields are set before any Awake
        ctx.root = go.get();
    } else {
        go->transform()->SetParent(parent, false);
        go->SetActive(active);
    }
    if (node.contains("layer")) go->layer = node["layer"].get<int>();
    if (node.contains("tag")) go->tag = node["tag"].get<std::string>();
    if (node.contains("transform")) {
        const json& t = node["transform"];
        Transform* tr = go->transform();
        if (t.contains("position")) tr->SetLocalPosition(Vec3(t["position"]));
        if (t.contains("rotation")) tr->SetLocalEulerAngles(Vec3(t["rotation"]));
        if (t.contains("scale")) tr->SetLocalScale(Vec3(t["scale"]));
    }
    if (node.contains("components")) {
        for (const auto& c : node["components"]) {
            std::string type = c["type"].get<std::string>();
            Ref<Component> component;
            // A component that cannot be created is logged and skipped; the object, its other
            // components and its children are still built.
            try {
                component = ComponentRegistry::Create(type, *go);
            } catch (const std::exception& e) {
                Log::Error("[Engine] creating component {0} on {1} failed: {2}", type, name,
                           e.what());
            }
            if (!component) {
                // Only an unregistered type is reported here; an exception from a registered one
                // has already been logged above.
                if (!ComponentRegistry::IsRegistered(type))
                    Log::Warning("[Engine] unknown component type {0} on {1}", type, name);
                continue;
            }
            // Applied while the root is still inactive, before the component's fields are set. The
            // flag has no effect on components that are not a Behaviour.
            if (c.contains("enabled") && !c["enabled"].get<bool>()) {
                if (auto b = RefCast<Behaviour>(component)) b->SetEnabled(false);
            }
            ctx.byObject[go.get()].emplace_back(type, component.get());
            // Fields wait until the whole tree exists, because a reference may name an object or
            // component that is built later.
            if (c.contains("fields")) ctx.pending.push_back({component.get(), type, &c["fields"]});
        }
    }
    if (node.contains("children")) {
        for (const auto& child : node["children"])
            Build(child, go->transform(), ctx);
    }
    return go.get();
}

// Converts a JSON value into the form SetField takes, recursing through arrays and objects. It
// needs the finished tree in `ctx`, as references are looked up from the root. Null gives a
// default FieldValue. An object with a text "ref" or "asset" is a reference; with both, "ref"
// wins, and with neither it is a plain object.
FieldValue ToField(const json& v, Context& ctx) {
    FieldValue f;
    if (v.is_null()) return f;
    if (v.is_boolean()) {
        f.kind = FieldValue::Kind::Bool;
        f.boolean = v.get<bool>();
    } else if (v.is_number()) {
        f.kind = FieldValue::Kind::Number;
        f.number = v.get<double>();
    } else if (v.is_string()) {
        f.kind = FieldValue::Kind::Text;
        f.text = v.get<std::string>();
    } else if (v.is_array()) {
        f.kind = FieldValue::Kind::Array;
        for (const auto& item : v)
            f.items.push_back(ToField(item, ctx));
    } else if (v.contains("ref") && v["ref"].is_string()) {
        f.kind = FieldValue::Kind::Reference;
        std::string path = v["ref"].get<std::string>();
        // An empty path or "." names the root itself; other paths are searched for from the root,
        // so a reference cannot start from the object that holds it.
        Transform* t =
            path.empty() || path == "." ? ctx.root->transform() : ctx.root->transform()->Find(path);
        if (!t) {
            Log::Warning("[Engine] template reference {0} not found below {1}", path,
                         ctx.root->name());
            // The kind is already Reference here, so the field receives an empty reference rather
            // than no value.
            return f;
        }
        GameObject* target = t->gameObject();
        if (!v.contains("component")) {
            f.reference = RefTo(target);
        } else if (std::string type = v["component"].get<std::string>(); type == "Transform") {
            f.reference = RefTo<Object>(t);
        } else {
            // The loop runs to the end, so with two components of the same type on the target the
            // reference goes to the one created last.
            for (auto& [name, c] : ctx.byObject[target]) {
                if (name == type) f.reference = RefTo<Object>(c);
            }
            if (f.reference.IsNull())
                Log::Warning("[Engine] template reference {0} has no component {1}", path, type);
        }
    } else if (v.contains("asset") && v["asset"].is_string()) {
        f.kind = FieldValue::Kind::Reference;
        std::string path = v["asset"].get<std::string>();
        Ref<Object> asset = AssetReferences::Find(path, ctx.bundle);
        if (v.contains("sprite") && v["sprite"].is_string()) {
            // The sprite name is used only when the asset is an atlas; for another kind of asset
            // the reference stays on the asset itself. A sprite missing from the atlas is reported
            // below under the atlas's path.
            if (auto atlas = RefCast<SpriteAtlas>(asset))
                asset = atlas->GetSprite(v["sprite"].get<std::string>());
        }
        if (asset.IsNull()) Log::Warning("[Engine] template asset {0} not found", path);
        f.reference = asset;
    } else {
        f.kind = FieldValue::Kind::Object;
        // `names` and `items` run in parallel: entry i of one belongs to entry i of the other.
        for (const auto& [key, value] : v.items()) {
            f.names.push_back(key);
            f.items.push_back(ToField(value, ctx));
        }
    }
    return f;
}

}  // namespace

// Checks the types of the keys Build reads, so that its unchecked `get` calls do not throw halfway
// through a tree. Component types need only be text here; unknown ones are left for Build to
// report. The first problem found ends the check and is described in `error`. Depth 128 still
// passes, and a child at 129 is refused.
bool CheckObjectForm(const json& node, std::string& error, int depth) {
    if (depth > kMaxDepth) {
        error = "object hierarchy nested too deeply";
        return false;
    }
    if (!node.is_object()) {
        error = "object description is not a JSON object";
        return false;
    }
    // The name may itself be what is wrong, so it is quoted only when it is text: a name of 5
    // gives "object ?: name is not a text".
    auto bad = [&](const char* what) {
        error = std::string("object ") +
                (node.contains("name") && node["name"].is_string() ? node["name"].get<std::string>()
                                                                   : std::string("?")) +
                ": " + what;
        return false;
    };
    if (node.contains("name") && !node["name"].is_string()) return bad("name is not a text");
    if (node.contains("active") && !node["active"].is_boolean()) return bad("active is not a bool");
    if (node.contains("layer") && !node["layer"].is_number_integer())
        return bad("layer is not an integer");
    if (node.contains("tag") && !node["tag"].is_string()) return bad("tag is not a text");
    if (node.contains("transform")) {
        const json& t = node["transform"];
        if (!t.is_object()) return bad("transform is not an object");
        for (const char* k : {"position", "rotation", "scale"}) {
            if (t.contains(k) && !IsVec3(t[k])) return bad("transform vector is not 3 numbers");
        }
    }
    if (node.contains("components")) {
        if (!node["components"].is_array()) return bad("components is not an array");
        for (const auto& c : node["components"]) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                return bad("component without a type");
            if (c.contains("fields") && !c["fields"].is_object())
                return bad("component fields are not an object");
            if (c.contains("enabled") && !c["enabled"].is_boolean())
                return bad("component enabled is not a bool");
        }
    }
    if (node.contains("children")) {
        if (!node["children"].is_array()) return bad("children is not an array");
        for (const auto& child : node["children"]) {
            if (!CheckObjectForm(child, error, depth + 1)) return false;
        }
    }
    return true;
}

// An empty "objects" array passes. The objects are checked in order, and `error` describes the
// first bad one.
bool CheckSceneForm(const json& node, std::string& error) {
    if (!node.is_object() || !node.contains("objects") || !node["objects"].is_array()) {
        error = "scene without an \"objects\" array";
        return false;
    }
    for (const auto& o : node["objects"]) {
        if (!CheckObjectForm(o, error)) return false;
    }
    return true;
}

// Works in a fixed order: build the tree under an inactive root, set the fields, attach to
// `parent`, and only then apply the root's own "active". Activating earlier would let components
// wake with unset fields or outside their parent.
Ref<GameObject> InstantiateForm(const json& node, Transform* parent, const AssetBundle* bundle) {
    Context ctx;
    ctx.bundle = bundle;
    Build(node, nullptr, ctx);
    for (const auto& p : ctx.pending) {
        for (const auto& [field, value] : p.fields->items())
            ComponentRegistry::SetField(p.type, *p.component, field, ToField(value, ctx));
    }
    Ref<GameObject> root = RefTo(ctx.root);
    if (parent) root->transform()->SetParent(parent, false);
    root->SetActive(!node.contains("active") || node["active"].get<bool>());
    return root;
}

}  // namespace Engine::detail
