#pragma once
// Host-side values that cross into and out of scripts without a static type: `Script::Value`
// (nil, booleans, numbers, texts, engine objects, arrays and string-keyed tables) and
// `Script::ScriptRef` (a reference to any script value, such as a script object or function).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/engine/object.h"

namespace Script {

namespace detail {
struct RefCell;
struct Access;
}  // namespace detail

/// A reference that keeps one script value (a table, a function, a script object...) alive in
/// its domain, so the host can hold it and hand it back later. Pushing it gives the scripts the
/// very same value. It does not keep the domain alive; after the domain is released the
/// reference is stale (`IsAlive()` is false and pushing it is a `DomainReleasedError`).
class ScriptRef {
public:
    /// An empty reference (pushes as nil).
    ScriptRef() = default;

    /// Whether the reference holds a value (of a domain that may since have been released).
    bool IsEmpty() const { return !_cell; }
    /// Holds a value and its domain is still open.
    bool IsAlive() const;
    /// The Lua type name of the referenced value ("table", "function", ...), or "nil".
    std::string TypeName() const;
    /// Same value of the same domain (Lua raw equality).
    bool operator==(const ScriptRef& other) const;

private:
    friend struct detail::Access;
    explicit ScriptRef(std::shared_ptr<detail::RefCell> cell) : _cell(std::move(cell)) {}
    std::shared_ptr<detail::RefCell> _cell;
};

/// A dynamically typed value. Scripts see: nil, boolean, integer, number (float), string,
/// engine object (userdata that reads as nil once destroyed), array (table with keys 1..n),
/// table (string keys), and any other script value through a `ScriptRef`.
class Value {
public:
    /// Elements 1..n as scripts index them.
    using Array = std::vector<Value>;
    /// String-keyed entries, in the host's order (scripts see an ordinary table).
    using Table = std::vector<std::pair<std::string, Value>>;
    /// What the value holds (in the order of the alternatives).
    enum class Kind { Nil, Bool, Integer, Number, Text, Object, Array, Table, Ref };

    /// Nil.
    Value() = default;
    /// Nil.
    Value(std::nullptr_t) {}
    /// A boolean.
    Value(bool b) : _v(b) {}
    /// An integer (any integral type; scripts see a Lua integer).
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Value(I i)
        : _v(static_cast<std::int64_t>(i)) {}
    /// A float.
    Value(double d) : _v(d) {}
    /// A float.
    Value(float f) : _v(static_cast<double>(f)) {}
    /// A text (Lua string; any bytes).
    Value(std::string s) : _v(std::move(s)) {}
    /// A text.
    Value(const char* s) : _v(std::string(s)) {}
    /// An engine object; an empty or destroyed reference reaches scripts as nil.
    template <class T>
    Value(const Engine::Ref<T>& object) : _v(Engine::Ref<Engine::Object>(object)) {}
    /// An array.
    Value(Array array) : _v(std::move(array)) {}
    /// A referenced script value.
    Value(ScriptRef ref) : _v(std::move(ref)) {}
    /// A string-keyed table.
    static Value MakeTable(Table entries) {
        Value v;
        v._v = std::move(entries);
        return v;
    }

    /// What the value holds.
    Kind kind() const { return static_cast<Kind>(_v.index()); }
    /// Whether the value is nil.
    bool IsNil() const { return kind() == Kind::Nil; }

    // The accessors fail with `Engine::InvalidOperationError` for a value of another kind.

    /// The boolean.
    bool AsBool() const;
    /// The integer.
    std::int64_t AsInteger() const;
    /// The float, or the integer as a float.
    double AsNumber() const;
    /// The text.
    const std::string& AsText() const;
    /// The engine object (it may have been destroyed since it was read).
    const Engine::Ref<Engine::Object>& AsObject() const;
    /// The array's elements.
    const Array& AsArray() const;
    /// The table's entries.
    const Table& AsTable() const;
    /// The script reference.
    const ScriptRef& AsRef() const;
    /// The entry under `key` of a table value, or nil.
    const Value& operator[](const std::string& key) const;

    /// Short text form for logs and tests ("nil", "true", "3", "'text'", "[1, 2]", ...).
    std::string ToString() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string,
                 Engine::Ref<Engine::Object>, Array, Table, ScriptRef>
        _v;
};

}  // namespace Script
