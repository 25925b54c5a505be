#pragma once
// The component registry: maps the type names used in object templates and scenes to factories
// and named fields, so the loader can create components and fill their fields from the JSON
// scene-object form (docs/content.md).
//
//   ComponentRegistry::Register<Mover>("Mover")
//       .Field("speed", &Mover::speed)
//       .Field("target", &Mover::target);   // Ref<Transform>, filled from {"ref": "Body/Arm"}

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"

namespace Engine {

class Texture2D;
class Sprite;

/// A field value from a template: a JSON value with object and asset references already
/// resolved to engine objects.
struct FieldValue {
    /// What the value holds.
    enum class Kind { Null, Bool, Number, Text, Array, Object, Reference };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    /// Elements of an array, members of an object (with `names`).
    std::vector<FieldValue> items;
    std::vector<std::string> names;
    /// The referenced object (may be none when the reference did not resolve).
    Ref<Object> reference;
};

namespace detail {
/// Turns a sprite reference into its texture where a texture is wanted.
Ref<Object> TextureOfSprite(const Ref<Object>& object);
template <class M>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
    using type = T;
};
}  // namespace detail

/// Converts a field value to a C++ value; false when the value does not fit.
template <class M>
bool ConvertField(const FieldValue& v, M& out) {
    if constexpr (std::is_same_v<M, bool>) {
        if (v.kind != FieldValue::Kind::Bool) return false;
        out = v.boolean;
        return true;
    } else if constexpr (std::is_arithmetic_v<M>) {
        if (v.kind != FieldValue::Kind::Number) return false;
        out = static_cast<M>(v.number);
        return true;
    } else if constexpr (std::is_same_v<M, std::string>) {
        if (v.kind != FieldValue::Kind::Text) return false;
        out = v.text;
        return true;
    } else if constexpr (std::is_same_v<M, Vector2> || std::is_same_v<M, Vector3> ||
                         std::is_same_v<M, Vector4>) {
        constexpr int n = M::length();
        if (v.kind != FieldValue::Kind::Array || static_cast<int>(v.items.size()) != n)
            return false;
        M r{};
        for (int i = 0; i < n; ++i) {
            if (v.items[i].kind != FieldValue::Kind::Number) return false;
            r[i] = static_cast<float>(v.items[i].number);
        }
        out = r;
        return true;
    } else if constexpr (std::is_same_v<M, Color>) {
        Vector4 c;
        if (!ConvertField(v, c)) return false;
        out = Color{c.x, c.y, c.z, c.w};
        return true;
    } else if constexpr (detail::IsRef<M>::value) {
        using T = typename detail::IsRef<M>::type;
        if (v.kind == FieldValue::Kind::Null) {
            out = M();
            return true;
        }
        if (v.kind != FieldValue::Kind::Reference) return false;
        Ref<Object> obj = v.reference;
        if constexpr (std::is_same_v<T, Texture2D>) obj = detail::TextureOfSprite(obj);
        out = RefCast<T>(obj);
        return !out.IsNull() || obj.IsNull();
    } else if constexpr (requires { typename M::value_type; } &&
                         std::is_same_v<M, std::vector<typename M::value_type>>) {
        if (v.kind != FieldValue::Kind::Array) return false;
        M r;
        for (const auto& item : v.items) {
            typename M::value_type e{};
            if (!ConvertField(item, e)) return false;
            r.push_back(std::move(e));
        }
        out = std::move(r);
        return true;
    } else {
        static_assert(sizeof(M) == 0, "no field conversion for this member type");
    }
}

/// Registered component types, by name.
class ComponentRegistry {
public:
    /// Creates and attaches the component to an object.
    using Factory = std::function<Ref<Component>(GameObject&)>;
    /// Sets one field; returns false when the value does not fit the field.
    using Setter = std::function<bool(Component&, const FieldValue&)>;

    /// Builder returned by `Register<T>` to add fields.
    template <class T>
    class TypeBuilder {
    public:
        explicit TypeBuilder(std::string name) : _name(std::move(name)) {}
        /// Registers the member `member` under `field`.
        template <class M>
        TypeBuilder& Field(const std::string& field, M T::*member) {
            ComponentRegistry::RegisterField(_name, field,
                                             [member](Component& c, const FieldValue& v) {
                                                 return ConvertField(v, static_cast<T&>(c).*member);
                                             });
            return *this;
        }
        /// Registers a setter function under `field`.
        template <class V>
        TypeBuilder& Setter(const std::string& field, std::function<void(T&, const V&)> set) {
            ComponentRegistry::RegisterField(_name, field,
                                             [set](Component& c, const FieldValue& v) {
                                                 V value{};
                                                 if (!ConvertField(v, value)) return false;
                                                 set(static_cast<T&>(c), value);
                                                 return true;
                                             });
            return *this;
        }

    private:
        std::string _name;
    };

    /// Registers the component type `T` (default-constructible) under `name`, replacing an
    /// earlier registration of that name.
    template <class T>
    static TypeBuilder<T> Register(const std::string& name) {
        RegisterFactory(name,
                        [](GameObject& go) -> Ref<Component> { return go.AddComponent<T>(); });
        return TypeBuilder<T>(name);
    }
    /// Registers a factory under `name`, replacing an earlier registration and its fields.
    static void RegisterFactory(const std::string& name, Factory factory);
    /// Adds or replaces a field of a registered type.
    static void RegisterField(const std::string& type, const std::string& field, Setter setter);
    /// Removes a type and its fields.
    static void Unregister(const std::string& name);
    static bool IsRegistered(const std::string& name);

    /// Creates the component `type` on `go`; none when the type is unknown.
    static Ref<Component> Create(const std::string& type, GameObject& go);
    /// Sets a field; false (with a logged warning) when the type or field is unknown or the
    /// value does not fit.
    static bool SetField(const std::string& type, Component& component, const std::string& field,
                         const FieldValue& value);
};

}  // namespace Engine
