/*
 * Keeps one process-wide table from component type names to a factory and a set of named field
 * setters, and uses it to build components and fill them from template values. The registration
 * functions write straight to the table, while creating, setting a field and testing for a type go
 * through a lookup that first adds the built-in engine types once. A caller creates a component by
 * name and then sets its fields under the same type name, because the setters cast the component
 * to the class they were registered for without checking it.
 */
#include "platform/engine/assets/component_registry.h"

#include <map>
#include <mutex>

#include "platform/engine/animator.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/assets/skinned_mesh_renderer.h"
#include "platform/engine/assets/text_element.h"
#include "platform/engine/box_collider.h"

namespace Engine {

namespace {

struct TypeEntry {
    // Empty when a field was registered under a name that has no factory yet. Such an entry can
    // set fields but cannot create a component.
    ComponentRegistry::Factory factory;
    std::map<std::string, ComponentRegistry::Setter, std::less<>> fields;
};

// The function-local static is built on first use, so code that registers types during static
// initialisation of another source file still finds a constructed table.
std::map<std::string, TypeEntry, std::less<>>& Types() {
    static std::map<std::string, TypeEntry, std::less<>> types;
    return types;
}

// The registrations below reach the table directly and not through Lookup. A Lookup from inside
// the call_once body would enter the same flag again and deadlock.
void RegisterBuiltIns() {
    static std::once_flag once;
    std::call_once(once, [] {
        ComponentRegistry::Register<SpriteRenderer>("SpriteRenderer")
            .Field("sprite", &SpriteRenderer::sprite)
            .Field("color", &SpriteRenderer::color)
            .Field("sortingOrder", &SpriteRenderer::sortingOrder)
            .Field("flipX", &SpriteRenderer::flipX)
            .Field("flipY", &SpriteRenderer::flipY);
        // The clip and the volume go through the functions of AudioSource instead of being written
        // to a member. The value is converted before the lambda runs, so one that does not fit
        // does not reach SetClip or SetVolume.
        ComponentRegistry::Register<AudioSource>("AudioSource")
            .Setter<Ref<AudioClip>>("clip",
                                    [](AudioSource& s, const Ref<AudioClip>& c) { s.SetClip(c); })
            .Setter<float>("volume", [](AudioSource& s, const float& v) { s.SetVolume(v); })
            .Field("pitch", &AudioSource::pitch)
            .Field("loop", &AudioSource::loop)
            .Field("mute", &AudioSource::mute)
            .Field("playOnAwake", &AudioSource::playOnAwake);
        ComponentRegistry::Register<MeshRenderer>("MeshRenderer")
            .Field("mesh", &MeshRenderer::mesh)
            .Field("material", &MeshRenderer::material)
            .Field("lightmapIndex", &MeshRenderer::lightmapIndex)
            .Field("lightmapScaleOffset", &MeshRenderer::lightmapScaleOffset);
        ComponentRegistry::Register<SkinnedMeshRenderer>("SkinnedMeshRenderer")
            .Field("sharedMesh", &SkinnedMeshRenderer::sharedMesh)
            .Setter<Ref<Material>>(
                "material", [](SkinnedMeshRenderer& r, const Ref<Material>& m) { r.material = m; })
            .Field("bones", &SkinnedMeshRenderer::bones)
            .Field("rootBone", &SkinnedMeshRenderer::rootBone);
        ComponentRegistry::Register<Animator>("Animator")
            .Setter<Ref<RuntimeAnimatorController>>(
                "runtimeAnimatorController",
                [](Animator& a, const Ref<RuntimeAnimatorController>& c) {
                    a.SetRuntimeAnimatorController(c.shared());
                })
            .Field("speed", &Animator::speed);
        ComponentRegistry::Register<BoxCollider>("BoxCollider")
            .Field("center", &BoxCollider::center)
            .Field("size", &BoxCollider::size)
            .Setter<bool>("isTrigger", [](BoxCollider& b, const bool& v) { b.isTrigger = v; });
        ComponentRegistry::Register<MeshFilter>("MeshFilter").Field("mesh", &MeshFilter::mesh);
        ComponentRegistry::Register<Camera>("Camera")
            .Field("orthographic", &Camera::orthographic)
            .Field("fieldOfView", &Camera::fieldOfView)
            .Field("orthographicSize", &Camera::orthographicSize)
            .Field("nearClipPlane", &Camera::nearClipPlane)
            .Field("farClipPlane", &Camera::farClipPlane)
            .Field("backgroundColor", &Camera::backgroundColor)
            .Field("depth", &Camera::depth)
            .Field("cullingMask", &Camera::cullingMask);
        // Has to run before the separate RegisterField calls for "Light" below, since registering
        // the type starts with an empty field list.
        ComponentRegistry::Register<Light>("Light")
            .Field("color", &Light::color)
            .Field("intensity", &Light::intensity)
            .Field("shadows", &Light::shadows);
        // A light's kind by name, and the reach and cone of point and spot lights; a value
        // out of its range makes the field malformed like a value of the wrong form.
        ComponentRegistry::RegisterField("Light", "type", [](Component& c, const FieldValue& v) {
            if (v.kind != FieldValue::Kind::Text) return false;
            static const std::pair<const char*, LightType> kTypes[] = {
                {"Directional", LightType::Directional},
                {"Point", LightType::Point},
                {"Spot", LightType::Spot}};
            // Names are compared exactly: "Point" selects a point light, while "point" matches
            // nothing and the light keeps the type it had.
            for (const auto& [name, type] : kTypes)
                if (v.text == name) {
                    static_cast<Light&>(c).type = type;
                    return true;
                }
            return false;
        });
        ComponentRegistry::RegisterField("Light", "range", [](Component& c, const FieldValue& v) {
            // Writing the test as a negated comparison also refuses NaN, for which number >= 0 is
            // false. Both ends are accepted: 0 and 1e9 pass, -1 does not.
            if (v.kind != FieldValue::Kind::Number || !(v.number >= 0) || v.number > 1e9)
                return false;
            static_cast<Light&>(c).range = static_cast<float>(v.number);
            return true;
        });
        ComponentRegistry::RegisterField(
            "Light", "spotAngle", [](Component& c, const FieldValue& v) {
                // Zero is excluded and 179 is included, so 0.5 and 179 pass while 0 and 180 are
                // refused. NaN is refused by the negated comparison.
                if (v.kind != FieldValue::Kind::Number || !(v.number > 0) || v.number > 179)
                    return false;
                static_cast<Light&>(c).spotAngle = static_cast<float>(v.number);
                return true;
            });
        ComponentRegistry::Register<CameraRenderSettings>("CameraRenderSettings")
            .Field("renderShadows", &CameraRenderSettings::renderShadows)
            .Field("renderPostProcessing", &CameraRenderSettings::renderPostProcessing)
            .Field("saturation", &CameraRenderSettings::saturation)
            .Field("colorFilter", &CameraRenderSettings::colorFilter);
        ComponentRegistry::Register<Text>("Text")
            .Field("text", &Text::text)
            .Field("fontSize", &Text::fontSize)
            .Field("color", &Text::color);
    });
}

// The result points into a map node, so it stays valid while other types are added and until this
// type is unregistered.
TypeEntry* Lookup(const std::string& name) {
    RegisterBuiltIns();
    auto it = Types().find(name);
    return it == Types().end() ? nullptr : &it->second;
}

}  // namespace

namespace detail {
// An object that is not a sprite comes back unchanged. The callers cast the result to Texture2D
// afterwards, and that cast decides whether it fits.
Ref<Object> TextureOfSprite(const Ref<Object>& object) {
    if (auto sprite = RefCast<Sprite>(object)) return sprite->texture();
    return object;
}
}  // namespace detail

void ComponentRegistry::RegisterFactory(const std::string& name, Factory factory) {
    // Assigning a whole new entry is what drops the old fields, so fields have to be registered
    // after the factory.
    Types()[name] = TypeEntry{std::move(factory), {}};
}

void ComponentRegistry::RegisterField(const std::string& type, const std::string& field,
                                      Setter setter) {
    // The index operator creates the type entry when it is absent, with no factory in it. This is
    // why IsRegistered and Create test the factory as well as the entry.
    Types()[type].fields[field] = std::move(setter);
}

void ComponentRegistry::Unregister(const std::string& name) {
    // Erasing an unknown name does nothing. A built-in type removed after the first lookup stays
    // removed, because the once flag does not run its body again.
    Types().erase(name);
}

bool ComponentRegistry::IsRegistered(const std::string& name) {
    TypeEntry* e = Lookup(name);
    return e && e->factory;
}

Ref<Component> ComponentRegistry::Create(const std::string& type, GameObject& go) {
    TypeEntry* e = Lookup(type);
    // Returns none without logging, unlike SetField, so a report about an unknown type is left to
    // the caller.
    if (!e || !e->factory) return {};
    return e->factory(go);
}

bool ComponentRegistry::SetField(const std::string& type, Component& component,
                                 const std::string& field, const FieldValue& value) {
    TypeEntry* e = Lookup(type);
    if (!e) {
        Log::Warning("[Engine] unknown component type {0}", type);
        return false;
    }
    auto it = e->fields.find(field);
    if (it == e->fields.end()) {
        Log::Warning("[Engine] component {0} has no field {1}", type, field);
        return false;
    }
    if (!it->second(component, value)) {
        Log::Warning("[Engine] value of {0}.{1} does not fit the field", type, field);
        return false;
    }
    return true;
}

}  // namespace Engine
