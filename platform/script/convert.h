#pragma once
// Conversions between Lua values and host types, used by the bindings (bind.h) and by typed
// callbacks made from script functions (delegates.h).
//
// `Script::Converter<T>` has `static T Get(lua_State*, int index)`, which throws
// `Script::ConversionError` for a value of the wrong kind, and `static void Push(lua_State*,
// const T&)`. Provided: bool; every integer type (range-checked; floats with an exact integer
// value are accepted); float and double; enumerations (by name, see `Enumeration` below);
// std::string and std::string_view (strings only, no number coercion); const char* (push only);
// std::optional<T> (nil or absent reads as empty); std::vector<T> (Lua arrays, 1-based);
// std::vector<std::uint8_t> (Lua strings: bytes travel as strings); Engine::Ref<T> and T* for
// engine objects (userdata; nil for empty or destroyed objects when pushed; an is-a check
// through dynamic_cast when read; a destroyed object reads as nullptr through T*);
// Script::Value; Script::ScriptRef; std::function callbacks and named callback types (through
// the domain's delegate registry, delegates.h). Host code may add specialisations for its own
// value types (vectors, colours) following the same pattern; they may only use Lua API calls
// that cannot raise Lua errors (raw access, pushes).
//
// `Script::TypeName<T>::Get()` names host types in messages ("int", "string", "Action<string,
// int>", "Func<int, int, int>").

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/script/detail/interop.h"
#include "platform/script/errors.h"
#include "platform/script/value.h"

namespace Script {

/// Reads (`Get`) and pushes (`Push`) values of host type T; specialised per type below.
template <class T>
struct Converter;

/// Marks a named host callback type (for example a UI toolkit's event callback class) as a
/// target of delegate converters. Specialise with `static constexpr const char* name`.
template <class T>
struct NamedCallback;

// Names a host callback type for the delegate registry.
#define CORVANE_NAMED_CALLBACK(type, text)          \
    template <>                                     \
    struct NamedCallback<type> {                    \
        static constexpr const char* name = (text); \
    };

/// One named value of a host enumeration.
template <class E>
struct EnumValue {
    const char* name;
    E value;
};

/// The script face of a host enumeration E: its class name and its named values. Every
/// enumeration that crosses the binding has one (the enumeration converter refuses to compile
/// without it), so that all of them travel the same way: scripts receive a value as its name
/// ("World") and may pass either the name or the value's number; a name or number that is not
/// one of the values is a conversion error (an argument error of the call). Binding the
/// enumeration (`Script::Bind<E>(domain, name)`) makes the names its class table's statics.
/// Specialise at namespace scope with the macro below, or by hand:
///
///   CORVANE_SCRIPT_ENUMERATION(Engine::Space, "Engine.Space",
///                              {"World", Engine::Space::World}, {"Self", Engine::Space::Self})
///
/// A specialisation by hand gives `static constexpr const char* name` and
/// `static std::span<const EnumValue<E>> Values()`; the first entry for a value is its name.
template <class E>
struct Enumeration;

#define CORVANE_SCRIPT_ENUMERATION(Type, ScriptName, ...)                        \
    template <>                                                                  \
    struct Script::Enumeration<Type> {                                           \
        static constexpr const char* name = ScriptName;                          \
        static std::span<const ::Script::EnumValue<Type>> Values() {             \
            static constexpr ::Script::EnumValue<Type> values[] = {__VA_ARGS__}; \
            return values;                                                       \
        }                                                                        \
    };

namespace detail {

/// Demangled C++ type name with "::" written as ".".
std::string Demangle(const std::type_info& type);
/// The same for a mangled name (`std::type_index::name()`).
std::string Demangle(const char* mangled);
/// "<expected> expected, got <what the value is>".
ConversionError Expected(lua_State* L, int index, const std::string& expected);
/// "a destroyed <class of the object>".
DestroyedObjectError Destroyed(const ObjectBox& box);
/// Pushes a host function as a Lua function.
void PushHostFunction(lua_State* L, std::string name, Overload overload);

template <class T>
using Stored = std::remove_cvref_t<T>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept IsNamedCallback = requires {
    NamedCallback<T>::name;
};

template <class T>
concept EngineObject = std::is_base_of_v<Engine::Object, std::remove_const_t<T>>;

/// Script name of a host class: its binding's name, else the demangled C++ name.
template <class T>
std::string ClassNameOf(lua_State* L) {
    std::string name = BoundClassName(L, typeid(T));
    return name.empty() ? Demangle(typeid(T)) : name;
}

template <class Fn>
struct LuaCallback;

template <class E>
concept HasEnumeration = requires {
    Enumeration<E>::name;
    Enumeration<E>::Values();
};

/// The name of `value` among the values of E; nullptr when it has none.
template <class E>
const char* EnumNameOf(E value) {
    for (const auto& v : Enumeration<E>::Values())
        if (v.value == value) return v.name;
    return nullptr;
}

/// The value of E named `name`, or of number `number`; throws `ConversionError` when E has no
/// such value.
template <class E>
E EnumNamed(std::string_view name) {
    for (const auto& v : Enumeration<E>::Values())
        if (name == v.name) return v.value;
    throw ConversionError("'" + std::string(name) + "' is not a name of " + Enumeration<E>::name);
}
template <class E>
E EnumNumbered(long long number) {
    for (const auto& v : Enumeration<E>::Values())
        if (static_cast<long long>(v.value) == number) return v.value;
    throw ConversionError(std::to_string(number) + " is not a value of " + Enumeration<E>::name);
}

}  // namespace detail

/// The value of the enumeration E that a script value names: its name or its number. Throws
/// `ConversionError` for anything else (for binding code that takes a `Script::Value` first).
template <class E>
requires std::is_enum_v<E> && detail::HasEnumeration<E> E EnumOf(const Value& value) {
    if (value.kind() == Value::Kind::Text) return detail::EnumNamed<E>(value.AsText());
    if (value.kind() == Value::Kind::Integer) return detail::EnumNumbered<E>(value.AsInteger());
    throw ConversionError(std::string(Enumeration<E>::name) + " expected, got " + value.ToString());
}

// ---- type names --------------------------------------------------------------------------------

/// The name of host type T in messages; specialise for types of your own.
template <class T>
struct TypeName {
    static std::string Get() {
        if constexpr (detail::IsNamedCallback<T>)
            return NamedCallback<T>::name;
        else if constexpr (std::is_enum_v<T> && detail::HasEnumeration<T>)
            return Enumeration<T>::name;
        else
            return detail::Demangle(typeid(T));
    }
};
#define CORVANE_SCRIPT_TYPE_NAME(type, text)      \
    template <>                                   \
    struct TypeName<type> {                       \
        static std::string Get() { return text; } \
    };
CORVANE_SCRIPT_TYPE_NAME(bool, "bool")
CORVANE_SCRIPT_TYPE_NAME(std::int8_t, "sbyte")
CORVANE_SCRIPT_TYPE_NAME(std::uint8_t, "byte")
CORVANE_SCRIPT_TYPE_NAME(std::int16_t, "short")
CORVANE_SCRIPT_TYPE_NAME(std::uint16_t, "ushort")
CORVANE_SCRIPT_TYPE_NAME(std::int32_t, "int")
CORVANE_SCRIPT_TYPE_NAME(std::uint32_t, "uint")
CORVANE_SCRIPT_TYPE_NAME(std::int64_t, "long")
CORVANE_SCRIPT_TYPE_NAME(std::uint64_t, "ulong")
CORVANE_SCRIPT_TYPE_NAME(float, "float")
CORVANE_SCRIPT_TYPE_NAME(double, "double")
CORVANE_SCRIPT_TYPE_NAME(std::string, "string")
CORVANE_SCRIPT_TYPE_NAME(std::string_view, "string")
CORVANE_SCRIPT_TYPE_NAME(Value, "object")
CORVANE_SCRIPT_TYPE_NAME(ScriptRef, "object")
CORVANE_SCRIPT_TYPE_NAME(std::vector<std::uint8_t>, "byte[]")
#undef CORVANE_SCRIPT_TYPE_NAME

template <class T>
struct TypeName<std::vector<T>> {
    static std::string Get() { return TypeName<T>::Get() + "[]"; }
};
template <class T>
struct TypeName<std::optional<T>> {
    static std::string Get() { return TypeName<T>::Get() + "?"; }
};
template <class T>
struct TypeName<Engine::Ref<T>> {
    static std::string Get() { return detail::Demangle(typeid(T)); }
};
template <class T>
struct TypeName<T*> {
    static std::string Get() { return detail::Demangle(typeid(T)); }
};
template <class R, class... A>
struct TypeName<std::function<R(A...)>> {
    static std::string Get() {
        std::string list;
        auto add = [&list](const std::string& name) {
            if (!list.empty()) list += ", ";
            list += name;
        };
        (add(TypeName<detail::Stored<A>>::Get()), ...);
        if constexpr (std::is_void_v<R>) {
            return list.empty() ? "Action" : "Action<" + list + ">";
        } else {
            add(TypeName<detail::Stored<R>>::Get());
            return "Func<" + list + ">";
        }
    }
};

// ---- converters --------------------------------------------------------------------------------

template <>
struct Converter<bool> {
    static bool Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TBOOLEAN) throw detail::Expected(L, i, "boolean");
        return lua_toboolean(L, i) != 0;
    }
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Converter<T> {
    static T Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TNUMBER) throw detail::Expected(L, i, "integer");
        int exact = 0;
        lua_Integer v = lua_tointegerx(L, i, &exact);
        if (!exact) throw ConversionError("number has no integer representation");
        bool fits;
        if constexpr (std::is_signed_v<T>) {
            fits = v >= static_cast<lua_Integer>(std::numeric_limits<T>::min()) &&
                   v <= static_cast<lua_Integer>(std::numeric_limits<T>::max());
        } else if constexpr (sizeof(T) >= sizeof(lua_Integer)) {
            fits = v >= 0;
        } else {
            fits = v >= 0 && v <= static_cast<lua_Integer>(std::numeric_limits<T>::max());
        }
        if (!fits) throw ConversionError("integer out of range for " + TypeName<T>::Get());
        return static_cast<T>(v);
    }
    static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
};

template <class T>
requires std::is_floating_point_v<T>
struct Converter<T> {
    static T Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TNUMBER) throw detail::Expected(L, i, "number");
        return static_cast<T>(lua_tonumber(L, i));
    }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

/// Enumerations by name (or number), through `Enumeration<T>`.
template <class T>
requires std::is_enum_v<T>
struct Converter<T> {
    static_assert(detail::HasEnumeration<T>,
                  "an enumeration that crosses the binding needs Script::Enumeration<T>");
    static T Get(lua_State* L, int i) {
        if (lua_type(L, i) == LUA_TSTRING) {
            std::size_t n = 0;
            const char* s = lua_tolstring(L, i, &n);
            return detail::EnumNamed<T>(std::string_view(s, n));
        }
        if (lua_type(L, i) == LUA_TNUMBER) {
            int exact = 0;
            lua_Integer v = lua_tointegerx(L, i, &exact);
            if (!exact) throw ConversionError("number has no integer representation");
            return detail::EnumNumbered<T>(static_cast<long long>(v));
        }
        throw detail::Expected(L, i,
                               std::string(Enumeration<T>::name) + " (a name such as \"" +
                                   Enumeration<T>::Values().front().name + "\")");
    }
    static void Push(lua_State* L, T v) {
        if (const char* name = detail::EnumNameOf(v))
            lua_pushstring(L, name);
        else
            lua_pushinteger(L, static_cast<lua_Integer>(v));
    }
};

template <>
struct Converter<std::string> {
    static std::string Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TSTRING) throw detail::Expected(L, i, "string");
        std::size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string(s, n);
    }
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

/// Views into a Lua string stay valid while the call that received them runs.
template <>
struct Converter<std::string_view> {
    static std::string_view Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TSTRING) throw detail::Expected(L, i, "string");
        std::size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string_view(s, n);
    }
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Converter<const char*> {
    static void Push(lua_State* L, const char* v) {
        if (v)
            lua_pushstring(L, v);
        else
            lua_pushnil(L);
    }
};

template <class T>
struct Converter<std::optional<T>> {
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return Converter<T>::Get(L, i);
    }
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v)
            Converter<T>::Push(L, *v);
        else
            lua_pushnil(L);
    }
};

template <>
struct Converter<std::vector<std::uint8_t>> {
    static std::vector<std::uint8_t> Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TSTRING) throw detail::Expected(L, i, "string (bytes)");
        std::size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::vector<std::uint8_t>(s, s + n);
    }
    static void Push(lua_State* L, const std::vector<std::uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
};

template <class T>
struct Converter<std::vector<T>> {
    static std::vector<T> Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) throw detail::Expected(L, i, "array");
        int t = lua_absindex(L, i);
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, t));
        if (!lua_checkstack(L, 2)) throw ConversionError("script stack overflow");
        std::vector<T> out;
        out.reserve(static_cast<std::size_t>(n));
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, t, k);
            try {
                out.push_back(Converter<T>::Get(L, -1));
            } catch (const ConversionError& e) {
                lua_pop(L, 1);
                throw ConversionError(std::string(e.what()) + " at index " + std::to_string(k));
            }
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const std::vector<T>& v) {
        if (!lua_checkstack(L, 2)) throw ConversionError("script stack overflow");
        lua_createtable(L, static_cast<int>(v.size()), 0);
        lua_Integer k = 0;
        for (const auto& e : v) {
            Converter<T>::Push(L, e);
            lua_rawseti(L, -2, ++k);
        }
    }
};

template <class T>
requires detail::EngineObject<T>
struct Converter<Engine::Ref<T>> {
    static Engine::Ref<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        detail::ObjectBox* box = detail::ToBox(L, i);
        if (!box) throw detail::Expected(L, i, detail::ClassNameOf<T>(L));
        auto ref = Engine::RefCast<T>(box->ref);
        if (ref.IsNull()) throw detail::Expected(L, i, detail::ClassNameOf<T>(L));
        if (!ref) throw detail::Destroyed(*box);
        return ref;
    }
    static void Push(lua_State* L, const Engine::Ref<T>& v) {
        detail::PushObject(L, Engine::Ref<Engine::Object>(v));
    }
};

template <class T>
requires detail::EngineObject<T>
struct Converter<T*> {
    static T* Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return nullptr;
        detail::ObjectBox* box = detail::ToBox(L, i);
        T* p = box ? dynamic_cast<T*>(box->ref.get()) : nullptr;
        if (!p) throw detail::Expected(L, i, detail::ClassNameOf<std::remove_const_t<T>>(L));
        if (p->IsDestroyed()) throw detail::Destroyed(*box);
        return p;
    }
    static void Push(lua_State* L, T* v) {
        if (!Engine::Object::IsAlive(v)) {
            lua_pushnil(L);
            return;
        }
        auto* object = const_cast<std::remove_const_t<T>*>(v);
        detail::PushObject(L, Engine::Ref<Engine::Object>(object->shared_from_this()));
    }
};

template <>
struct Converter<Value> {
    static Value Get(lua_State* L, int i) { return detail::ToValue(L, i); }
    static void Push(lua_State* L, const Value& v) { detail::PushValue(L, v); }
};

template <>
struct Converter<ScriptRef> {
    static ScriptRef Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        lua_pushvalue(L, i);
        return detail::Access::MakeRef(detail::PopRef(detail::StateOf(L), L));
    }
    static void Push(lua_State* L, const ScriptRef& v) {
        detail::PushRef(L, detail::Access::Cell(v).get());
    }
};

namespace detail {

/// The host side of a script function: calls it under the watchdog.
template <class R, class... A>
struct LuaCallback<R(A...)> {
    static_assert(!std::is_same_v<Stored<R>, std::string_view>,
                  "a callback cannot return a view into script memory");
    ScriptRef function;

    R operator()(A... args) const {
        const auto& cell = Access::Cell(function);
        if (!cell) throw Engine::NullReferenceError("empty script callback");
        CallSite site = OpenCall(CellState(cell.get()), static_cast<int>(sizeof...(A)) + 2);
        struct Guard {
            const CallSite& site;
            ~Guard() { CloseCall(site); }
        } guard{site};
        PushRef(site.L, cell.get());
        (Converter<Stored<A>>::Push(site.L, args), ...);
        Call(site, static_cast<int>(sizeof...(A)), std::is_void_v<R> ? 0 : 1);
        if constexpr (!std::is_void_v<R>) {
            try {
                return Converter<Stored<R>>::Get(site.L, -1);
            } catch (const ConversionError& e) {
                throw ScriptError(
                    "script callback returned a value of the wrong kind: " + std::string(e.what()),
                    "");
            }
        }
    }
};

template <class T>
struct IsStdFunction : std::false_type {};
template <class R, class... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {
    using Signature = R(A...);
};

/// A typed callback for a script function, through the registry entry of `Callback`.
template <class Callback>
Callback Adapt(DomainState* st, const ScriptRef& function) {
    const DelegateEntry& entry = FindDelegate(st, typeid(Callback), TypeName<Callback>::Get());
    if (entry.factory) {
        return (*static_cast<const std::function<Callback(const ScriptRef&)>*>(
            entry.factory.get()))(function);
    }
    if constexpr (IsStdFunction<Callback>::value) {
        return Callback(LuaCallback<typename IsStdFunction<Callback>::Signature>{function});
    } else {
        throw ConversionError("no delegate adapter registered for " + TypeName<Callback>::Get());
    }
}

/// Reads a script function argument as a host callback of type `Callback`.
template <class Callback>
Callback ReadCallback(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return Callback{};
    if (lua_type(L, i) != LUA_TFUNCTION) throw Expected(L, i, "function");
    DomainState* st = StateOf(L);
    lua_pushvalue(L, i);
    return Adapt<Callback>(st, Access::MakeRef(PopRef(st, L)));
}

// ---- calling host functions with script arguments ---------------------------------------------

template <class... A>
struct TypeList {};

/// A conversion failure of one argument, with its position among the script's arguments.
struct ArgumentConversionError : ConversionError {
    ArgumentConversionError(int p, const std::string& m) : ConversionError(m), position(p) {}
    int position;
};
/// A destroyed object as one argument, with its position among the script's arguments.
struct DestroyedArgumentError : DestroyedObjectError {
    DestroyedArgumentError(int p, const std::string& m) : DestroyedObjectError(m), position(p) {}
    int position;
};

template <class T>
Stored<T> ReadArg(lua_State* L, int index, int position) {
    try {
        return Converter<Stored<T>>::Get(L, index);
    } catch (const ArgumentConversionError&) {
        throw;
    } catch (const ConversionError& e) {
        throw ArgumentConversionError(position, e.what());
    } catch (const DestroyedArgumentError&) {
        throw;
    } catch (const DestroyedObjectError& e) {
        throw DestroyedArgumentError(position, e.what());
    }
}

template <class T>
void PushResult(lua_State* L, const T& value) {
    Converter<Stored<T>>::Push(L, value);
}

/// Reads the arguments `A...` from stack index `first`, calls `fn` with them and pushes its
/// result; returns the number of results.
template <class R, class... A, class Fn>
int CallWithArgs(lua_State* L, int first, TypeList<A...>, Fn&& fn) {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->int {
        std::tuple<Stored<A>...> args{
            ReadArg<A>(L, first + static_cast<int>(I), static_cast<int>(I) + 1)...};
        if constexpr (std::is_void_v<R>) {
            fn(static_cast<A&&>(std::get<I>(args))...);
            return 0;
        } else {
            PushResult<R>(L, fn(static_cast<A&&>(std::get<I>(args))...));
            return 1;
        }
    }
    (std::index_sequence_for<A...>{});
}

/// Number of parameters at the end of `A...` that scripts may leave out (optionals).
template <class... A>
constexpr int TrailingOptionals() {
    constexpr bool optional[] = {IsOptional<Stored<A>>::value..., false};
    int n = 0;
    for (int i = static_cast<int>(sizeof...(A)) - 1; i >= 0 && optional[i]; --i)
        ++n;
    return n;
}

template <class R, class... A>
int CallHost(lua_State* L, int first, const std::function<R(A...)>& f) {
    return CallWithArgs<R>(L, first, TypeList<A...>{}, f);
}

}  // namespace detail

template <class R, class... A>
struct Converter<std::function<R(A...)>> {
    using Fn = std::function<R(A...)>;
    static Fn Get(lua_State* L, int i) { return detail::ReadCallback<Fn>(L, i); }
    /// A callback made from a script function pushes that function; a host callback becomes a
    /// Lua function calling it.
    static void Push(lua_State* L, const Fn& f) {
        if (!f) {
            lua_pushnil(L);
        } else if (auto* script = f.template target<detail::LuaCallback<R(A...)>>()) {
            Converter<ScriptRef>::Push(L, script->function);
        } else {
            detail::PushHostFunction(
                L, TypeName<Fn>::Get(),
                detail::Overload{static_cast<int>(sizeof...(A)), static_cast<int>(sizeof...(A)),
                                 [f](lua_State* L, int first, Engine::Object*) {
                                     return detail::CallHost(L, first, f);
                                 }});
        }
    }
};

template <class T>
requires detail::IsNamedCallback<T>
struct Converter<T> {
    static T Get(lua_State* L, int i) { return detail::ReadCallback<T>(L, i); }
};

}  // namespace Script
