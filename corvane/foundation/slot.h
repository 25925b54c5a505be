#pragma once
// A replaceable function slot: a callable that can be rebound at any time by plain assignment.
// A call keeps the function it started with even when the slot is rebound while the call runs
// (the binding is copied before it is invoked), so a replacement takes effect on the next call.

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/engine/errors.h"

namespace Corvane::Utils {

namespace detail {

/// Whether `F` is bound to a slot `S` as a general callable: it fits the shape `R(Args...)` and
/// is neither a slot nor convertible to the plain function pointer `P` (those keep their own
/// form).
template <class F, class S, class P, class R, class... Args>
concept GeneralCallable = !std::same_as<std::remove_cvref_t<F>, S> &&
                          !std::is_convertible_v<F, P> && std::is_invocable_r_v<R, F&, Args...>;

}  // namespace detail

template <class Signature>
class Slot;

/// A function slot of the shape `R(Args...)`. It is bound either to a plain function (kept as a
/// function pointer, which lets a slot be compared with its initial binding) or to any callable
/// (kept in a shared, immutable `std::function`). An unbound slot throws
/// `Engine::NullReferenceError` when called.
template <class R, class... Args>
class Slot<R(Args...)> {
public:
    /// The plain-function form of a binding.
    using FunctionPointer = R (*)(Args...);
    /// The general form of a binding.
    using Function = std::function<R(Args...)>;

    /// An unbound slot.
    constexpr Slot() noexcept = default;

    /// A slot bound to a plain function. Usable in constant initialisation, so a static slot is
    /// bound before any other code of the program runs.
    constexpr Slot(FunctionPointer function) noexcept : _plain(function) {}

    /// A slot bound to any callable with a compatible shape.
    template <detail::GeneralCallable<Slot, FunctionPointer, R, Args...> F>
    Slot(F&& function) {
        Bind(std::forward<F>(function));
    }

    /// Copies the binding of another slot of the same shape (the very binding, not a wrapper).
    Slot(const Slot&) = default;
    /// Takes over the binding of another slot of the same shape.
    Slot& operator=(const Slot&) = default;

    /// Rebinds to a plain function (`nullptr` unbinds).
    Slot& operator=(FunctionPointer function) noexcept {
        _custom.reset();
        _plain = function;
        return *this;
    }

    /// Rebinds to any callable with a compatible shape (an empty `std::function` unbinds).
    template <detail::GeneralCallable<Slot, FunctionPointer, R, Args...> F>
    Slot& operator=(F&& function) {
        Bind(std::forward<F>(function));
        return *this;
    }

    /// Calls the current binding. The binding is copied first, so rebinding the slot from inside
    /// the call does not affect the call in progress.
    R operator()(Args... args) const {
        std::shared_ptr<const Function> custom = _custom;
        FunctionPointer plain = _plain;
        if (custom) return (*custom)(std::forward<Args>(args)...);
        if (plain) return plain(std::forward<Args>(args)...);
        throw Engine::NullReferenceError("The function slot is not bound.");
    }

    /// Whether the slot has a binding.
    explicit operator bool() const noexcept { return _custom || _plain; }

    /// Whether the slot is bound to exactly this plain function.
    bool IsBoundTo(FunctionPointer function) const noexcept {
        return !_custom && function && _plain == function;
    }

private:
    template <class F>
    void Bind(F&& function) {
        Function wrapped(std::forward<F>(function));
        _plain = nullptr;
        if (wrapped) {
            _custom = std::make_shared<const Function>(std::move(wrapped));
        } else {
            _custom.reset();
        }
    }

    std::shared_ptr<const Function> _custom;
    FunctionPointer _plain = nullptr;
};

}  // namespace Corvane::Utils
