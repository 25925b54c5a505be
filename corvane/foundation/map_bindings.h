#pragma once
// The map collections for scripts: `Corvane.Collections.StringMap` (text keys),
// `Corvane.Collections.IngeterMap` (32-bit integer keys) and `Corvane.Collections.Map` (keys of
// any script value but nil), all holding script values of any kind.
//
//   local m = Corvane.Collections.Map.new()
//   m:Put(1, "one")  m:Put(2 ^ 40 | 0, "big")  m:Put("1", "text")  m:Put(player, {hp = 3})
//   for key, value in pairs(m) do ... end            -- or m:Pairs(); insertion order
//   m:Get(7)                                          -- nil: a miss reads as nil
//   Corvane.Collections.IngeterMap.new("int"):Get(7)  -- 0: the value type's default
//
// Members (each map class): `new([valueType])`, `Put(key, value)`, `Get(key)`, `ContainsKey(key)`,
// `ContainsValue(value)`, `Remove(key)`, `Size()`, `IsEmpty()`, `Clear()`, `CopyKeys()` and
// `CopyValues()` (new Lua arrays, in enumeration order), `PutAll(other)` (a map of the same
// class), `Pairs()` (an iterator for a generic `for`; `pairs(map)` does the same), and the
// views of map_views.h: `KeySet()`, `Values()`, `Data()`, `GetEnumerator()`. `new(valueType)`
// declares the kind of values (map_views.h); a miss then reads as that kind's default.
//
// Keys of `Map`: booleans, integers (64-bit), floats (a float with an integer value is the
// same key as that integer, as in Lua tables), texts, engine objects (by identity, also after
// they were destroyed) and any other script value (tables, functions, class tables such as
// `Engine.Sprite`) by identity. A nil key fails with an argument error ("Value cannot be
// null"), a NaN key with an argument error too.
//
// Values: nil, booleans, integers, floats, texts, engine objects (nested maps are engine
// objects) and any other script value by reference: a table put into a map is that very table
// when read back, and the map keeps it alive. Host code may also store `Script::Value` arrays
// and tables, which reach scripts as new tables. `ContainsValue` compares like Lua's `==`
// without metamethods (numbers by value, 1 == 1.0, texts by content, everything else by
// identity; host arrays and tables by content).
//
// Walking a map while it changes fails, from scripts as from the host: a `Put`, `Remove`,
// `Clear` or `PutAll` during a `pairs` loop makes the loop's next step raise "Collection was
// modified; enumeration operation may not execute.". Walk `CopyKeys()` to change the map while
// going through it. `Pairs` skips entries whose key is an engine object that has been
// destroyed (such a key would read as nil and end the loop); `CopyKeys` holds nil there.
//
// Maps are engine objects (`Corvane::Collections::MapObject<M>`), so the host can take and
// return them as `Engine::Ref<ScriptStringMap>` and so on, and `Engine.Object.Destroy` ends
// one. Using these bindings needs the `corvane_script` library.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvane/foundation/map.h"
#include "corvane/foundation/map_views.h"
#include "platform/engine/errors.h"
#include "platform/engine/object.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"

namespace Corvane::Collections {

/// Whether two script values are equal the way Lua's raw `==` sees them: numbers by value
/// (an integer equals a float of the same value), texts by content, objects and script
/// references by identity; host-made arrays and tables by content.
inline bool SameValue(const Script::Value& a, const Script::Value& b) {
    using Kind = Script::Value::Kind;
    auto numeric = [](Kind k) { return k == Kind::Integer || k == Kind::Number; };
    if (numeric(a.kind()) && numeric(b.kind())) {
        if (a.kind() == Kind::Integer && b.kind() == Kind::Integer)
            return a.AsInteger() == b.AsInteger();
        if (a.kind() == Kind::Number && b.kind() == Kind::Number)
            return a.AsNumber() == b.AsNumber();
        const Script::Value& integer = a.kind() == Kind::Integer ? a : b;
        double x = (a.kind() == Kind::Number ? a : b).AsNumber();
        if (std::floor(x) != x || !(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
            return false;
        return static_cast<std::int64_t>(x) == integer.AsInteger();
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::Nil:
            return true;
        case Kind::Bool:
            return a.AsBool() == b.AsBool();
        case Kind::Text:
            return a.AsText() == b.AsText();
        case Kind::Object:
            return a.AsObject().get() == b.AsObject().get();
        case Kind::Ref:
            return a.AsRef() == b.AsRef();
        case Kind::Array: {
            const auto& x = a.AsArray();
            const auto& y = b.AsArray();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!SameValue(x[i], y[i])) return false;
            return true;
        }
        case Kind::Table: {
            const auto& x = a.AsTable();
            const auto& y = b.AsTable();
            if (x.size() != y.size()) return false;
            for (const auto& [key, value] : x) {
                bool found = false;
                for (const auto& [otherKey, otherValue] : y) {
                    if (otherKey == key) {
                        found = SameValue(value, otherValue);
                        break;
                    }
                }
                if (!found) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

/// A value held by a script map: a `Script::Value` with the equality `ContainsValue` needs
/// (`SameValue`). Read from scripts, tables and functions are kept by reference.
class ScriptValue : public Script::Value {
public:
    using Script::Value::Value;
    /// Nil.
    ScriptValue() = default;
    /// The same value.
    ScriptValue(Script::Value value) : Script::Value(std::move(value)) {}
    /// `SameValue`.
    friend bool operator==(const ScriptValue& a, const ScriptValue& b) { return SameValue(a, b); }
};

/// A key of `Corvane.Collections.Map`: any script value but nil (see the top of this header).
/// Keys compare by kind and value; engine objects and script references by identity.
class ScriptKey {
public:
    /// What the key holds.
    enum class Kind { Bool, Integer, Number, Text, Object, Ref };

    /// A boolean key.
    ScriptKey(bool b) : _v(std::in_place_index<0>, b) {}
    /// An integer key.
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) ScriptKey(I i)
        : _v(std::in_place_index<1>, static_cast<std::int64_t>(i)) {}
    /// A float key; one with an integer value is that integer's key. Fails with
    /// `Engine::ArgumentError` for NaN.
    ScriptKey(double d) {
        if (std::isnan(d)) throw Engine::ArgumentError("a map key cannot be NaN");
        if (std::floor(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            _v.emplace<1>(static_cast<std::int64_t>(d));
        else
            _v.emplace<2>(d);
    }
    /// A text key.
    ScriptKey(std::string text) : _v(std::in_place_index<3>, std::move(text)) {}
    /// A text key; fails with `Engine::ArgumentNullError` for null.
    ScriptKey(const char* text) {
        if (!text) throw Engine::ArgumentNullError("key");
        _v.emplace<3>(text);
    }
    /// An engine object key (by identity); fails with `Engine::ArgumentNullError` when empty.
    template <class T>
    ScriptKey(const Engine::Ref<T>& object) {
        if (object.IsNull()) throw Engine::ArgumentNullError("key");
        _v.emplace<4>(Engine::Ref<Engine::Object>(object));
    }
    /// The key of a referenced script value: a table, function or class table by identity, a
    /// text, number or boolean by value. Fails with `Engine::ArgumentNullError` for an empty
    /// reference and with `Script::DomainReleasedError` when its domain is gone.
    explicit ScriptKey(const Script::ScriptRef& ref);

    /// What the key holds.
    Kind kind() const { return static_cast<Kind>(_v.index()); }
    /// The boolean (the key must be one).
    bool AsBool() const { return std::get<0>(_v); }
    /// The integer (the key must be one).
    std::int64_t AsInteger() const { return std::get<1>(_v); }
    /// The float (the key must be a non-integral float).
    double AsNumber() const { return std::get<2>(_v); }
    /// The text (the key must be one).
    const std::string& AsText() const { return std::get<3>(_v); }
    /// The engine object (the key must be one; it may have been destroyed since).
    const Engine::Ref<Engine::Object>& AsObject() const { return std::get<4>(_v); }
    /// The script reference (the key must be one).
    const Script::ScriptRef& AsRef() const { return std::get<5>(_v).ref; }
    /// An engine object that has been destroyed (such a key reads as nil in scripts).
    bool IsDestroyedObject() const { return kind() == Kind::Object && !AsObject(); }

    /// Same kind and value (identity for objects and references).
    friend bool operator==(const ScriptKey& a, const ScriptKey& b) {
        if (a._v.index() != b._v.index()) return false;
        switch (a.kind()) {
            case Kind::Bool:
                return a.AsBool() == b.AsBool();
            case Kind::Integer:
                return a.AsInteger() == b.AsInteger();
            case Kind::Number:
                return a.AsNumber() == b.AsNumber();
            case Kind::Text:
                return a.AsText() == b.AsText();
            case Kind::Object:
                return a.AsObject().get() == b.AsObject().get();
            case Kind::Ref:
                return std::get<5>(a._v).identity == std::get<5>(b._v).identity;
        }
        return false;
    }

    /// A hash consistent with `==`.
    std::size_t Hash() const {
        std::size_t h = 0;
        switch (kind()) {
            case Kind::Bool:
                h = std::hash<bool>{}(AsBool());
                break;
            case Kind::Integer:
                h = std::hash<std::int64_t>{}(AsInteger());
                break;
            case Kind::Number:
                h = std::hash<double>{}(AsNumber());
                break;
            case Kind::Text:
                h = std::hash<std::string>{}(AsText());
                break;
            case Kind::Object:
                h = std::hash<const void*>{}(AsObject().get());
                break;
            case Kind::Ref:
                h = std::hash<const void*>{}(std::get<5>(_v).identity);
                break;
        }
        return h ^ (static_cast<std::size_t>(_v.index()) * 0x9e3779b97f4a7c15ULL);
    }

    /// Reads the script value at `index` as a key (nil fails with
    /// `Engine::ArgumentNullError`).
    static ScriptKey Read(lua_State* L, int index);
    /// Pushes the key as a script value (a destroyed object as nil).
    void Push(lua_State* L) const;

private:
    struct RefKey {
        Script::ScriptRef ref;
        const void* identity;
    };
    ScriptKey() = default;
    std::variant<bool, std::int64_t, double, std::string, Engine::Ref<Engine::Object>, RefKey> _v;
};

/// A map collection held by scripts: an engine object that owns one map `M`.
template <class M>
class MapObject : public Engine::Object {
public:
    /// An empty map; `name` is the object's name.
    explicit MapObject(std::string name) : Engine::Object(std::move(name)) {}
    /// The map itself.
    M map;
    /// The kind of values it holds (see map_views.h); `Object` for maps the host makes.
    ValueType valueType = ValueType::Object;
    /// The name and the size: "StringMap (3 entries)".
    std::string ToString() const override {
        int n = map.Size();
        return name() + " (" + std::to_string(n) + (n == 1 ? " entry)" : " entries)");
    }
};

/// `Corvane.Collections.StringMap`: text keys.
using ScriptStringMap = MapObject<StringMap<ScriptValue>>;
/// `Corvane.Collections.IngeterMap`: 32-bit integer keys.
using ScriptIngeterMap = MapObject<IngeterMap<ScriptValue>>;
/// `Corvane.Collections.Map`: keys of any script value but nil.
using ScriptMap = MapObject<Map<ScriptKey, ScriptValue>>;

namespace detail {

/// A walk for a script's generic `for`: each step gives two values, or none at the end.
struct ScriptIterator {
    std::string name;
    std::function<std::optional<std::pair<Script::Value, Script::Value>>()> next;
};

/// Keys of a map as script values and back, for the views of map_views.h.
template <class K>
struct KeyTraits;
template <>
struct KeyTraits<std::string> {
    static std::string KeyOf(const Script::Value& v) {
        if (v.IsNil()) throw Engine::ArgumentNullError("key");
        if (v.kind() != Script::Value::Kind::Text)
            throw Engine::ArgumentError("a text key expected, got " + v.ToString());
        return v.AsText();
    }
    static Script::Value ValueOf(const std::string& key) { return Script::Value(key); }
};
template <>
struct KeyTraits<std::int32_t> {
    static std::int32_t KeyOf(const Script::Value& v) {
        if (v.IsNil()) throw Engine::ArgumentNullError("key");
        try {
            return static_cast<std::int32_t>(ValueOfType(ValueType::Int, v).AsInteger());
        } catch (const Engine::ArgumentError&) {
            throw Engine::ArgumentError("a 32-bit integer key expected, got " + v.ToString());
        }
    }
    static Script::Value ValueOf(std::int32_t key) { return Script::Value(key); }
};
template <>
struct KeyTraits<ScriptKey> {
    static ScriptKey KeyOf(const Script::Value& v) {
        using Kind = Script::Value::Kind;
        switch (v.kind()) {
            case Kind::Bool:
                return ScriptKey(v.AsBool());
            case Kind::Integer:
                return ScriptKey(v.AsInteger());
            case Kind::Number:
                return ScriptKey(v.AsNumber());
            case Kind::Text:
                return ScriptKey(v.AsText());
            case Kind::Object:
                return ScriptKey(v.AsObject());
            case Kind::Ref:
                return ScriptKey(v.AsRef());
            case Kind::Nil:
                throw Engine::ArgumentNullError("key");
            default:
                throw Engine::ArgumentError("a host array or table is no map key");
        }
    }
    static Script::Value ValueOf(const ScriptKey& key) {
        switch (key.kind()) {
            case ScriptKey::Kind::Bool:
                return Script::Value(key.AsBool());
            case ScriptKey::Kind::Integer:
                return Script::Value(key.AsInteger());
            case ScriptKey::Kind::Number:
                return Script::Value(key.AsNumber());
            case ScriptKey::Kind::Text:
                return Script::Value(key.AsText());
            case ScriptKey::Kind::Object:
                return Script::Value(key.AsObject());
            case ScriptKey::Kind::Ref:
                return Script::Value(key.AsRef());
        }
        return {};
    }
};

/// A walk over a script map by a script: the map (kept alive) and its enumerator.
template <class M>
struct MapWalk {
    std::shared_ptr<MapObject<M>> owner;
    typename M::Enumerator pairs;
};

}  // namespace detail

}  // namespace Corvane::Collections

/// Hashes a map key (`ScriptKey::Hash`).
template <>
struct std::hash<Corvane::Collections::ScriptKey> {
    /// The key's hash.
    std::size_t operator()(const Corvane::Collections::ScriptKey& key) const noexcept {
        return key.Hash();
    }
};

namespace Script {

/// Map keys as script values.
template <>
struct Converter<Corvane::Collections::ScriptKey> {
    /// Reads a key (nil fails with `Engine::ArgumentNullError`).
    static Corvane::Collections::ScriptKey Get(lua_State* L, int i) {
        return Corvane::Collections::ScriptKey::Read(L, i);
    }
    /// Pushes a key.
    static void Push(lua_State* L, const Corvane::Collections::ScriptKey& key) { key.Push(L); }
};

/// Map values: tables, functions and other script values are kept by reference.
template <>
struct Converter<Corvane::Collections::ScriptValue> {
    /// Reads a value.
    static Corvane::Collections::ScriptValue Get(lua_State* L, int i) {
        using Corvane::Collections::ScriptValue;
        switch (lua_type(L, i)) {
            case LUA_TNONE:
            case LUA_TNIL:
                return ScriptValue();
            case LUA_TBOOLEAN:
                return ScriptValue(lua_toboolean(L, i) != 0);
            case LUA_TNUMBER:
                if (lua_isinteger(L, i))
                    return ScriptValue(static_cast<std::int64_t>(lua_tointeger(L, i)));
                return ScriptValue(static_cast<double>(lua_tonumber(L, i)));
            case LUA_TSTRING: {
                std::size_t n = 0;
                const char* s = lua_tolstring(L, i, &n);
                return ScriptValue(std::string(s, n));
            }
            case LUA_TUSERDATA:
                if (detail::ObjectBox* box = detail::ToBox(L, i)) return ScriptValue(box->ref);
                [[fallthrough]];
            default:
                return ScriptValue(Converter<ScriptRef>::Get(L, i));
        }
    }
    /// Pushes a value (as `Script::Value`).
    static void Push(lua_State* L, const Corvane::Collections::ScriptValue& value) {
        detail::PushValue(L, value);
    }
};

/// The iterator function of a `pairs` loop over a map: each call gives the next key and value,
/// then nil. A change of the map since the walk began fails the next call.
template <class M>
struct Converter<Corvane::Collections::detail::MapWalk<M>> {
    /// Pushes the iterator function.
    static void Push(lua_State* L, const Corvane::Collections::detail::MapWalk<M>& walk) {
        using Walk = Corvane::Collections::detail::MapWalk<M>;
        using Key = std::remove_const_t<typename M::value_type::first_type>;
        detail::PushHostFunction(
            L, walk.owner->name() + " iterator",
            detail::Overload{
                0, 2, [walk = Walk(walk)](lua_State* L, int, Engine::Object*) mutable -> int {
                    if (walk.owner->IsDestroyed())
                        throw Engine::NullReferenceError("the map was destroyed during the walk");
                    if (!lua_checkstack(L, 4)) throw ScriptError("script stack overflow", "");
                    while (walk.pairs.MoveNext()) {
                        const auto& pair = walk.pairs.Current();
                        if constexpr (std::is_same_v<Key, Corvane::Collections::ScriptKey>) {
                            if (pair.first.IsDestroyedObject()) continue;
                        }
                        Converter<Key>::Push(L, pair.first);
                        Converter<Corvane::Collections::ScriptValue>::Push(L, pair.second);
                        return 2;
                    }
                    lua_pushnil(L);
                    return 1;
                }});
    }
};

/// The iterator function of a `pairs` loop over a map view or a map's dictionary.
template <>
struct Converter<Corvane::Collections::detail::ScriptIterator> {
    /// Pushes the iterator function.
    static void Push(lua_State* L, const Corvane::Collections::detail::ScriptIterator& walk) {
        detail::PushHostFunction(
            L, walk.name,
            detail::Overload{0, 2, [next = walk.next](lua_State* L, int, Engine::Object*) -> int {
                                 if (!lua_checkstack(L, 4))
                                     throw ScriptError("script stack overflow", "");
                                 auto pair = next();
                                 if (!pair) {
                                     lua_pushnil(L);
                                     return 1;
                                 }
                                 detail::PushValue(L, pair->first);
                                 detail::PushValue(L, pair->second);
                                 return 2;
                             }});
    }
};

/// Map keys and values are named "object" in messages.
template <>
struct TypeName<Corvane::Collections::ScriptKey> {
    /// "object".
    static std::string Get() { return "object"; }
};
/// See `TypeName<ScriptKey>`.
template <>
struct TypeName<Corvane::Collections::ScriptValue> {
    /// "object".
    static std::string Get() { return "object"; }
};

}  // namespace Script

namespace Corvane::Collections {

inline ScriptKey ScriptKey::Read(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            throw Engine::ArgumentNullError("key");
        case LUA_TBOOLEAN:
            return ScriptKey(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            if (lua_isinteger(L, index))
                return ScriptKey(static_cast<std::int64_t>(lua_tointeger(L, index)));
            return ScriptKey(static_cast<double>(lua_tonumber(L, index)));
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, index, &n);
            return ScriptKey(std::string(s, n));
        }
        case LUA_TUSERDATA:
            if (Script::detail::ObjectBox* box = Script::detail::ToBox(L, index)) {
                ScriptKey key;
                key._v.emplace<4>(box->ref);
                return key;
            }
            [[fallthrough]];
        default: {
            ScriptKey key;
            const void* identity = lua_topointer(L, index);
            key._v.emplace<5>(
                RefKey{Script::Converter<Script::ScriptRef>::Get(L, index), identity});
            return key;
        }
    }
}

inline void ScriptKey::Push(lua_State* L) const {
    switch (kind()) {
        case Kind::Bool:
            lua_pushboolean(L, AsBool());
            break;
        case Kind::Integer:
            lua_pushinteger(L, AsInteger());
            break;
        case Kind::Number:
            lua_pushnumber(L, AsNumber());
            break;
        case Kind::Text:
            lua_pushlstring(L, AsText().data(), AsText().size());
            break;
        case Kind::Object:
            Script::detail::PushObject(L, AsObject());
            break;
        case Kind::Ref:
            Script::Converter<Script::ScriptRef>::Push(L, AsRef());
            break;
    }
}

inline ScriptKey::ScriptKey(const Script::ScriptRef& ref) {
    const auto& cell = Script::detail::Access::Cell(ref);
    if (!cell) throw Engine::ArgumentNullError("key");
    lua_State* L = Script::detail::CurrentThread(Script::detail::CellState(cell.get()));
    if (!lua_checkstack(L, 2)) throw Script::ScriptError("script stack overflow", "");
    Script::detail::PushRef(L, cell.get());
    try {
        *this = Read(L, -1);
    } catch (...) {
        lua_pop(L, 1);
        throw;
    }
    lua_pop(L, 1);
}

namespace detail {

/// A walk over a view: position (from 1) and element.
inline ScriptIterator WalkOf(const MapCollection& view) {
    return ScriptIterator{view.name() + " iterator",
                          [next = view.Walk(), position = std::int64_t{0}]() mutable
                          -> std::optional<std::pair<Script::Value, Script::Value>> {
                              auto item = next();
                              if (!item) return std::nullopt;
                              return std::pair{Script::Value(++position), std::move(*item)};
                          }};
}

/// Binds one view class of map_views.h.
template <class View>
void BindCollection(Script::Domain& domain, std::string_view path) {
    Script::Bind<View>(domain, path)
        .Property("Count", [](const View& v) { return v.Count(); })
        .Method("Contains", [](const View& v, const ScriptValue& item) { return v.Contains(item); })
        .Method("ToArray", [](const View& v) { return v.ToArray(); })
        .Method("Pairs", [](const View& v) { return WalkOf(v); });
    Script::UseMethodAsMetamethod(domain, typeid(View), "__pairs", "Pairs");
}

/// Binds the view classes of map_views.h, shared by every map class.
inline void BindMapViews(Script::Domain& domain) {
    using Script::Value;
    BindCollection<KeyCollection>(domain, "Corvane.Collections.KeyCollection");
    BindCollection<ValueCollection>(domain, "Corvane.Collections.ValueCollection");

    Script::Bind<MapEnumerator>(domain, "Corvane.Collections.Enumerator")
        .Method("MoveNext", &MapEnumerator::MoveNext)
        .Property("Current", [](const MapEnumerator& e) { return e.Current(); });

    using Dict = MapDictionary;
    Script::Bind<Dict>(domain, "Corvane.Collections.Dictionary")
        .Property("Count", [](const Dict& d) { return d.Count(); })
        .Method("ContainsKey", [](const Dict& d, const ScriptValue& k) { return d.ContainsKey(k); })
        .Method("ContainsValue",
                [](const Dict& d, const ScriptValue& v) { return d.ContainsValue(v); })
        .Method("Get", [](const Dict& d, const ScriptValue& k) { return ScriptValue(d.Get(k)); })
        .Method("TryGetValue",
                [](const Dict& d, const ScriptValue& k) { return ScriptValue(d.TryGetValue(k)); })
        .Method("Set", [](Dict& d, const ScriptValue& k, ScriptValue v) { d.Set(k, std::move(v)); })
        .Method("Add", [](Dict& d, const ScriptValue& k, ScriptValue v) { d.Add(k, std::move(v)); })
        .Method("Remove", [](Dict& d, const ScriptValue& k) { return d.Remove(k); })
        .Method("Clear", [](Dict& d) { d.Clear(); })
        .Property("Keys", [](const Dict& d) { return Engine::Ref<KeyCollection>(d.Keys()); })
        .Property("Values", [](const Dict& d) { return Engine::Ref<ValueCollection>(d.Values()); })
        .Method("GetEnumerator",
                [](const Dict& d) { return Engine::Ref<MapEnumerator>(d.GetEnumerator()); })
        .Method("Pairs", [](const Dict& d) {
            auto pairs = d.GetEnumerator();
            return ScriptIterator{
                "Dictionary iterator",
                [pairs]() -> std::optional<std::pair<Script::Value, Script::Value>> {
                    while (pairs->MoveNext()) {
                        Value pair = pairs->Current();
                        const Value& key = pair.AsTable()[0].second;
                        // a destroyed object key reads as nil, which would end the loop
                        if (key.kind() == Value::Kind::Object && !key.AsObject()) continue;
                        return std::pair{key, pair.AsTable()[1].second};
                    }
                    return std::nullopt;
                }};
        });
    Script::UseMethodAsMetamethod(domain, typeid(Dict), "__pairs", "Pairs");
}

/// Binds one map class `MapObject<M>` at `path`; its objects are named `objectName`.
template <class M>
void BindMapClass(Script::Domain& domain, std::string_view path, std::string objectName) {
    using Object = MapObject<M>;
    using Key = std::remove_const_t<typename M::value_type::first_type>;
    using Views = ViewsOf<Object, KeyTraits<Key>>;
    auto self = [](const Object& m) {
        return std::static_pointer_cast<Object>(const_cast<Object&>(m).shared_from_this());
    };
    Script::Bind<Object>(domain, path)
        .Static("new",
                [objectName](std::optional<std::string> valueType) {
                    auto m = std::make_shared<Object>(objectName);
                    if (valueType) m->valueType = ValueTypeNamed(*valueType);
                    return Engine::Ref<Object>(m);
                })
        .Property("valueType", [](const Object& m) { return std::string(NameOf(m.valueType)); })
        .Method("Put",
                [](Object& m, Key key, ScriptValue value) {
                    m.map.Put(std::move(key), ValueOfType(m.valueType, std::move(value)));
                })
        .Method("Get",
                [](const Object& m, const Key& key) {
                    if (const ScriptValue* value = m.map.Data().Find(key)) return *value;
                    return ScriptValue(DefaultOf(m.valueType));
                })
        .Method("ContainsKey",
                [](const Object& m, const Key& key) { return m.map.ContainsKey(key); })
        .Method(
            "ContainsValue",
            [](const Object& m, const ScriptValue& value) { return m.map.ContainsValue(value); })
        .Method("Remove", [](Object& m, const Key& key) { m.map.Remove(key); })
        .Method("Size", [](const Object& m) { return m.map.Size(); })
        .Method("IsEmpty", [](const Object& m) { return m.map.IsEmpty(); })
        .Method("Clear", [](Object& m) { m.map.Clear(); })
        .Method("CopyKeys", [](const Object& m) { return m.map.CopyKeys(); })
        .Method("CopyValues", [](const Object& m) { return m.map.CopyValues(); })
        .Method("PutAll",
                [](Object& m, Engine::Ref<Object> other) {
                    // Values of another kind are checked (and converted) before anything is put.
                    if (other && other.get() != &m && other->valueType != m.valueType &&
                        m.valueType != ValueType::Object) {
                        M converted;
                        for (const auto& [key, value] : other->map)
                            converted.Put(key, ValueOfType(m.valueType, value));
                        m.map.PutAll(&converted);
                        return;
                    }
                    m.map.PutAll(other ? &other->map : nullptr);
                })
        .Method("KeySet",
                [self](const Object& m) {
                    return Engine::Ref<KeyCollection>(
                        std::make_shared<typename Views::template Collection<true>>(self(m)));
                })
        .Method("Values",
                [self](const Object& m) {
                    return Engine::Ref<ValueCollection>(
                        std::make_shared<typename Views::template Collection<false>>(self(m)));
                })
        .Method("Data",
                [self](const Object& m) {
                    return Engine::Ref<MapDictionary>(
                        std::make_shared<typename Views::Dictionary>(self(m)));
                })
        .Method("GetEnumerator",
                [self](const Object& m) {
                    return Engine::Ref<MapEnumerator>(
                        std::make_shared<typename Views::Enumerator>(self(m)));
                })
        .Method("Pairs", [](Object& m) {
            auto self = std::static_pointer_cast<Object>(m.shared_from_this());
            return MapWalk<M>{self, self->map.GetEnumerator()};
        });
    Script::UseMethodAsMetamethod(domain, typeid(Object), "__pairs", "Pairs");
}

}  // namespace detail

/// Binds `Corvane.Collections.StringMap`, `Corvane.Collections.IngeterMap` and
/// `Corvane.Collections.Map` in `domain`. Call it once per domain.
inline void BindMaps(Script::Domain& domain) {
    detail::BindMapViews(domain);
    detail::BindMapClass<StringMap<ScriptValue>>(domain, "Corvane.Collections.StringMap",
                                                 "StringMap");
    detail::BindMapClass<IngeterMap<ScriptValue>>(domain, "Corvane.Collections.IngeterMap",
                                                  "IngeterMap");
    detail::BindMapClass<Map<ScriptKey, ScriptValue>>(domain, "Corvane.Collections.Map", "Map");
}

}  // namespace Corvane::Collections
