#pragma once
// Typed bindings: host classes exposed to scripts as globals under their namespace path.
//
//   Script::Bind<Foo>(domain, "Corvane.Foo")
//       .Static("Make", &Foo::Make)                               // Corvane.Foo.Make(...)
//       .Method("Name", &Foo::Name)                               // foo:Name()
//       .Property("interval", &Foo::GetInterval, &Foo::SetInterval)  // foo.interval = 2
//       .Field("count", &Foo::count)
//       .StaticProperty("version", &Foo::Version, &Foo::SetVersion);
//
// Conventions: statics are called with `.`, instance members with `:`; members keep their host
// names. Several functions bound under one name are overloads chosen by argument count
// (trailing std::optional parameters may be left out). A generic host method takes its type as
// its first argument, a class table such as `Engine.Sprite`, read through `Script::TypeArg`.
// Arguments and results convert as convert.h describes; absent values are nil.
//
// Engine objects reach scripts as userdata that hold an `Engine::Ref` (never a raw pointer):
// a destroyed object is pushed as nil; a script that still holds one gets a Lua error naming
// the member when it calls a method or reads or writes a property of it. The same object is
// always the same userdata while scripts hold it (so it works as a table key), and `==`
// compares identity. Instances get the members of their class and of its bases: the base is
// `Engine::Object`'s binding unless `Extends<Base>()` says otherwise, and for a component class
// `Engine::Behaviour`'s (or `Engine::Component`'s), so that every component scripts see has
// `gameObject`, `transform`, `enabled` and `GetComponent`. Classes that are not engine objects
// can have statics only; binding a C++ enumeration makes its names (`Script::Enumeration`,
// convert.h) the class's statics.
//
// A host exception thrown by a bound function becomes a Lua error with the exception's
// message (prefixed with the script position); C++ exceptions never unwind through Lua.
// Reading an unknown member gives nil; assigning to an unknown or read-only member, or to a
// class table, is a Lua error.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>

#include "platform/engine/component.h"
#include "platform/script/convert.h"
#include "platform/script/delegates.h"
#include "platform/script/domain.h"

namespace Script {

/// A host type passed by scripts as a class table (`Engine.Sprite`), for generic host methods.
class TypeArg {
public:
    /// The host type of the class table.
    std::type_index type() const;
    /// Its script name ("Engine.Sprite").
    const std::string& name() const;
    /// Whether it is exactly the host type `T`.
    template <class T>
    bool Is() const {
        return type() == std::type_index(typeid(T));
    }
    /// Whether the class binds engine objects (components, assets...), so that objects can be
    /// instances of it.
    bool IsObjectClass() const;
    /// Whether `object` is an instance of the class or of a class derived from it (false for a
    /// class that is not an object class).
    bool IsInstance(const Engine::Object* object) const;

private:
    friend struct Converter<TypeArg>;
    explicit TypeArg(const detail::ClassInfo* info) : _info(info) {}
    const detail::ClassInfo* _info;
};

template <>
struct Converter<TypeArg> {
    static TypeArg Get(lua_State* L, int index);
    static void Push(lua_State* L, const TypeArg& type);
};
template <>
struct TypeName<TypeArg> {
    static std::string Get() { return "type"; }
};

namespace detail {

template <class F>
struct FunctionTraits : FunctionTraits<decltype(&F::operator())> {
    static constexpr bool isMember = false;
};
template <class R, class... A>
struct FunctionTraits<R(A...)> {
    using Result = R;
    using Args = TypeList<A...>;
    static constexpr bool isMember = false;
    static constexpr int arity = static_cast<int>(sizeof...(A));
    static constexpr int optional = TrailingOptionals<A...>();
};
template <class R, class... A>
struct FunctionTraits<R(A...) noexcept> : FunctionTraits<R(A...)> {};
template <class R, class... A>
struct FunctionTraits<R (*)(A...)> : FunctionTraits<R(A...)> {};
template <class R, class... A>
struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R(A...)> {};
#define CORVANE_SCRIPT_MEMBER_TRAITS(qualifiers)                                 \
    template <class C, class R, class... A>                                      \
    struct FunctionTraits<R (C::*)(A...) qualifiers> : FunctionTraits<R(A...)> { \
        using Class = C;                                                         \
        static constexpr bool isMember = true;                                   \
    };
CORVANE_SCRIPT_MEMBER_TRAITS()
CORVANE_SCRIPT_MEMBER_TRAITS(const)
CORVANE_SCRIPT_MEMBER_TRAITS(noexcept)
CORVANE_SCRIPT_MEMBER_TRAITS(const noexcept)
#undef CORVANE_SCRIPT_MEMBER_TRAITS

template <class List>
struct SplitFirst;
template <class H, class... A>
struct SplitFirst<TypeList<H, A...>> {
    using Head = H;
    using Rest = TypeList<A...>;
    static constexpr int optional = TrailingOptionals<A...>();
};

/// The instance of `T` behind an object of its binding (the binding layer checked the class).
template <class T>
T& SelfAs(Engine::Object* self) {
    if constexpr (requires(Engine::Object * p) { static_cast<T*>(p); })
        return *static_cast<T*>(self);
    else
        return *dynamic_cast<T*>(self);
}

template <class T>
bool IsInstanceOf(const Engine::Object* o) {
    return dynamic_cast<const T*>(o) != nullptr;
}

template <class F>
Overload MakeStatic(F fn) {
    using Tr = FunctionTraits<F>;
    return Overload{Tr::arity - Tr::optional, Tr::arity,
                    [fn](lua_State* L, int first, Engine::Object*) mutable -> int {
                        return CallWithArgs<typename Tr::Result>(L, first, typename Tr::Args{}, fn);
                    }};
}

template <class T, class F>
Overload MakeMethod(F fn) {
    using Tr = FunctionTraits<F>;
    using R = typename Tr::Result;
    if constexpr (std::is_member_function_pointer_v<F>) {
        static_assert(std::is_base_of_v<typename Tr::Class, T>,
                      "the method belongs to a class that T does not derive from");
        return Overload{Tr::arity - Tr::optional, Tr::arity,
                        [fn](lua_State* L, int first, Engine::Object* self) -> int {
                            T& object = SelfAs<T>(self);
                            return CallWithArgs<R>(
                                L, first, typename Tr::Args{}, [&](auto&&... a) -> decltype(auto) {
                                    return (object.*fn)(std::forward<decltype(a)>(a)...);
                                });
                        }};
    } else {
        using Split = SplitFirst<typename Tr::Args>;
        static_assert(std::is_lvalue_reference_v<typename Split::Head> &&
                          std::is_same_v<Stored<typename Split::Head>, T>,
                      "a method given as a function takes T& (or const T&) first");
        return Overload{Tr::arity - 1 - Split::optional, Tr::arity - 1,
                        [fn](lua_State* L, int first, Engine::Object* self) mutable -> int {
                            T& object = SelfAs<T>(self);
                            return CallWithArgs<R>(L, first, typename Split::Rest{},
                                                   [&](auto&&... a) -> decltype(auto) {
                                                       return fn(object,
                                                                 std::forward<decltype(a)>(a)...);
                                                   });
                        }};
    }
}

/// Getter of an instance property: a const member function, a member data pointer or a
/// function taking `const T&`.
template <class T, class G>
Thunk MakeGetter(G getter) {
    return [getter](lua_State* L, int, Engine::Object* self) -> int {
        PushResult(L, std::invoke(getter, SelfAs<T>(self)));
        return 1;
    };
}

template <class S>
struct SetterValue;
template <class C, class R, class V>
struct SetterValue<R (C::*)(V)> {
    using type = V;
};
template <class C, class R, class V>
struct SetterValue<R (C::*)(V) noexcept> {
    using type = V;
};
template <class C, class V>
struct SetterValue<V C::*> {
    using type = V;
};

template <class S>
struct SetterArg {
    using type =
        typename SplitFirst<typename SplitFirst<typename FunctionTraits<S>::Args>::Rest>::Head;
};
template <class S>
requires std::is_member_pointer_v<S>
struct SetterArg<S> {
    using type = typename SetterValue<S>::type;
};

/// Setter of an instance property: a member function taking the value, a member data pointer
/// or a function taking `(T&, value)`.
template <class T, class S>
Setter MakeSetter(S setter) {
    using V = typename SetterArg<S>::type;
    return [setter](lua_State* L, int index, Engine::Object* self) {
        T& object = SelfAs<T>(self);
        if constexpr (std::is_member_object_pointer_v<S>)
            object.*setter = Converter<Stored<V>>::Get(L, index);
        else
            std::invoke(setter, object, Converter<Stored<V>>::Get(L, index));
    };
}

template <class... A>
std::vector<std::string> TypeNames(TypeList<A...>) {
    return {TypeName<Stored<A>>::Get()...};
}
template <class R>
std::string ResultName() {
    if constexpr (std::is_void_v<R>)
        return {};
    else
        return TypeName<Stored<R>>::Get();
}

/// The reference's view of a static function.
template <class F>
Signature StaticSignature() {
    using Tr = FunctionTraits<F>;
    return {TypeNames(typename Tr::Args{}), ResultName<typename Tr::Result>(), Tr::optional};
}

/// The reference's view of an instance method (without the instance itself).
template <class F>
Signature MethodSignature() {
    using Tr = FunctionTraits<F>;
    if constexpr (std::is_member_function_pointer_v<F>) {
        return {TypeNames(typename Tr::Args{}), ResultName<typename Tr::Result>(), Tr::optional};
    } else {
        using Split = SplitFirst<typename Tr::Args>;
        return {TypeNames(typename Split::Rest{}), ResultName<typename Tr::Result>(),
                Split::optional};
    }
}

ClassInfo& BindClass(DomainState* st, std::type_index type, std::string_view path,
                     bool (*isInstance)(const Engine::Object*));
void SetBase(DomainState* st, ClassInfo& info, std::type_index base, const std::string& baseName,
             bool (*isInstance)(const Engine::Object*));
void AddFunction(DomainState* st, ClassInfo& info, MemberKind kind, std::string_view name,
                 Overload overload, Signature signature = {});
void AddProperty(DomainState* st, ClassInfo& info, MemberKind kind, std::string_view name,
                 Thunk get, Setter set, std::string valueType = {});
/// Marks a bound class as the binding of a C++ enumeration.
void MarkEnumeration(ClassInfo& info);
/// Whether the class has a static or instance member called `name`.
bool HasMember(const ClassInfo& info, std::string_view name);
/// Whether the class has a base other than `Engine.Object` (set by `Extends`).
bool HasOwnBase(const ClassInfo& info);

}  // namespace detail

/// Declares the bindings of one host class; every call returns the binder for chaining.
/// Binding again under the same path adds members to the same class.
template <class T>
class ClassBinder {
public:
    /// Creates (or reopens) the class table at `path` ("Corvane.Utils.FileUtil"). Fails with
    /// `Engine::ArgumentError` for a malformed path or one already taken by something else.
    ClassBinder(const Domain& domain, std::string_view path) : _st(&detail::Access::State(domain)) {
        detail::CheckOpen(_st);
        bool (*isInstance)(const Engine::Object*) = nullptr;
        if constexpr (detail::EngineObject<T>) isInstance = &detail::IsInstanceOf<T>;
        _info = &detail::BindClass(_st, typeid(T), path, isInstance);
        if constexpr (std::is_enum_v<T>) {
            detail::MarkEnumeration(*_info);
            if constexpr (detail::HasEnumeration<T>) {
                for (const auto& v : Enumeration<T>::Values()) {
                    // An alias (a later name of a value) is accepted but is no static.
                    T value = v.value;
                    if (detail::EnumNameOf(value) == v.name && !detail::HasMember(*_info, v.name))
                        StaticProperty(v.name, [value] { return value; });
                }
            }
        }
        // A component is a component to scripts too: unless `Extends` names a nearer bound
        // base, its instances have the members of `Engine.Behaviour` (or `Engine.Component`).
        if constexpr (std::is_base_of_v<Engine::Behaviour, T> &&
                      !std::is_same_v<Engine::Behaviour, T>) {
            DefaultBase<Engine::Behaviour>();
        } else if constexpr (std::is_base_of_v<Engine::Component, T> &&
                             !std::is_same_v<Engine::Component, T>) {
            DefaultBase<Engine::Component>();
        }
    }

    /// A static function (function pointer or lambda), called as `Path.Name(...)`.
    template <class F>
    ClassBinder& Static(std::string_view name, F function) {
        detail::AddFunction(_st, *_info, detail::MemberKind::Static, name,
                            detail::MakeStatic(std::move(function)), detail::StaticSignature<F>());
        return *this;
    }

    /// An instance method: a member function of T (or of a base of T), or a function taking
    /// `T&` first. Called as `object:Name(...)`.
    template <class F>
    ClassBinder& Method(std::string_view name, F function) {
        static_assert(detail::EngineObject<T>, "instance members need an engine object class");
        detail::AddFunction(_st, *_info, detail::MemberKind::Method, name,
                            detail::MakeMethod<T>(std::move(function)),
                            detail::MethodSignature<F>());
        return *this;
    }

    /// A read-only instance property.
    template <class G>
    ClassBinder& Property(std::string_view name, G getter) {
        static_assert(detail::EngineObject<T>, "instance members need an engine object class");
        detail::AddProperty(_st, *_info, detail::MemberKind::Property, name,
                            detail::MakeGetter<T>(std::move(getter)), nullptr,
                            detail::ResultName<std::invoke_result_t<G, T&>>());
        return *this;
    }
    /// A read-write instance property.
    template <class G, class S>
    ClassBinder& Property(std::string_view name, G getter, S setter) {
        static_assert(detail::EngineObject<T>, "instance members need an engine object class");
        detail::AddProperty(_st, *_info, detail::MemberKind::Property, name,
                            detail::MakeGetter<T>(std::move(getter)),
                            detail::MakeSetter<T>(std::move(setter)),
                            detail::ResultName<std::invoke_result_t<G, T&>>());
        return *this;
    }
    /// A public data member, readable and writable (read-only when `readOnly`).
    template <class V, class C>
    ClassBinder& Field(std::string_view name, V C::*field, bool readOnly = false) {
        static_assert(std::is_base_of_v<C, T>, "the field belongs to another class");
        if (readOnly) return Property(name, field);
        return Property(name, field, field);
    }

    /// A read-only static property (a function without parameters).
    template <class G>
    ClassBinder& StaticProperty(std::string_view name, G getter) {
        detail::AddProperty(_st, *_info, detail::MemberKind::StaticProperty, name,
                            StaticGetter(std::move(getter)), nullptr,
                            detail::ResultName<std::invoke_result_t<G&>>());
        return *this;
    }
    /// A read-write static property (getter without parameters, setter taking the value).
    template <class G, class S>
    ClassBinder& StaticProperty(std::string_view name, G getter, S setter) {
        using V = typename detail::SplitFirst<typename detail::FunctionTraits<S>::Args>::Head;
        detail::AddProperty(
            _st, *_info, detail::MemberKind::StaticProperty, name, StaticGetter(std::move(getter)),
            [setter = std::move(setter)](lua_State* L, int index, Engine::Object*) mutable {
                setter(Converter<detail::Stored<V>>::Get(L, index));
            },
            detail::ResultName<std::invoke_result_t<G&>>());
        return *this;
    }
    /// A static variable, readable and writable (read-only when `readOnly`).
    template <class V>
    ClassBinder& StaticField(std::string_view name, V* variable, bool readOnly = false) {
        detail::Setter set;
        if (!readOnly) {
            set = [variable](lua_State* L, int index, Engine::Object*) {
                *variable = Converter<std::remove_cv_t<V>>::Get(L, index);
            };
        }
        detail::AddProperty(
            _st, *_info, detail::MemberKind::StaticProperty, name,
            [variable](lua_State* L, int, Engine::Object*) {
                detail::PushResult(L, *variable);
                return 1;
            },
            std::move(set), detail::ResultName<std::remove_cv_t<V>>());
        return *this;
    }

    /// Makes instances inherit the members bound for `Base` (a base class of T that is bound,
    /// or will be bound, too).
    template <class Base>
    ClassBinder& Extends() {
        static_assert(std::is_base_of_v<Base, T> && detail::EngineObject<Base>,
                      "Extends needs an engine object base class of T");
        detail::SetBase(_st, *_info, typeid(Base), TypeName<Base>::Get(),
                        &detail::IsInstanceOf<Base>);
        return *this;
    }

private:
    template <class Base>
    void DefaultBase() {
        if (detail::HasOwnBase(*_info)) return;
        detail::SetBase(_st, *_info, typeid(Base), TypeName<Base>::Get(),
                        &detail::IsInstanceOf<Base>);
    }

    template <class G>
    static detail::Thunk StaticGetter(G getter) {
        return [getter = std::move(getter)](lua_State* L, int, Engine::Object*) mutable {
            detail::PushResult(L, getter());
            return 1;
        };
    }

    detail::DomainState* _st;
    detail::ClassInfo* _info;
};

/// Starts the bindings of the host class T under the global path `path`.
template <class T>
ClassBinder<T> Bind(const Domain& domain, std::string_view path) {
    return ClassBinder<T>(domain, path);
}

}  // namespace Script
