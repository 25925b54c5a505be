#pragma once
// The delegate registry of a domain: which host callback types a script function may become.
//
// When scripts pass a function where the host expects a callback, the binding layer turns it
// into a typed C++ callback only if the callback's shape, or a converter for the named target
// type, is registered; otherwise the conversion fails with an error naming the missing shape
// ("no delegate adapter registered for Action<string, int>"). Shapes are named like this:
// `Action<A...>` for callbacks without a result, `Func<A..., R>` for callbacks with a result.
//
// The callback keeps a reference to the script function, runs it under the watchdog, and
// throws `ScriptError` for script errors; once the domain is released, calling it throws
// `DomainReleasedError`.
//
//   auto delegates = domain.Delegates();
//   delegates.RegisterMethod<std::string, int>();               // std::function<void(std::string,
//   int)> delegates.RegisterFunction<int, int, int>();                // std::function<int(int,
//   int)> delegates.RegisterConverter<TweenGetter, std::function<float()>>(
//       [](std::function<float()> f) { return TweenGetter(std::move(f)); });

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/script/convert.h"

namespace Script {

/// Handle to a domain's delegate registry. Registrations live as long as the domain.
class DelegateRegistry {
public:
    /// The registry of a domain's state (use `Domain::Delegates()`).
    explicit DelegateRegistry(std::shared_ptr<detail::DomainState> state)
        : _state(std::move(state)) {}

    /// Registers the shape `std::function<void(A...)>` ("Action<A...>"). Returns false when it
    /// was registered already.
    template <class... A>
    bool RegisterMethod() {
        using Fn = std::function<void(A...)>;
        return Add(typeid(Fn), TypeName<Fn>::Get(), nullptr);
    }

    /// Registers the shape `std::function<R(A...)>` ("Func<A..., R>"). Returns false when it was
    /// registered already.
    template <class R, class... A>
    bool RegisterFunction() {
        using Fn = std::function<R(A...)>;
        return Add(typeid(Fn), TypeName<Fn>::Get(), nullptr);
    }

    /// Registers a converter to the host callback type `Target`: a script function first
    /// becomes a `Plain` callback (a `std::function`), which `convert` turns into a `Target`.
    /// `Target` is either a `std::function` type or a type marked with `NamedCallback`. When a
    /// converter (or shape) for `Target` exists already, the first one stays and this returns
    /// false.
    template <class Target, class Plain, class F>
    bool RegisterConverter(F convert) {
        static_assert(detail::IsStdFunction<Plain>::value, "Plain must be a std::function type");
        using Adapter = detail::LuaCallback<typename detail::IsStdFunction<Plain>::Signature>;
        if (IsRegistered<Target>()) return false;
        auto factory = std::make_shared<std::function<Target(const ScriptRef&)>>(
            [convert = std::move(convert)](const ScriptRef& function) -> Target {
                return convert(Plain(Adapter{function}));
            });
        return Add(typeid(Target), TypeName<Target>::Get(), std::move(factory));
    }

    /// Whether a shape or converter for `Callback` is registered.
    template <class Callback>
    bool IsRegistered() const {
        return Contains(typeid(Callback));
    }

    /// Turns a referenced script function into a `Callback`, as a binding would. Fails with
    /// `ConversionError` naming the shape when it is not registered.
    template <class Callback>
    Callback Adapt(const ScriptRef& function) const {
        return detail::Adapt<Callback>(_state.get(), function);
    }

    /// Names of every registered shape and target type, in registration order.
    std::vector<std::string> RegisteredNames() const;

private:
    bool Add(std::type_index type, std::string name, std::shared_ptr<void> factory);
    bool Contains(std::type_index type) const;
    std::shared_ptr<detail::DomainState> _state;
};

}  // namespace Script
