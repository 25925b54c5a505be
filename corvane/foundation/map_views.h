#pragma once
// What scripts see of a map beyond its own vocabulary: the value type a map declares, the live
// views `KeySet()` and `Values()`, the wrapped dictionary `Data()` and the enumerator
// `GetEnumerator()` (map_bindings.h binds them).
//
// Value types: `StringMap.new("int")` makes a map whose values are 32-bit integers; a miss reads
// as the type's default (0, 0.0, false or "") instead of nil, and `Put` takes only values of the
// type (a float with an integer value counts as an integer). Names: "object" (the default: any
// value, a miss reads nil), "bool", "int", "long", "float", "double", "string".
//
// Views and enumerators are engine objects that keep their map alive and read it live: a view
// taken before `Clear()` is empty afterwards. Walking one while the map changes fails on the next
// step with the map's "Collection was modified" error, like walking the map itself.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/errors.h"
#include "platform/engine/object.h"
#include "platform/script/value.h"

namespace Corvane::Collections {

/// The kind of values a script map holds (see the top of this header).
enum class ValueType { Object, Bool, Int, Long, Float, Double, String };

/// The value type called `name`; `Engine::ArgumentError` for an unknown name.
inline ValueType ValueTypeNamed(const std::string& name) {
    static const std::pair<const char*, ValueType> names[] = {
        {"object", ValueType::Object}, {"bool", ValueType::Bool},   {"int", ValueType::Int},
        {"long", ValueType::Long},     {"float", ValueType::Float}, {"double", ValueType::Double},
        {"string", ValueType::String}};
    for (const auto& [text, type] : names)
        if (name == text) return type;
    throw Engine::ArgumentError("unknown map value type '" + name +
                                "' (object, bool, int, long, float, double or string)");
}

/// The name of `type` ("int").
inline const char* NameOf(ValueType type) {
    static const char* const names[] = {"object", "bool",   "int",   "long",
                                        "float",  "double", "string"};
    return names[static_cast<int>(type)];
}

/// What a miss reads as in a map of `type`.
inline Script::Value DefaultOf(ValueType type) {
    switch (type) {
        case ValueType::Object:
            return {};
        case ValueType::Bool:
            return Script::Value(false);
        case ValueType::Int:
        case ValueType::Long:
            return Script::Value(std::int64_t{0});
        case ValueType::Float:
        case ValueType::Double:
            return Script::Value(0.0);
        case ValueType::String:
            return Script::Value(std::string());
    }
    return {};
}

/// `value` as a value of `type` (an integral float becomes an integer, an integer a float);
/// `Engine::ArgumentError` when it is not one.
inline Script::Value ValueOfType(ValueType type, Script::Value value) {
    using Kind = Script::Value::Kind;
    auto refuse = [&]() -> Script::Value {
        throw Engine::ArgumentError(std::string("a map of ") + NameOf(type) +
                                    " values cannot hold " + value.ToString());
    };
    switch (type) {
        case ValueType::Object:
            return value;
        case ValueType::Bool:
            return value.kind() == Kind::Bool ? value : refuse();
        case ValueType::Int:
        case ValueType::Long: {
            std::int64_t i = 0;
            if (value.kind() == Kind::Integer) {
                i = value.AsInteger();
            } else if (value.kind() == Kind::Number &&
                       std::floor(value.AsNumber()) == value.AsNumber() &&
                       std::abs(value.AsNumber()) < 9.2e18) {
                i = static_cast<std::int64_t>(value.AsNumber());
            } else {
                return refuse();
            }
            if (type == ValueType::Int && (i < std::numeric_limits<std::int32_t>::min() ||
                                           i > std::numeric_limits<std::int32_t>::max()))
                return refuse();
            return Script::Value(i);
        }
        case ValueType::Float:
        case ValueType::Double: {
            double d = 0;
            if (value.kind() == Kind::Integer)
                d = static_cast<double>(value.AsInteger());
            else if (value.kind() == Kind::Number)
                d = value.AsNumber();
            else
                return refuse();
            if (type == ValueType::Float) d = static_cast<float>(d);
            return Script::Value(d);
        }
        case ValueType::String:
            return value.kind() == Kind::Text ? value : refuse();
    }
    return refuse();
}

/// A live view of a script map's keys (`KeySet()`) or values (`Values()`). `Count`, `Contains`,
/// `ToArray()` and a walk in enumeration order (`pairs(view)` gives position and element).
class MapCollection : public Engine::Object {
public:
    /// A stepper over the elements: the next one, or none at the end. Throws
    /// `Engine::InvalidOperationError` once the map changed.
    using Stepper = std::function<std::optional<Script::Value>()>;

    /// The number of elements now.
    virtual int Count() const = 0;
    /// Whether `item` is a key (or a value) of the map now.
    virtual bool Contains(const Script::Value& item) const = 0;
    /// A walk from the first element.
    virtual Stepper Walk() const = 0;
    /// A snapshot of the elements in enumeration order.
    std::vector<Script::Value> ToArray() const {
        std::vector<Script::Value> out;
        Stepper next = Walk();
        while (auto item = next())
            out.push_back(std::move(*item));
        return out;
    }

protected:
    using Engine::Object::Object;
};

/// The keys of a map (`map:KeySet()`).
class KeyCollection : public MapCollection {
protected:
    KeyCollection() : MapCollection("KeyCollection") {}
};

/// The values of a map (`map:Values()`).
class ValueCollection : public MapCollection {
protected:
    ValueCollection() : MapCollection("ValueCollection") {}
};

/// The enumerator of a map's pairs (`map:GetEnumerator()`): `MoveNext()` steps and tells
/// whether there is a pair; `Current` is a table `{Key =, Value =}`.
class MapEnumerator : public Engine::Object {
public:
    /// Steps to the next pair; false once every pair was visited.
    virtual bool MoveNext() = 0;
    /// The current pair; `Engine::InvalidOperationError` before the first step or after the last.
    virtual Script::Value Current() const = 0;

protected:
    MapEnumerator() : Engine::Object("Enumerator") {}
};

/// The dictionary a map wraps (`map:Data()`), with the dictionary's own vocabulary; changes
/// through it are changes of the map. It takes any value, whatever the map's value type.
class MapDictionary : public Engine::Object {
public:
    /// The number of entries.
    virtual int Count() const = 0;
    /// Whether `key` has an entry.
    virtual bool ContainsKey(const Script::Value& key) const = 0;
    /// Whether some entry's value equals `value`.
    virtual bool ContainsValue(const Script::Value& value) const = 0;
    /// The value of `key`; `Engine::ArgumentError` when there is none.
    virtual Script::Value Get(const Script::Value& key) const = 0;
    /// The value of `key`, or nil when there is none.
    virtual Script::Value TryGetValue(const Script::Value& key) const = 0;
    /// Stores `value` under `key`.
    virtual void Set(const Script::Value& key, Script::Value value) = 0;
    /// Adds an entry; `Engine::ArgumentError` when `key` has one.
    virtual void Add(const Script::Value& key, Script::Value value) = 0;
    /// Removes the entry of `key`; false when there was none.
    virtual bool Remove(const Script::Value& key) = 0;
    /// Removes every entry.
    virtual void Clear() = 0;
    /// Live view of the keys.
    virtual std::shared_ptr<KeyCollection> Keys() const = 0;
    /// Live view of the values.
    virtual std::shared_ptr<ValueCollection> Values() const = 0;
    /// An enumerator of the pairs.
    virtual std::shared_ptr<MapEnumerator> GetEnumerator() const = 0;

protected:
    MapDictionary() : Engine::Object("Dictionary") {}
};

namespace detail {

/// The map behind a view; `Engine::NullReferenceError` once it was destroyed.
template <class Owner>
const Owner& LiveMap(const std::shared_ptr<Owner>& owner) {
    if (owner->IsDestroyed()) throw Engine::NullReferenceError("the map was destroyed");
    return *owner;
}

/// The views of the script map `Owner` (a `MapObject<M>`). `KeyOf` and `ValueOf` turn a script
/// value into a key of the map and a key into a script value.
template <class Owner, class Traits>
struct ViewsOf {
    using Ptr = std::shared_ptr<Owner>;

    template <bool Keys>
    class Collection final : public std::conditional_t<Keys, KeyCollection, ValueCollection> {
    public:
        explicit Collection(Ptr owner) : _owner(std::move(owner)) {}
        int Count() const override { return LiveMap(_owner).map.Size(); }
        bool Contains(const Script::Value& item) const override {
            const auto& map = LiveMap(_owner).map;
            if constexpr (Keys)
                return map.ContainsKey(Traits::KeyOf(item));
            else
                return map.ContainsValue(item);
        }
        MapCollection::Stepper Walk() const override {
            auto pairs = LiveMap(_owner).map.GetEnumerator();
            return [owner = _owner, pairs]() mutable -> std::optional<Script::Value> {
                LiveMap(owner);
                if (!pairs.MoveNext()) return std::nullopt;
                if constexpr (Keys)
                    return Traits::ValueOf(pairs.Current().first);
                else
                    return Script::Value(pairs.Current().second);
            };
        }

    private:
        Ptr _owner;
    };

    class Enumerator final : public MapEnumerator {
    public:
        explicit Enumerator(Ptr owner)
            : _owner(std::move(owner)), _pairs(LiveMap(_owner).map.GetEnumerator()) {}
        bool MoveNext() override {
            LiveMap(_owner);
            return _pairs.MoveNext();
        }
        Script::Value Current() const override {
            const auto& pair = _pairs.Current();
            return Script::Value::MakeTable(
                {{"Key", Traits::ValueOf(pair.first)}, {"Value", Script::Value(pair.second)}});
        }

    private:
        Ptr _owner;
        decltype(std::declval<Owner&>().map.GetEnumerator()) _pairs;
    };

    class Dictionary final : public MapDictionary {
    public:
        explicit Dictionary(Ptr owner) : _owner(std::move(owner)) {}
        int Count() const override { return Data().Count(); }
        bool ContainsKey(const Script::Value& key) const override {
            return Data().ContainsKey(Traits::KeyOf(key));
        }
        bool ContainsValue(const Script::Value& value) const override {
            return Data().ContainsValue(value);
        }
        Script::Value Get(const Script::Value& key) const override {
            if (const auto* value = Data().Find(Traits::KeyOf(key))) return *value;
            throw Engine::ArgumentError("The given key '" + key.ToString() +
                                        "' was not present in the dictionary.");
        }
        Script::Value TryGetValue(const Script::Value& key) const override {
            const auto* value = Data().Find(Traits::KeyOf(key));
            return value ? Script::Value(*value) : Script::Value();
        }
        void Set(const Script::Value& key, Script::Value value) override {
            Data().Set(Traits::KeyOf(key), std::move(value));
        }
        void Add(const Script::Value& key, Script::Value value) override {
            Data().Add(Traits::KeyOf(key), std::move(value));
        }
        bool Remove(const Script::Value& key) override { return Data().Remove(Traits::KeyOf(key)); }
        void Clear() override { Data().Clear(); }
        std::shared_ptr<KeyCollection> Keys() const override {
            return std::make_shared<Collection<true>>(_owner);
        }
        std::shared_ptr<ValueCollection> Values() const override {
            return std::make_shared<Collection<false>>(_owner);
        }
        std::shared_ptr<MapEnumerator> GetEnumerator() const override {
            return std::make_shared<Enumerator>(_owner);
        }

    private:
        auto& Data() const { return const_cast<Owner&>(LiveMap(_owner)).map.Data(); }
        Ptr _owner;
    };
};

}  // namespace detail

}  // namespace Corvane::Collections
